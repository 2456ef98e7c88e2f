// The evaluation program: one mode per run, chosen by the command line, its
// result lines and the library's log lines on standard output, usage texts
// and fatal stops on standard error. Exit statuses: 0 done, 1 failed or
// cancelled, 2 usage, 101 a fatal stop, 128 + the signal's number after
// SIGTERM, SIGINT or SIGHUP, which end the run in the same order as its own
// end ("stopped by SIGTERM" on standard error). The process ends with
// quick_exit: the worker and any other background thread end with it,
// unjoined.
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/services.hpp"
#include "eval/command_line.hpp"
#include "eval/export.hpp"
#include "eval/pdf.hpp"
#include "eval/program_end.hpp"
#include "eval/replay.hpp"
#include "eval/rerun.hpp"
#include "eval/run.hpp"
#include "platform/memory.hpp"
#include "platform/termination_signals.hpp"
#include "util/log.hpp"

namespace {

using namespace quillory;
using namespace quillory::eval;

constexpr int kUsageExit = 2;
constexpr int kFatalExit = 101;

constexpr int kSignalExitBase = 128;

std::string_view signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

// Runs the chosen mode; the exit code. `services` keeps the set-up of a
// run, which the end stops but never destroys.
int run_eval(const std::vector<std::string>& args, ProgramEnd& services) {
  const EvalCommand command = read_command_line(args);
  auto stop = [](const EvalStop& why) {
    fmt::print(stderr, "{}\n", why.text());
    return kFatalExit;
  };
  if (std::holds_alternative<MainUsage>(command)) {
    fmt::print(stderr, "{}", kMainUsage);
    return kUsageExit;
  }
  if (const auto* why = std::get_if<EvalStop>(&command)) return stop(*why);
  if (const auto* run = std::get_if<RunArgs>(&command)) {
    auto code = run_eval_job({.run = *run}, stdout, services);
    return code ? *code : stop(code.error());
  }
  if (const auto* rerun = std::get_if<RerunArgs>(&command)) {
    auto code = rerun_eval_job(*rerun, {}, stdout, services);
    return code ? *code : stop(code.error());
  }
  if (const auto* replay = std::get_if<ReplayArgs>(&command)) {
    auto written = replay_write(replay->project_dir, replay->words);
    if (!written) {
      fmt::print(stderr, "replay failed: {}\n", written.error());
      return 1;
    }
    fmt::print("REPLAYED={}\n", *written);
    return 0;
  }
  if (const auto* exported = std::get_if<ExportArgs>(&command)) {
    auto lines = exported->format == ExportFormat::social
                     ? run_social_export(*exported, {}, services)
                     : run_export(*exported, exports::local_moment(std::time(nullptr)));
    if (!lines) {
      fmt::print(stderr, "export failed: {}\n", lines.error());
      return 1;
    }
    for (const std::string& line : *lines) fmt::print("{}\n", line);
    return 0;
  }
  const auto& pdf = std::get<PdfArgs>(command);
  auto rendered = render_article_pdf(pdf);
  if (!rendered) {
    fmt::print(stderr, "pdf failed: {}\n", rendered.error());
    return 1;
  }
  fmt::print("PDF={}\n", pdf.output.string());
  for (const std::string& warning : *rendered) fmt::print("PDF_WARNING={}\n", warning);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Kept for the whole run: quick_exit skips their destructors.
  ProgramEnd end;
  // First, before any other thread starts, so every thread inherits the
  // mask. Without it the signals end the program at once, as by default.
  auto watch = platform::TerminationWatch::start([&end](int signal) {
    fmt::print(stderr, "stopped by {}\n", signal_name(signal));
    end.end_process(kSignalExitBase + signal);
  });
  // Also before any other thread: frames are decoded on several at once.
  (void)platform::return_large_blocks_to_system();
  util::LogToStdout log(util::LogColour::off);
  const int code = run_eval(std::vector<std::string>(argv + 1, argv + argc), end);
  end.end_process(code);
}
