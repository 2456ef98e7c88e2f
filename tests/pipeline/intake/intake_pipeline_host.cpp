// A test host: the real job worker running the first six stages with their
// real bodies (probe, download, captions, audio, transcribe, scenes) and
// succeeding at once for the later ones, over the data folder given.
//
//   intake_pipeline_host <data folder> <program folder>
//
// Prints "stage <name>" as each stage starts and "job <status>" for every
// job once no job is queued or running, then stops the local servers and
// exits 0; exits 2 when it cannot start. Tests kill it to see a job resume.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "db/database.hpp"
#include "db/jobs.hpp"
#include "jobs/queue.hpp"
#include "jobs/worker.hpp"
#include "pipeline/runner.hpp"
#include "platform/disks.hpp"
#include "platform/instance_lock.hpp"
#include "sidecar/server.hpp"
#include "support/recording_event_sink.hpp"
#include "util/clock.hpp"

namespace {

using namespace quillory;

// The dispatcher for the first six stages; the later ones succeed at once.
class IntakeStages final : public jobs::StageRunner {
 public:
  explicit IntakeStages(const pipeline::PipelineServices& services) : stages_(services) {}

  std::expected<void, jobs::StageError> run_stage(jobs::StageContext& context) override {
    std::printf("stage %s\n", std::string(records::stage_name(context.stage)).c_str());
    std::fflush(stdout);
    if (context.stage > records::Stage::scenes) return {};
    return stages_.run_stage(context);
  }
  void job_run_ended(const records::Job& job) override { stages_.job_run_ended(job); }

 private:
  pipeline::PipelineRunner stages_;
};

bool settled(const std::vector<records::Job>& jobs) {
  for (const auto& job : jobs) {
    if (job.status == records::JobStatus::queued || job.status == records::JobStatus::running)
      return false;
  }
  return true;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "intake_pipeline_host: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: intake_pipeline_host <data folder> <program folder>");
  const std::filesystem::path data_dir = argv[1];
  auto lock = platform::InstanceLock::acquire(data_dir);
  if (!lock) return fail(lock.error().text());
  auto pool = db::open_database(data_dir / "quillory.db");
  if (!pool) return fail(pool.error().text());

  util::SystemClock clock;
  sidecar::ProbeCache probes;
  const sidecar::SidecarFolders folders{data_dir, argv[2]};
  sidecar::InstalledServerPrograms server_programs(probes, folders);
  sidecar::LocalServers servers(data_dir, *lock, server_programs, clock);
  pipeline::SystemProcessRunner processes;
  platform::SystemDiskList disks;
  const pipeline::PipelineServices services{.data_dir = data_dir,
                                            .folders = folders,
                                            .probe_cache = &probes,
                                            .processes = &processes,
                                            .disks = &disks,
                                            .local_servers = &servers};

  jobs::JobQueue queue(*pool, data_dir / "projects",
                       std::make_shared<quillory::testing::RecordingEventSink>());
  IntakeStages stages(services);
  jobs::Worker worker(queue, stages, jobs::RetryPolicy{}, clock);
  std::jthread running([&](std::stop_token stop) { worker.run(stop); });
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto all = db::fetch_jobs(*pool);
    if (!all) return fail(all.error().text());
    if (!all->empty() && settled(*all)) {
      for (const auto& job : *all) {
        std::printf("job %s %s\n", std::string(records::job_status_name(job.status)).c_str(),
                    job.error.value_or("").c_str());
      }
      break;
    }
  }
  running.request_stop();
  queue.wake_worker();
  running.join();
  servers.stop_all_servers();
  std::fflush(stdout);
  return 0;
}
