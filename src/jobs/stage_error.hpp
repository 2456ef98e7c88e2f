// StageError: how a run of a stage ends when it does not succeed.
//
// `interrupted`: the stage saw the job's stop request; `retryable`: a later
// attempt may cure it; `permanent`: another attempt will not. The text is one
// sentence for the user; it becomes the job's error (the stage is stored beside it).
// A retryable error made by retryable_once asks for at most one more run:
// a model whose answers were unusable twice will not mend on a third run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillory::jobs {

class StageError {
 public:
  enum class Kind { interrupted, retryable, permanent };

  static StageError interrupted() { return {Kind::interrupted, {}}; }
  static StageError retryable(std::string text) { return {Kind::retryable, std::move(text)}; }
  static StageError permanent(std::string text) { return {Kind::permanent, std::move(text)}; }
  static StageError retryable_once(std::string text) {
    StageError error{Kind::retryable, std::move(text)};
    error.most_reruns_ = 1;
    return error;
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // The most further runs this error allows; none: as many as the worker's policy.
  std::optional<uint32_t> most_reruns() const { return most_reruns_; }
  bool operator==(const StageError&) const = default;

 private:
  StageError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::optional<uint32_t> most_reruns_;
};

}  // namespace quillory::jobs
