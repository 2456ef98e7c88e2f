// quillory-testhost: the browser test host as a program for the browser
// tests. It opens the program's own set-up on a fresh temporary data folder
// (keys in memory, the model hub on a closed loopback port; with
// --update-server the self-update of testhost_updater.hpp), starts the job
// worker, serves on 127.0.0.1, prints one JSON line {"address", "token",
// "ports"} on standard output, and runs until its standard input closes or
// it is asked to stop (SIGTERM, SIGINT); then it shuts the set-up down,
// removes the folder and ends with quick_exit, as the programs do.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ipc/command_pool.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/context/app_config.hpp"
#include "shell/context/permissions.hpp"
#include "testhost.hpp"
#include "testhost_app.hpp"
#include "testhost_updater.hpp"

namespace {

std::filesystem::path make_data_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quillory-testhost-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary data folder");
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillory;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto data_dir = make_data_dir();
  int exit_code = 0;
  std::shared_ptr<app::AppServices> services;  // ended at exit, not joined
  try {
    ipc::CommandPool pool;
    const ipc::Dispatcher dispatcher(ipc::command_table(), pool);
    const auto permissions = shell::PermissionTable::for_main_window();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto updater = std::ranges::find(args, "--update-server") != args.end()
                             ? peers::new_test_host_updater(data_dir)
                             : nullptr;
    auto app = peers::open_test_host_services(data_dir, "http://127.0.0.1:9");
    services = app.services;
    peers::TestHost host(
        {.dispatcher = &dispatcher,
         .env = {.state = app.state},
         .data_dir = data_dir,
         .policy = shell::make_app_config(shell::BuildKind::release).content_security_policy,
         .permissions = &permissions,
         .extension = updater.get()});
    app.events->attach(&host);
    std::cout << nlohmann::json{{"address", host.origin()},
                                {"token", host.token()},
                                {"ports", nlohmann::json::object()}}
                     .dump()
              << std::endl;
    if (auto started = app.services->start_worker(); !started) {
      throw std::runtime_error(started.error().text());
    }

    // The parent closing our input is a stop request too.
    std::thread([] {
      char buffer[256];
      while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      kill(getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&stop_signals, &signal);
    app.events->attach(nullptr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillory-testhost: %s\n", error.what());
    exit_code = 1;
  }
  if (services) services->shut_down();
  std::error_code ignored;
  std::filesystem::remove_all(data_dir, ignored);
  std::quick_exit(exit_code);
}
