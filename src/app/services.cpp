#include "app/services.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <future>
#include <system_error>
#include <utility>

#include "ai/local.hpp"
#include "ai/settings_store.hpp"
#include "app/model_start.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "db/settings.hpp"
#include "export/website_send.hpp"
#include "export/wordpress.hpp"
#include "media/face_detector.hpp"
#include "models/installed.hpp"
#include "models/manager.hpp"
#include "platform/data_dir.hpp"
#include "util/log.hpp"

namespace quillory::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectsFolder = "projects";
// Beside the servers' own logs, where their start failures point.
constexpr std::string_view kLogFileName = "quillory.log";
constexpr jobs::RetryPolicy kWorkerRetries{.base_delay = std::chrono::seconds(2), .max_retries = 2};
// How long the exit path waits for the running stage to reach its boundary.
constexpr std::chrono::seconds kWorkerStopWait{10};

// A new data folder is the user's alone: it will hold the database, the
// server logs and the servers' key files.
std::expected<void, AppError> make_data_folder(const fs::path& data_dir) {
  std::error_code ec;
  if (fs::is_directory(data_dir, ec)) return {};
  if (fs::create_directories(data_dir, ec) && !ec)
    fs::permissions(data_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(AppError::internal(ec.message()));
  return {};
}

std::unique_ptr<models::ModelManager> make_model_manager(const fs::path& data_dir,
                                                         const platform::SystemInfo& system,
                                                         const platform::DiskList& disks,
                                                         const std::optional<std::string>& hub) {
  models::ModelManagerOptions options;
  if (hub) options.hub = *hub;
  return std::make_unique<models::ModelManager>(data_dir, system, disks, std::move(options));
}

std::unique_ptr<platform::CredentialStore> credential_store(AppOptions& options) {
  if (options.credentials) return std::move(options.credentials);
  return platform::new_secret_service_store();
}

}  // namespace

std::string_view setup_step_text(SetupStep step) {
  return step == SetupStep::data_folder ? "data folder" : "database";
}

// What the two steps that can fail hand to the constructor.
struct AppServices::Opened {
  platform::InstanceLock lock;
  db::Pool pool;
};

// A failure of the system names the file it is about: the user can do
// something about a path. Another running copy stays as it was said.
SetupError data_folder_failure(const fs::path& data_dir, const AppError& error) {
  if (error.kind() != AppError::Kind::internal) return {SetupStep::data_folder, error};
  return {SetupStep::data_folder,
          AppError::internal(fmt::format("cannot write to {} ({})",
                                         platform::display_path(data_dir), error.message()))};
}

SetupError database_failure(const fs::path& file, const AppError& error) {
  if (error.kind() != AppError::Kind::internal) return {SetupStep::database, error};
  return {SetupStep::database,
          AppError::internal(fmt::format("cannot open the database {} ({})",
                                         platform::display_path(file), error.message()))};
}

std::expected<std::unique_ptr<AppServices>, SetupError> AppServices::open(AppOptions options) {
  if (!options.clock) options.clock = std::make_shared<util::SystemClock>();
  if (!options.system) options.system = std::make_shared<platform::LinuxSystemInfo>();
  if (auto made = make_data_folder(options.data_dir); !made)
    return std::unexpected(data_folder_failure(options.data_dir, made.error()));
  auto lock = platform::InstanceLock::acquire(options.data_dir);
  if (!lock) return std::unexpected(data_folder_failure(options.data_dir, lock.error()));
  const fs::path database = options.data_dir / db::kDatabaseFileName;
  auto pool = db::open_database(database, db::DatabaseOptions{.clock = options.clock});
  if (!pool) return std::unexpected(database_failure(database, pool.error()));
  return std::make_unique<AppServices>(Key{}, std::move(options),
                                       Opened{std::move(*lock), std::move(*pool)});
}

std::shared_ptr<ai::AiRouter> AppServices::make_router() const {
  auto local = std::make_shared<ai::LocalModelClient>(
      std::make_shared<models::InstalledModels>(data_dir_), servers_, ai::ClientEnv{},
      [system = system_] { return system->total_memory_bytes().value_or(0); });
  return ai::new_router({.settings = std::make_shared<ai::DbAiSettingsSource>(pool_),
                         .keys = keys_,
                         .local = std::move(local),
                         .usage = usage_},
                        *clock_);
}

pipeline::PipelineServices AppServices::make_pipeline() {
  return {.data_dir = data_dir_,
          .folders = folders_,
          .probe_cache = &probes_,
          .processes = &processes_,
          .disks = &disks_,
          .ai = router_,
          .keys = keys_.get(),
          .local_servers = servers_.get(),
          .faces = faces_.get(),
          .system = system_.get()};
}

