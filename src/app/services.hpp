// The set-up both programs share: every long-lived service, built once and
// in a fixed order, and the way they are stopped at exit.
//
// AppServices::open builds, in this order: the data folder (made with mode
// 0700 when missing) and its instance lock; the program's log written to
// "logs/quillory.log" in it too (bounded, the last few kept; util/log.hpp);
// the database "quillory.db",
// migrated; the projects path (not created); the job queue; the probe cache,
// the server programs and the local servers (which end the servers this
// folder's pid files record, under the lock); when asked, the supervisor
// thread; the one credential store, with the key store and the publishing
// targets' secrets over it; the usage table and the router (settings from
// the database, installed models, the local model client over the local
// servers); the pipeline services and the stage dispatcher; when asked, the
// model manager and one thread that has the start-up downloads follow the
// AI mode chosen so far (app/model_start.hpp: nothing before a choice or
// for the cloud). Only the first two steps can fail; a failure leaves
// nothing running and nothing changed but the data folder.
//
// start_worker starts the job worker thread; it is separate so the caller
// can change a job before the worker may claim it. start_scheduler starts
// the post scheduler thread (the desktop program only; eval never posts).
// shut_down is the exit path: it asks the worker and the scheduler to stop
// and the running stage to end at its next check (its programs ended with
// it), ends the supervisor and every pending server start, stops both
// servers and waits for their exit, waits up to 10 s for the worker to put
// the running job back in the queue at its stage boundary (and puts it
// back itself when the stage did not end in time), and flushes the logs;
// then the program ends with std::quick_exit without joining the worker,
// the scheduler (a send under way is marked interrupted at the next start)
// or the downloads. The destructor (tests, failed starts) does the same and
// then joins every thread before the services go.
//
// Threads: open, the starts and the destructor on the thread that owns the
// object; shut_down also from another (a signal's), once: a second caller
// waits until the first one is done. The services themselves are shared
// with the worker, the supervisor, the scheduler, the downloads and (in the
// desktop program) the commands.
#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ai/keys.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "db/pool.hpp"
#include "error.hpp"
#include "export/publish_context.hpp"
#include "export/target_secrets.hpp"
#include "jobs/events.hpp"
#include "jobs/queue.hpp"
#include "jobs/worker.hpp"
#include "pipeline/common/proc.hpp"
#include "pipeline/common/services.hpp"
#include "pipeline/runner.hpp"
#include "platform/credentials.hpp"
#include "platform/disks.hpp"
#include "platform/instance_lock.hpp"
#include "platform/sysinfo.hpp"
#include "scheduler/scheduler.hpp"
#include "sidecar/programs.hpp"
#include "sidecar/server.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace quillory::media {
class FaceDetector;
}
namespace quillory::models {
class ModelManager;
}

namespace quillory::app {

// The job worker thread's name, as tools that list a process's threads show it.
inline constexpr const char* kWorkerThreadName = "job worker";

struct AppOptions {
  std::filesystem::path data_dir;              // the per-user data folder
  std::shared_ptr<jobs::JobEventSink> events;  // where job events go; required
  bool supervise_servers = true;               // stop idle local servers (30 s passes)
  bool manage_models = true;                   // model manager and start-up downloads
  // Test seams; each left empty means the real thing.
  std::unique_ptr<platform::CredentialStore> credentials;  // empty: the Secret Service
  std::optional<std::filesystem::path> program_dir;        // empty: the running program's folder
  std::shared_ptr<const util::Clock> clock;                // empty: the system clock
  std::shared_ptr<const platform::SystemInfo> system;      // empty: the kernel's answers
  std::optional<std::string> model_hub;                    // empty: the public model hub
};

// The step of the set-up that failed.
enum class SetupStep { data_folder, database };

// "data folder" or "database": the lead-in of the message a program prints.
std::string_view setup_step_text(SetupStep step);

struct SetupError {
  SetupStep step;
  AppError error;  // the instance lock's "Quillory is already running." at data_folder
};

class AppServices {
 public:
  // data_folder: the folder cannot be made or locked, internal "cannot
  // write to {folder} ({the system's reason})", or another copy runs on it
  // (invalid_state "Quillory is already running."); database: the file
  // cannot be opened or migrated, internal "cannot open the database {file}
  // ({reason})", the file left as it was. Paths are shown from "~" when
  // they lie in the home folder.
  static std::expected<std::unique_ptr<AppServices>, SetupError> open(AppOptions options);

