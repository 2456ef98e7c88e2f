// Command outcomes: how a result becomes the compact JSON text the page
// receives, how an AppError becomes the error value {"kind","message"},
// and how a failure outside a command body travels (a JSON string).
//
// Every result type is written by its field table through the shared
// JsonWriter: record keys in declared order, an absent value as null (the
// key is never left out), reals in shortest form with ".0" for whole
// values and null when not finite, maps in byte order of their keys, an
// empty list as "[]". A writer that fails leaves no partial text; the call
// then fails with the string "JSON error: " and the writer's text. Payloads
// and results carry keys and passwords: nothing here logs them. Pure
// functions; any thread.
#pragma once

#include <exception>
#include <expected>
#include <string>
#include <string_view>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::ipc {

// The one outcome of a call: the success value or the error value, each one
// compact JSON text.
struct Outcome {
  bool ok = false;
  std::string json;

  static Outcome success(std::string json) { return {true, std::move(json)}; }
  static Outcome error_value(std::string json) { return {false, std::move(json)}; }
  bool operator==(const Outcome&) const = default;
};

// A failure outside the command body (unknown command, unreadable argument,
// missing state, unwritable result): `text` as a JSON string.
Outcome outside_failure(std::string_view text);
// The text the transports answer for a name no command has.
std::string unknown_command_text(std::string_view name);

// The result's compact JSON text, or the writer's failure text.
using ResultText = std::expected<std::string, std::string>;

template <class T>
ResultText result_to_json(const T& value) {
  try {
    util::JsonWriter writer;
    util::json::write_value(writer, value);
    return writer.take();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The success value, or the "JSON error: …" string when writing failed.
Outcome result_outcome(ResultText result);

// The IPC error value: {"kind":…,"message":…} with the message unchanged
// (no "not found: " lead-in); should building it fail, the failure's text
// as a JSON string. Never fails.
std::string app_error_to_invoke_error(const AppError& error);
Outcome app_error_outcome(const AppError& error);

}  // namespace quillory::ipc
