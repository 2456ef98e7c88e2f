// The browser test host: serves the embedded front end and the program's
// commands to a real browser over HTTP on 127.0.0.1, the way the desktop
// window serves them over its own schemes.
//
// Routes: every path not below a route here is answered from the embedded
// table with its real security policy (serve_app_request); POST /ipc/<name>
// runs the command through the real dispatcher (200 with the result, 422
// with the value the call was refused with); POST /op/<operation> passes
// the window's permission table; GET /events is a stream of server-sent
// events, each `data:` line {"event","payload"}; GET /asset/<path> goes
// through the scope check of the local file protocol. /test/ holds the
// controls of the tests: POST /test/emit {event, payload} sends an event
// down the stream (job and drag events), GET /test/calls lists the command
// names called so far, GET /test/operations the shell operations the table
// allowed, POST /test/fail {command, error} fails that command's next call
// with `error`, POST /test/drag {type: "over" | "leave" | "drop", paths,
// position} sends the window's drag event, and POST /test/hold {command}
// makes that command's calls wait (a page's loading state) until POST
// /test/release {command}; a stopping host lets held calls go on; POST
// /test/article-faults {jobId} gives the shared article check's faults of
// that job's stored article (support/article_check.hpp), a list of texts;
// POST /test/post-due {id, runAt} moves a pending local post's due time to
// runAt (Unix seconds) with no one-minute rule (404 no such post, 409 not
// pending). The
// window's platform services have their controls in testhost_platform.hpp
// (dialog answers, clipboard text, browser opens).
//
// Safety: the host binds 127.0.0.1 only and makes a random token per run;
// /ipc/, /op/ and /test/ need it in the header "X-Quillory-Token", /events
// and /asset/ (which cannot send headers) as the query parameter "token".
// Every request must name the host's own address in Host and, when it has
// an Origin, the host's own origin; anything else is answered 403. The log
// names commands and operations, never an argument value or a result.
//
// Threads: requests are served on the server's threads; broadcast() and
// calls() may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"

namespace quillory::ipc {
class Dispatcher;
}
namespace quillory::shell {
class PermissionTable;
}

namespace quillory::peers {

// Shell operations and test controls that a part of the host adds (the
// updater). Called on the server's threads, possibly at once.
class TestHostExtension {
 public:
  struct Answer {
    int status = 200;  // 200 with the result, 422 with the refusal
    std::string json;
  };
  // Sends one event down the event streams; the payload is JSON text.
  using EmitFn = std::function<void(std::string_view event, const std::string& payload_json)>;
  virtual ~TestHostExtension() = default;
  // An operation the permission table allowed; none: not one of its own.
  virtual std::optional<Answer> operation(std::string_view name, std::string_view body,
                                          const EmitFn& emit) = 0;
  // A /test/ path the host does not know; none: not one of its own.
  virtual std::optional<Answer> test_control(std::string_view path, std::string_view body) = 0;
};
class HostPlatform;

struct TestHostSetup {
  const ipc::Dispatcher* dispatcher = nullptr;  // outlives the host
  app::CallEnv env;
  std::filesystem::path data_dir;                       // the asset scope's data folder
  std::string policy;                                   // the configured security policy
  const shell::PermissionTable* permissions = nullptr;  // outlives the host
  std::shared_ptr<HostPlatform> platform;               // its controls; none: not offered
  TestHostExtension* extension = nullptr;               // optional; outlives the host
};

class TestHost {
 public:
  // Binds an ephemeral port on 127.0.0.1 and serves at once; throws when it cannot bind.
  explicit TestHost(TestHostSetup setup);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  int port() const;
  std::string origin() const;  // "http://127.0.0.1:<port>"
  const std::string& token() const;

  // Sends one event to every open event stream; `payload_json` is JSON text.
  void broadcast(std::string_view event, std::string_view payload_json);
  // The command names called over /ipc/, in the order they arrived.
  std::vector<std::string> calls() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quillory::peers
