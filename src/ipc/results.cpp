/*
 * Builds the outcomes for failures and finished results, with each error value passing through
 * JSON escaping or AppError's own JSON form.
 */
#include "ipc/results.hpp"

namespace quillory::ipc {

Outcome outside_failure(std::string_view text) {
  std::string json;
  util::append_json_string(json, text);
  return Outcome::error_value(std::move(json));
}

std::string unknown_command_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

Outcome result_outcome(ResultText result) {
  if (result) return Outcome::success(std::move(*result));
  return outside_failure("JSON error: " + result.error());
}

// Building the JSON may throw; the exception's text then goes out as a bare JSON string, without
// kind or message fields.
std::string app_error_to_invoke_error(const AppError& error) {
  try {
    return error.to_json();
  } catch (const std::exception& e) {
    std::string json;
    util::append_json_string(json, e.what());
    return json;
  }
}

Outcome app_error_outcome(const AppError& error) {
  return Outcome::error_value(app_error_to_invoke_error(error));
}

}  // namespace quillory::ipc
