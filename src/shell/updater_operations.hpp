// The page's self-update operations over an Updater, in the one form the
// desktop bridge and the browser test host both call:
//   "updater.check" {}                       -> null | {rid, version, notes, date}
//   "updater.download" {rid, channel}        -> null
//   "updater.install" {rid}                  -> null
//   "updater.download_and_install" {rid, channel} -> null
//   "process.restart" {}                     -> null (the real restart never answers)
//   "resources.close" {rid}                  -> null (drops that pending update)
// While downloading, each step goes to the calling page as the event
// kUpdateProgressEvent with {channel, kind: "started", content_length (a
// number or null)}, {channel, kind: "progress", chunk_length} or {channel,
// kind: "finished"}; `channel` is the text the page passed (empty when none).
//
// Requires: the caller has passed the operation through the permission
// table (PermissionTable::check_operation) for the calling page.
// Threads: any thread, as Updater allows; a download blocks its caller.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "util/cancel.hpp"

namespace quillory::shell {

class Updater;

inline constexpr std::string_view kUpdateProgressEvent = "updater-download-progress";

struct UpdateOperationCall {
  std::string_view operation;  // one of the six above
  std::string_view args_json;  // the page's arguments, a JSON object
  // Sends an event (name, payload JSON text) to the calling page.
  std::function<void(std::string_view, const std::string&)> emit_to_page;
  util::CancelToken cancel;  // ends a check or download early
};

// True for the six operations above.
bool is_update_operation(std::string_view operation);

// The operation's answer as JSON text. Errors: arguments that cannot be
// read (kind invalid_input, "invalid arguments for <operation>: <reason>"),
// an operation not among the six (invalid_input), and the updater's own.
std::expected<std::string, AppError> run_update_operation(Updater& updater,
                                                          const UpdateOperationCall& call);

}  // namespace quillory::shell
