// scripted-model-server: the scripted model server as a program of its own,
// for tests that run `eval` or the desktop program against it as their
// OpenAI-compatible provider. Test-only, never installed.
//
//   scripted-model-server [--script FILE] [--record FILE] [--key K]
//
// --script: the script file (peers/scripted_model.hpp, read_script);
// without one every name gets the echo. --record: one JSON line per chat
// request appended to FILE. --key: the bearer key every request must carry.
// Once listening on 127.0.0.1 it prints {"base_url": …, "port": …} as one
// line; it ends on SIGTERM or SIGINT with status 0. A bad command line or
// script ends it with status 2 and the reason on standard error.
#include <fmt/format.h>
#include <signal.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "peers/scripted_model.hpp"

namespace {

using quillory::peers::Script;
using quillory::peers::ScriptedModelOptions;
using quillory::peers::ScriptedModelServer;

constexpr std::string_view kUsage =
    "usage: scripted-model-server [--script FILE] [--record FILE] [--key K]";

struct Arguments {
  std::optional<std::string> script;
  ScriptedModelOptions options;
};

std::expected<Arguments, std::string> parse_arguments(int argc, char** argv) {
  Arguments out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::unexpected(fmt::format("error: {} needs a value", arg));
    const std::string value = argv[++i];
    if (arg == "--script") {
      out.script = value;
    } else if (arg == "--record") {
      out.options.record = value;
    } else if (arg == "--key") {
      out.options.key = value;
    } else {
      return std::unexpected(fmt::format("error: invalid argument: {}", arg));
    }
  }
  return out;
}

std::expected<Script, std::string> load_script(const std::optional<std::string>& path) {
  if (!path) return Script{};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("error: cannot read the script {}", *path));
  std::ostringstream text;
  text << in.rdbuf();
  auto script = quillory::peers::read_script(text.str());
  if (!script) return std::unexpected(fmt::format("error: bad script: {}", script.error()));
  return script;
}

int fail(std::string_view message) {
  std::cerr << message << '\n' << kUsage << std::endl;
  return 2;
}

// Serves until a stop signal arrives. Requires: the stop signals blocked.
int serve(ScriptedModelOptions options, Script script, const sigset_t& stop_signals) {
  options.mode = script.mode;
  options.delay = script.delay;
  ScriptedModelServer server(std::move(options));
  for (auto& [name, steps] : script.steps) server.script(name, std::move(steps));
  std::cout << nlohmann::json{{"base_url", server.base_url()}, {"port", server.port()}}.dump()
            << std::endl;
  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = parse_arguments(argc, argv);
  if (!arguments) return fail(arguments.error());
  auto script = load_script(arguments->script);
  if (!script) return fail(script.error());

  // Blocked before the server's threads start, so that only sigwait receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    return serve(std::move(arguments->options), std::move(*script), stop_signals);
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << std::endl;
    return 1;
  }
}
