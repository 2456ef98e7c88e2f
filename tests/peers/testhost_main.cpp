// quillory-testhost: the browser test host as a program for the browser
// tests.
//
//   quillory-testhost [fake flags…] [--update-server] [--data-dir FOLDER | --data-from FOLDER]
//                     [--scheduler-pause SECONDS]
//
// It makes a fresh temporary folder holding the data folder ("data") and a
// program folder ("bin": links to the system's ffmpeg, ffprobe and yt-dlp
// and to the stand-in speech and language servers built beside this
// program), starts the loopback fakes the flags name (testhost_fakes.hpp),
// opens the program's own set-up on the data folder (keys in memory, the
// model hub the fakes give or a closed loopback port), starts the job
// worker and the post scheduler as the desktop program does, serves on 127.0.0.1 and prints one
// JSON line {"address", "token", "ports": {<fake>: <port>}} on standard output. It runs until its
// standard input closes or it is asked to stop (SIGTERM, SIGINT); then it shuts the set-up down,
// removes the folder and ends with quick_exit, as the programs do. An unknown flag ends it with
// status 2 and the flags it knows.
// --update-server adds the self-update of testhost_updater.hpp.
// --data-dir FOLDER opens FOLDER (made when missing) as the data folder and
// leaves it at exit, so a later host can start from what this one made.
// --data-from FOLDER starts the fresh data folder as a copy of FOLDER (of a
// host that has ended), so hosts started from the same folder share nothing.
// --scheduler-pause SECONDS sets the scheduler's wait before its first pass
// and between passes (15 s and 30 s, as in the desktop program, without it).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/command_pool.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "scheduler/scheduler.hpp"
#include "shell/context/app_config.hpp"
#include "shell/context/permissions.hpp"
#include "testhost.hpp"
#include "testhost_app.hpp"
#include "testhost_fakes.hpp"
#include "testhost_platform.hpp"
#include "testhost_updater.hpp"

namespace {

namespace fs = std::filesystem;

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "quillory-testhost-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  return pattern;
}

// The external programs a job runs, as the installed program finds them beside itself.
void link_programs(const fs::path& bin) {
  fs::create_directories(bin);
  for (const char* program : {"ffmpeg", "ffprobe", "yt-dlp"}) {
    fs::create_symlink(fs::path("/usr/bin") / program, bin / program);
  }
  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  for (const char* program : {"whisper-server", "llama-server"}) {
    fs::create_symlink(here / program, bin / program);
  }
}

int usage(const std::string& why) {
  std::string flags;
  for (const auto& flag : quillory::peers::fake_flags())
    flags += " [" + std::string(flag.flag) + "]";
  std::fprintf(stderr,
               "quillory-testhost: %s\nusage: quillory-testhost%s [--update-server] "
               "[--data-dir FOLDER | --data-from FOLDER] [--scheduler-pause SECONDS]\n",
               why.c_str(), flags.c_str());
  return 2;
}

struct HostOptions {
  bool with_updater = false;            // the self-update's service and controls
  std::optional<fs::path> data_dir;     // a data folder kept at exit; none: a fresh one
  std::optional<fs::path> data_from;    // copied into the fresh data folder first
  std::optional<int> scheduler_pause;   // seconds; none: the desktop program's waits
  std::vector<std::string> fake_flags;  // the fakes to start, in order
};

// The value after `flag` in `args` (removed with it); none when the flag is absent.
std::expected<std::optional<std::string>, std::string> take_value(std::vector<std::string>& args,
                                                                  std::string_view flag) {
  const auto at = std::ranges::find(args, flag);
  if (at == args.end()) return std::nullopt;
  if (std::next(at) == args.end()) return std::unexpected(std::string(flag) + " needs a value");
  std::string value = *std::next(at);
  args.erase(at, std::next(at, 2));
  return value;
}

std::expected<HostOptions, std::string> parse_options(std::vector<std::string> args) {
  HostOptions options;
  options.with_updater = std::erase(args, "--update-server") > 0;
  for (auto [flag, target] :
       {std::pair{"--data-dir", &options.data_dir}, std::pair{"--data-from", &options.data_from}}) {
    auto value = take_value(args, flag);
    if (!value) return std::unexpected(value.error());
    if (*value) *target = fs::absolute(**value);
  }
  if (options.data_dir && options.data_from)
    return std::unexpected("--data-dir and --data-from do not go together");
  auto pause = take_value(args, "--scheduler-pause");
  if (!pause) return std::unexpected(pause.error());
  if (*pause) {
    int seconds = 0;
    const auto& text = **pause;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds < 1)
      return std::unexpected("--scheduler-pause needs a whole number of seconds");
    options.scheduler_pause = seconds;
  }
  for (const auto& arg : args) {
    if (std::ranges::find(quillory::peers::fake_flags(), arg, &quillory::peers::FakeFlag::flag) ==
        quillory::peers::fake_flags().end()) {
      return std::unexpected("unknown flag " + arg);
    }
  }
  options.fake_flags = std::move(args);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillory;
  const auto options = parse_options({argv + 1, argv + argc});
  if (!options) return usage(options.error());
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto root = make_temp_dir();
  const auto data_dir = options->data_dir.value_or(root / "data");
  int exit_code = 0;
  std::shared_ptr<app::AppServices> services;  // ended at exit, not joined
  std::vector<peers::RunningFake> fakes;       // outlive the set-up, never joined
  try {
    link_programs(root / "bin");
    if (options->data_from) {
      fs::copy(*options->data_from, data_dir,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    peers::FakeSetup setup{.data_dir = data_dir};
    fakes = peers::start_fakes(options->fake_flags, setup);
    ipc::CommandPool pool;
    const ipc::Dispatcher dispatcher(ipc::command_table(), pool);
    const auto permissions = shell::PermissionTable::for_main_window();
    auto app = peers::open_test_host_services(
        data_dir, root / "bin", setup.model_hub.value_or("http://127.0.0.1:9"), setup.system);
    services = app.services;
    for (const auto& work : setup.after_open) work(*app.services);
    nlohmann::json ports = nlohmann::json::object();
    for (const auto& fake : fakes) ports[fake.name] = fake.fake.port;
    const auto platform = peers::HostPlatform::make();
    const auto updater = options->with_updater ? peers::new_test_host_updater(data_dir) : nullptr;
    peers::TestHost host(
        {.dispatcher = &dispatcher,
         .env = {.state = app.state, .app = platform->handle()},
         .data_dir = data_dir,
         .policy = shell::make_app_config(shell::BuildKind::release).content_security_policy,
         .permissions = &permissions,
         .platform = platform,
         .extension = updater.get()});
    app.events->attach(&host);
    std::cout << nlohmann::json{{"address", host.origin()},
                                {"token", host.token()},
                                {"ports", ports}}
                     .dump()
              << std::endl;
    if (auto started = app.services->start_worker(); !started) {
      throw std::runtime_error(started.error().text());
    }
    scheduler::SchedulerIntervals intervals;
    if (options->scheduler_pause) {
      intervals.first_wait = intervals.pause = std::chrono::seconds(*options->scheduler_pause);
    }
    if (auto started = app.services->start_scheduler(intervals); !started) {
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
  std::filesystem::remove_all(root, ignored);
  std::quick_exit(exit_code);
}