// Members are built in their declared order, which is the set-up's order.
AppServices::AppServices(Key, AppOptions options, Opened opened)
    : data_dir_(options.data_dir),
      clock_(options.clock),
      system_(options.system),
      lock_(std::move(opened.lock)),
      log_file_(data_dir_ / "logs" / kLogFileName),
      pool_(std::move(opened.pool)),
      queue_(pool_, data_dir_ / kProjectsFolder, options.events),
      folders_(options.program_dir ? sidecar::SidecarFolders{data_dir_, options.program_dir}
                                   : sidecar::folders_for(data_dir_)),
      server_programs_(probes_, folders_),
      servers_(
          std::make_shared<sidecar::LocalServers>(data_dir_, lock_, server_programs_, *clock_)),
      supervisor_(options.supervise_servers
                      ? std::jthread([servers = servers_](std::stop_token stop) {
                          servers->run_server_supervisor(stop);
                        })
                      : std::jthread()),
      credentials_(credential_store(options)),
      keys_(std::make_shared<ai::CredentialKeyStore>(*credentials_)),
      secrets_(*credentials_),
      usage_(std::make_shared<ai::UsageTable>()),
      router_(make_router()),
      faces_(media::new_cascade_face_detector()),
      pipeline_(make_pipeline()),
      runner_(pipeline_),
      models_(options.manage_models
                  ? make_model_manager(data_dir_, *system_, disks_, options.model_hub)
                  : nullptr),
      model_start_(models_ ? std::jthread([models = models_.get(), pool = pool_] {
        follow_chosen_ai_mode(pool, *models);
      })
                           : std::jthread()) {}

AppServices::~AppServices() {
  shut_down();
  stop_worker_and_join();
  if (model_start_.joinable()) model_start_.join();
}

std::expected<void, AppError> AppServices::start_worker() {
  std::lock_guard lock(shut_down_mu_);
  if (worker_ || shut_down_) return {};
  worker_ = std::make_unique<jobs::Worker>(queue_, runner_, kWorkerRetries, *clock_);
  auto ended = std::make_shared<std::promise<void>>();
  worker_ended_ = ended->get_future();
  try {
    worker_thread_ = std::jthread([worker = worker_.get(), ended](std::stop_token stop) {
      ::pthread_setname_np(::pthread_self(), kWorkerThreadName);
      worker->run(stop);
      ended->set_value();
    });
  } catch (const std::system_error& e) {
    worker_.reset();
    worker_ended_ = {};
    return std::unexpected(AppError::internal(e.what()));
  }
  return {};
}

exports::PublishContext AppServices::publish_context() {
  return {.pool = pool_,
          .projects = queue_.projects(),
          .secrets = secrets_,
          .clock = *clock_,
          .website_limits = exports::website_http_limits(),
          .wordpress_limits = exports::wordpress_http_limits()};
}

std::expected<void, AppError> AppServices::start_scheduler(
    scheduler::SchedulerIntervals intervals) {
  std::lock_guard lock(shut_down_mu_);
  if (scheduler_.joinable() || shut_down_) return {};
  try {
    scheduler_ = std::jthread([ctx = publish_context(), intervals](std::stop_token stop) {
      scheduler::run_scheduler(ctx, stop, intervals);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(AppError::internal(e.what()));
  }
  return {};
}

void AppServices::shut_down() {
  std::lock_guard lock(shut_down_mu_);
  if (shut_down_) return;
  shut_down_ = true;
  // The running stage is asked to end at its next check and the worker to
  // start no other, so the job stops at a stage boundary and goes back to
  // the queue, and the programs it runs are ended with it.
  worker_thread_.request_stop();
  queue_.end_running_jobs();
  queue_.wake_worker();
  scheduler_.request_stop();  // a send under way ends with the process
  supervisor_.request_stop();
  // Without this a start in progress would hold its slot for the rest of
  // its health wait (up to 180 s) before the servers could be stopped.
  servers_->end_pending_starts();
  if (supervisor_.joinable()) supervisor_.join();
  servers_->stop_all_servers();
  if (worker_ended_.valid()) (void)worker_ended_.wait_for(kWorkerStopWait);
  // A stage that did not reach its boundary in time ends with the process;
  // its job must not stay `running` until the next start.
  if (auto requeued = db::requeue_running_jobs(pool_); requeued && *requeued > 0) {
    util::get_logger("quillory_lib::app")
        ->warn("{} job(s) did not stop in time and go back to the queue", *requeued);
  }
  util::flush_logs();
}

void AppServices::stop_worker_and_join() {
  if (!worker_thread_.joinable()) return;
  worker_thread_.request_stop();
  queue_.wake_worker();
  worker_thread_.join();
}

}  // namespace quillory::app
