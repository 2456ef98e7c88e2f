// quillory-testhost: the browser test host as a program for the browser
// tests. It serves on 127.0.0.1 over a fresh temporary data folder, prints
// one JSON line {"address", "token", "ports"} on standard output, and runs
// until its standard input closes or it is asked to stop (SIGTERM, SIGINT),
// then removes the folder.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ipc/command_pool.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/context/app_config.hpp"
#include "shell/context/permissions.hpp"
#include "testhost.hpp"

namespace {

std::filesystem::path make_data_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quillory-testhost-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary data folder");
  return pattern;
}

}  // namespace

int main() {
  using namespace quillory;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto data_dir = make_data_dir();
  int exit_code = 0;
  try {
    ipc::CommandPool pool;
    const ipc::Dispatcher dispatcher(ipc::command_table(), pool);
    const auto permissions = shell::PermissionTable::for_main_window();
    peers::TestHost host(
        {.dispatcher = &dispatcher,
         .env = {},
         .data_dir = data_dir,
         .policy = shell::make_app_config(shell::BuildKind::release).content_security_policy,
         .permissions = &permissions});
    std::cout << nlohmann::json{{"address", host.origin()},
                                {"token", host.token()},
                                {"ports", nlohmann::json::object()}}
                     .dump()
              << std::endl;

    // The parent closing our input is a stop request too.
    std::thread([] {
      char buffer[256];
      while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      kill(getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&stop_signals, &signal);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillory-testhost: %s\n", error.what());
    exit_code = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(data_dir, ignored);
  return exit_code;
}
