// The loopback fakes the browser test host starts on request: one command
// line flag each, every fake on its own 127.0.0.1 port, reported under its
// name in the host's JSON line ("ports").
//
//   --scripted-model  "scripted_model": the scripted model server (echo for
//                     every name). After the set-up opens, its "ai" setting
//                     holds one provider "scripted" (OpenAI-compatible,
//                     base_url http://127.0.0.1:<port>/v1, model "scripted",
//                     vision, no key) as the default cloud provider, and
//                     the stand-in speech server's model is installed with
//                     five spoken segments, so a cloud job runs to done.
//   --provider        "provider": an OpenAI-style provider at /v1 listing the
//                     models "fake-large" and "fake-small" (a connection test
//                     passes).
//   --wordpress       "wordpress": a WordPress REST interface, account
//                     "editor" / "abcdefgh".
//   --website         "website": a custom website, POST /api/posts; POST
//                     /api/refused answers 401; POST /api/slow answers 201
//                     but holds its body until POST /fake/release (once
//                     released, it no longer holds); POST /api/echo answers
//                     502 with a message quoting its Authorization header.
//                     Both publishing fakes list what they received, oldest
//                     first: GET /fake/exchanges [{"method", "path",
//                     "arrived", "sent"}] (ns of the system's steady clock),
//                     GET /fake/requests [{"method", "path", "headers",
//                     "body", "json"}] ("json": the body parsed, or null).
//   --model-hub       "model_hub": the model hub the set-up downloads from;
//                     each catalogue file sends its first 64 KiB and then
//                     holds until cancelled, so a download stays running.
//   --missing-yt-dlp, --blocked-ffmpeg, --missing-engines: programs
//                     spoilt (testhost_programs.hpp).
//   --memory-24gb     the set-up sees a computer of 24 GiB memory, whatever
//                     this machine has (what the model sizes pick follows it).
//
// A new fake is one row in fake_flags(): its flag, its name, a start that
// returns what keeps it alive and its port, and, when it changes the set-up,
// work for before or after the set-up opens.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::app {
class AppServices;
}
namespace quillory::platform {
class SystemInfo;
}

namespace quillory::peers {

// What the started fakes ask of the set-up.
struct FakeSetup {
  std::filesystem::path data_dir;                      // the folder the set-up will open
  std::optional<std::string> model_hub;                // the hub address the set-up uses
  std::shared_ptr<const platform::SystemInfo> system;  // empty: this machine's
  // Run once the set-up has opened, in the order of the flags.
  std::vector<std::function<void(app::AppServices&)>> after_open;
};

struct StartedFake {
  std::shared_ptr<void> keep;  // the fake; it serves until this goes
  int port = 0;
};

struct FakeFlag {
  std::string_view flag;  // "--scripted-model"
  std::string_view name;  // "scripted_model", its key under "ports"
  std::function<StartedFake(FakeSetup&)> start;
};

// Every flag the host knows, in the order above.
std::span<const FakeFlag> fake_flags();

struct RunningFake {
  std::string name;
  StartedFake fake;
};

// Starts the fakes `args` name, in their order. Throws std::invalid_argument
// naming an unknown or repeated flag, std::runtime_error when one cannot listen.
std::vector<RunningFake> start_fakes(std::span<const std::string> args, FakeSetup& setup);

}  // namespace quillory::peers
