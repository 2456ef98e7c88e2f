/*
 * Renders an AppError as log text, as a debug form or as JSON. The kind selects a fixed prefix or
 * name, and the message follows it; the debug and JSON forms pass the message through quoting
 * helpers, while the text form appends it unchanged.
 */
#include "error.hpp"

#include "util/json_write.hpp"

namespace quillory {
namespace {

std::string_view lead_in(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::not_found: return "not found: ";
    case AppError::Kind::invalid_input: return "invalid input: ";
    case AppError::Kind::invalid_state: return "invalid state: ";
    case AppError::Kind::internal: return "internal error: ";
  }
  return "internal error: ";
}

std::string_view variant_name(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::not_found: return "NotFound";
    case AppError::Kind::invalid_input: return "InvalidInput";
    case AppError::Kind::invalid_state: return "InvalidState";
    case AppError::Kind::internal: return "Internal";
  }
  return "Internal";
}

}  // namespace

// The enum value is the array index, so kAppErrorKindNames must keep the order in which Kind
// declares its values.
std::string_view AppError::kind_name() const { return kAppErrorKindNames[static_cast<int>(kind_)]; }

std::string AppError::text() const { return std::string(lead_in(kind_)) + message_; }

std::string AppError::debug() const {
  return std::string(variant_name(kind_)) + "(" + util::debug_quoted(message_) + ")";
}

std::string AppError::to_json() const {
  std::string out = "{\"kind\":";
  util::append_json_string(out, kind_name());
  out += ",\"message\":";
  util::append_json_string(out, message_);
  out += '}';
  return out;
}

}  // namespace quillory
