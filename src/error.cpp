#include "error.hpp"

#include <fmt/format.h>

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

// Quotes a text the way a debug print does: backslash escapes for the
// quote, the backslash and common controls, \u{..} for other controls.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string_view AppError::kind_name() const { return kAppErrorKindNames[static_cast<int>(kind_)]; }

std::string AppError::text() const { return std::string(lead_in(kind_)) + message_; }

std::string AppError::debug() const {
  return std::string(variant_name(kind_)) + "(" + debug_quoted(message_) + ")";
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
