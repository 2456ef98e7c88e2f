// The window's platform services in the browser test host: the scripted
// file dialogs and clipboard of the command tests, and a browser opener
// that records the addresses, all scripted and read through the host's
// test controls (testhost.hpp):
//
//   POST /test/dialogs {"open"?, "save"?, "folder"?}: each key given sets
//        what that dialog answers next and after: a path, or null for a
//        cancelled dialog (the start: every dialog is cancelled).
//   GET  /test/dialogs: what they were shown, {"open": [filter names],
//        "save": [suggested names], "folder": calls}.
//   POST /test/clipboard {"text": text or null}: what reading it gives
//        (null: it holds no text); GET: {"written": the last text written
//        or null, "html": the HTML offered beside it or null}.
//   GET  /test/opened: the addresses the browser was asked to open, in order.
//
// Threads: the services and control() may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "support/scripted_clipboard.hpp"
#include "support/scripted_dialogs.hpp"

namespace quillory::peers {

class HostPlatform : public std::enable_shared_from_this<HostPlatform> {
 public:
  static std::shared_ptr<HostPlatform> make();

  // The handle commands get; it keeps this object alive.
  std::shared_ptr<app::AppHandle> handle();

  // Answers a control: the JSON text of its answer, or none when `path`
  // names no control of the platform or `body` does not fit it.
  std::optional<std::string> control(std::string_view method, std::string_view path,
                                     const nlohmann::json& body);

 private:
  HostPlatform() = default;
  // The services, each taking the lock around the scripted state.
  friend class LockedDialogs;
  friend class LockedClipboard;
  friend class RecordingLauncher;
  std::mutex mutex_;  // guards the members below
  testing::ScriptedDialogs dialogs_;
  testing::ScriptedClipboard clipboard_;
  std::vector<std::string> opened_;
};

}  // namespace quillory::peers