 private:
  struct Key {
    explicit Key() = default;
  };
  struct Opened;

 public:
  // Only through open().
  AppServices(Key, AppOptions options, Opened opened);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // Starts the job worker (retries after 2 s and 4 s). Later calls do
  // nothing. Internal error when the system refuses a new thread.
  std::expected<void, AppError> start_worker();
  // Starts the post scheduler over the shared services. Later calls do
  // nothing. Internal error when the system refuses a new thread.
  std::expected<void, AppError> start_scheduler(scheduler::SchedulerIntervals intervals = {});
  // The exit path (see the top). Later calls do nothing.
  void shut_down();

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::shared_ptr<const util::Clock>& clock() const { return clock_; }
  const std::shared_ptr<const platform::SystemInfo>& system() const { return system_; }
  const platform::DiskList& disks() const { return disks_; }
  sidecar::ProbeCache& probe_cache() { return probes_; }
  const sidecar::SidecarFolders& folders() const { return folders_; }
  const db::Pool& db() const { return pool_; }
  jobs::JobQueue& queue() { return queue_; }
  sidecar::LocalServers& local_servers() { return *servers_; }
  ai::KeyStore& keys() { return *keys_; }
  exports::TargetSecrets& secrets() { return secrets_; }
  // What the publish commands and the scheduler use.
  exports::PublishContext publish_context();
  ai::AiRouter& router() { return *router_; }
  const std::shared_ptr<ai::UsageTable>& usage() const { return usage_; }
  const pipeline::PipelineServices& pipeline() const { return pipeline_; }
  // None unless the options asked for it.
  models::ModelManager* models() { return models_.get(); }

 private:
  std::shared_ptr<ai::AiRouter> make_router() const;
  pipeline::PipelineServices make_pipeline();
  void stop_worker_and_join();

  const std::filesystem::path data_dir_;
  const std::shared_ptr<const util::Clock> clock_;
  const std::shared_ptr<const platform::SystemInfo> system_;
  platform::InstanceLock lock_;  // held until the process ends
  util::LogToFile log_file_;     // "logs/quillory.log", once the folder is ours
  db::Pool pool_;
  jobs::JobQueue queue_;
  sidecar::ProbeCache probes_;
  const sidecar::SidecarFolders folders_;
  sidecar::InstalledServerPrograms server_programs_;
  std::shared_ptr<sidecar::LocalServers> servers_;
  std::jthread supervisor_;  // empty unless asked for
  const std::unique_ptr<platform::CredentialStore> credentials_;
  std::shared_ptr<ai::KeyStore> keys_;
  exports::TargetSecrets secrets_;
  std::shared_ptr<ai::UsageTable> usage_;
  std::shared_ptr<ai::AiRouter> router_;
  pipeline::SystemProcessRunner processes_;
  platform::SystemDiskList disks_;
  std::unique_ptr<media::FaceDetector> faces_;
  pipeline::PipelineServices pipeline_;
  pipeline::PipelineRunner runner_;
  std::unique_ptr<models::ModelManager> models_;  // empty unless asked for
  std::jthread model_start_;                      // the start-up downloads, run once
  std::unique_ptr<jobs::Worker> worker_;
  std::future<void> worker_ended_;  // ready once the worker's run has returned
  std::jthread worker_thread_;
  std::jthread scheduler_;   // empty unless started
  std::mutex shut_down_mu_;  // guards shut_down_; held for the whole exit path
  bool shut_down_ = false;
};

}  // namespace quillory::app
