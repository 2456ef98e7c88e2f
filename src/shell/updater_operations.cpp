/*
 * Turns an operation name with JSON arguments into a call on the Updater, and its result back into
 * JSON text. run_update_operation reads the arguments through the Record descriptions, picks the
 * Updater method by name and blocks until it is done, while progress events go out through the
 * call's emit_to_page. Nothing is stored here between calls: the rid a check answers is the
 * Updater's pending id, and the page must send it back to download, install or close that update.
 */
#include "shell/updater_operations.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "shell/updater.hpp"
#include "util/json_codec.hpp"

namespace quillory::shell {

namespace {

// One record serves every operation, so both fields are optional; required_rid later insists on
// the rid where an operation needs it.
struct OperationArgs {
  std::optional<std::uint64_t> rid;
  std::optional<std::string> channel;
};

// What a check answers the page.
struct OfferedUpdateView {
  std::uint64_t rid = 0;
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// `kind` decides which of the two numbers is set: the length for a start, the chunk for a progress
// step, neither for the end.
struct ProgressPayload {
  std::string channel;
  std::string kind;
  std::optional<std::uint64_t> content_length;
  std::optional<std::uint64_t> chunk_length;
};

}  // namespace
}  // namespace quillory::shell

namespace quillory::util::json {
// These specialisations must stand in the json namespace and before the first read_json or to_json
// that uses them, which is why the shell namespace is closed above and opened again below.
template <>
struct Record<shell::OperationArgs> {
  static constexpr std::string_view name = "UpdateOperationArgs";
  static constexpr auto fields = std::tuple{field("rid", &shell::OperationArgs::rid),
                                            field("channel", &shell::OperationArgs::channel)};
};
template <>
struct Record<shell::OfferedUpdateView> {
  static constexpr std::string_view name = "OfferedUpdate";
  static constexpr auto fields = std::tuple{field("rid", &shell::OfferedUpdateView::rid),
                                            field("version", &shell::OfferedUpdateView::version),
                                            field("notes", &shell::OfferedUpdateView::notes),
                                            field("date", &shell::OfferedUpdateView::date)};
};
template <>
struct Record<shell::ProgressPayload> {
  static constexpr std::string_view name = "UpdateProgress";
  static constexpr auto fields =
      std::tuple{field("channel", &shell::ProgressPayload::channel),
                 field("kind", &shell::ProgressPayload::kind),
                 field("content_length", &shell::ProgressPayload::content_length, kSkipNone),
                 field("chunk_length", &shell::ProgressPayload::chunk_length, kSkipNone)};
};
}  // namespace quillory::util::json

namespace quillory::shell {

namespace {

// A name added here also needs a branch in run_update_operation; otherwise is_update_operation
// accepts it while the run ends in the "not an update operation" error.
constexpr std::array<std::string_view, 6> kOperations = {
    "updater.check",   "updater.download", "updater.install", "updater.download_and_install",
    "process.restart", "resources.close"};

std::expected<std::uint64_t, AppError> required_rid(const OperationArgs& args,
                                                    std::string_view operation) {
  if (args.rid) return *args.rid;
  return std::unexpected(AppError::invalid_input(std::string("invalid arguments for ") +
                                                 std::string(operation) + ": missing field `rid`"));
}

DownloadProgressFn progress_to_page(const UpdateOperationCall& call, std::string channel) {
  // `call` is held by reference, so the returned function must not outlive it;
  // run_update_operation uses it only while its own call is running. The channel is moved in and
  // owned.
  return [&call, channel = std::move(channel)](const DownloadEvent& event) {
    if (!call.emit_to_page) return;
    ProgressPayload payload{.channel = channel};
    switch (event.kind) {
      case DownloadEvent::Kind::started:
        payload.kind = "started";
        payload.content_length = event.content_length;
        break;
      case DownloadEvent::Kind::progress:
        payload.kind = "progress";
        payload.chunk_length = event.chunk_length;
        break;
      case DownloadEvent::Kind::finished: payload.kind = "finished"; break;
    }
    auto json = util::json::to_json(payload);
    // A start without a length still names the field, as null.
    if (event.kind == DownloadEvent::Kind::started && !event.content_length) {
      // Inserts just before the closing brace: {"channel":"c","kind":"started"} becomes
      // {"channel":"c","kind":"started","content_length":null}. The leading comma is right because
      // channel and kind are written for every event.
      json.insert(json.size() - 1, ",\"content_length\":null");
    }
    call.emit_to_page(kUpdateProgressEvent, json);
  };
}

std::expected<std::string, AppError> answer_null(std::expected<void, AppError> done) {
  if (!done) return std::unexpected(done.error());
  return std::string("null");
}

std::expected<std::string, AppError> check(Updater& updater, const UpdateOperationCall& call) {
  auto found = updater.check(call.cancel);
  if (!found) return std::unexpected(found.error());
  // Two layers are told apart: a failed check was returned as an error above, while a successful
  // check with an empty optional means no newer version and answers null.
  if (!*found) return std::string("null");
  const auto& update = **found;
  return util::json::to_json(OfferedUpdateView{.rid = update.id,
                                               .version = update.version.text(),
                                               .notes = update.notes,
                                               .date = update.date});
}

}  // namespace

bool is_update_operation(std::string_view operation) {
  return std::find(kOperations.begin(), kOperations.end(), operation) != kOperations.end();
}

std::expected<std::string, AppError> run_update_operation(Updater& updater,
                                                          const UpdateOperationCall& call) {
  const auto& op = call.operation;
  // Empty argument text counts as {}, so an operation without arguments need not send an object.
  auto args = util::json::read_json<OperationArgs>(call.args_json.empty() ? "{}" : call.args_json);
  if (!args) {
    return std::unexpected(AppError::invalid_input("invalid arguments for " + std::string(op) +
                                                   ": " + args.error().text()));
  }
  // Check and restart are handled before required_rid because they take no rid; every branch below
  // it can rely on having one.
  if (op == "updater.check") return check(updater, call);
  if (op == "process.restart") return answer_null(updater.restart());
  auto rid = required_rid(*args, op);
  if (!rid) return std::unexpected(rid.error());
  const auto progress = progress_to_page(call, args->channel.value_or(""));
  if (op == "updater.download") return answer_null(updater.download(*rid, progress, call.cancel));
  if (op == "updater.install") return answer_null(updater.install(*rid));
  if (op == "updater.download_and_install") {
    return answer_null(updater.download_and_install(*rid, progress, call.cancel));
  }
  if (op == "resources.close") {
    // Closing an id that is no longer pending changes nothing and still answers null, so the page
    // may close an update twice.
    updater.close_pending(*rid);
    return std::string("null");
  }
  return std::unexpected(
      AppError::invalid_input("\"" + std::string(op) + "\" is not an update operation"));
}

}  // namespace quillory::shell
