// AppError: the one error type of the application's own operations.
//
// Every command result and every storage, queue or stage failure that
// concerns stored data is an AppError of one of four kinds. It has three
// forms: text ("not found: x") for logs and longer messages, debug
// (NotFound("x")) for diagnostics, and the wire form
// {"kind":"not_found","message":"x"} handed to the front end.
// Values are immutable and cheap to copy; any thread may use them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quillory {

class AppError {
 public:
  enum class Kind { not_found, invalid_input, invalid_state, internal };

  static AppError not_found(std::string message) { return {Kind::not_found, std::move(message)}; }
  static AppError invalid_input(std::string message) {
    return {Kind::invalid_input, std::move(message)};
  }
  static AppError invalid_state(std::string message) {
    return {Kind::invalid_state, std::move(message)};
  }
  static AppError internal(std::string message) { return {Kind::internal, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  // "not_found", "invalid_input", "invalid_state" or "internal".
  std::string_view kind_name() const;
  // The kind's lead-in followed by the message: "internal error: a\"b".
  std::string text() const;
  // Variant name and the message as an escaped quoted string: Internal("a\"b").
  std::string debug() const;
  // Compact JSON object with exactly `kind` then `message`.
  std::string to_json() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

// The kind names in declaration order, as the wire form spells them.
inline constexpr std::string_view kAppErrorKindNames[] = {"not_found", "invalid_input",
                                                          "invalid_state", "internal"};

}  // namespace quillory
