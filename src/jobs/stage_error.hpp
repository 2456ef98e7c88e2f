// StageError: how a run of a stage ends when it does not succeed.
//
// `interrupted`: the stage saw the job's stop request; `retryable`: a later
// attempt may cure it; `permanent`: another attempt will not. The text is one
// sentence for the user; it becomes the job's error after the stage name.
#pragma once

#include <string>

namespace quillory::jobs {

class StageError {
 public:
  enum class Kind { interrupted, retryable, permanent };

  static StageError interrupted() { return {Kind::interrupted, {}}; }
  static StageError retryable(std::string text) { return {Kind::retryable, std::move(text)}; }
  static StageError permanent(std::string text) { return {Kind::permanent, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  bool operator==(const StageError&) const = default;

 private:
  StageError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace quillory::jobs
