// A test host: the program's own set-up (AppServices) over the data folder
// given, with the program folder given for the external programs, no
// supervisor and no model manager.
//
//   app_host run <data folder> <program folder>
//     Keys in memory. Starts the worker, prints "stage <name>" as each stage
//     starts, "section <n>/<total>" as each section of a thorough article
//     is written and, once no job is queued or running, "job <status>
//     <error>" for every job; then shuts down and ends with quick_exit(0),
//     as the programs do.
//   app_host set-key <data folder> <program folder> <provider> <key>
//   app_host get-key <data folder> <program folder> <provider>
//     Keys in the Secret Service (service "Quillory test"); get-key prints
//     the key, or "<none>".
//
// Exits 2 with "<step>: <error>" on standard error when the set-up fails.
// Tests kill it to see a job resume.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/services.hpp"
#include "db/jobs.hpp"
#include "platform/credentials.hpp"
#include "support/memory_credentials.hpp"

namespace {

using namespace quillory;

// Announces every stage the moment the worker starts it, and every section
// the moment it is written.
class AnnouncingSink final : public jobs::JobEventSink {
 public:
  void progress(jobs::JobProgress) override {}
  void stage_changed(jobs::JobStageChanged event) override {
    if (!event.stage) return;
    std::printf("stage %s\n", std::string(records::stage_name(*event.stage)).c_str());
    std::fflush(stdout);
  }
  void status_changed(jobs::JobStatusChanged) override {}
  void transcript_segment(jobs::TranscriptSegmentEvent) override {}
  void frame_described(jobs::FrameDescribed) override {}
  void section_written(jobs::ArticleSectionWritten event) override {
    std::printf("section %u/%u\n", event.index + 1, event.total);
    std::fflush(stdout);
  }
};

bool settled(const std::vector<records::Job>& all) {
  for (const auto& job : all) {
    if (job.status == records::JobStatus::queued || job.status == records::JobStatus::running)
      return false;
  }
  return true;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 2;
}

int run_jobs(app::AppServices& services) {
  if (auto started = services.start_worker(); !started) return fail(started.error().text());
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto all = db::fetch_jobs(services.db());
    if (!all) return fail(all.error().text());
    if (all->empty() || !settled(*all)) continue;
    for (const auto& job : *all) {
      std::printf("job %s %s\n", std::string(records::job_status_name(job.status)).c_str(),
                  job.error.value_or("").c_str());
    }
    return 0;
  }
}

int use_key(app::AppServices& services, const std::vector<std::string>& args) {
  if (args[0] == "set-key" && args.size() == 5) {
    auto saved = services.keys().set(args[3], args[4], "open_ai https://api.openai.com:443/v1");
    return saved ? 0 : fail(saved.error());
  }
  if (args[0] == "get-key" && args.size() == 4) {
    auto key = services.keys().get(args[3]);
    if (!key) return fail(key.error());
    std::printf("%s", *key ? (*key)->key.c_str() : "<none>");
    return 0;
  }
  return fail("usage: app_host run|set-key|get-key <data folder> <program folder> …");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3)
    return fail("usage: app_host run|set-key|get-key <data folder> <program folder> …");
  const bool run = args[0] == "run";
  app::AppOptions options{.data_dir = args[1],
                          .events = std::make_shared<AnnouncingSink>(),
                          .supervise_servers = false,
                          .manage_models = false,
                          .program_dir = args[2]};
  if (run) {
    options.credentials = std::make_unique<testing::MemoryCredentialStore>();
  } else {
    options.credentials = platform::new_secret_service_store("Quillory test");
  }
  auto services = app::AppServices::open(std::move(options));
  if (!services) {
    return fail(std::string(app::setup_step_text(services.error().step)) + ": " +
                services.error().error.text());
  }
  int code = run ? run_jobs(**services) : use_key(**services, args);
  (*services)->shut_down();
  std::fflush(stdout);
  std::quick_exit(code);
}
