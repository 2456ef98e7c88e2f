/*
 * Joins what lies on disk with the records of downloads started in this process, and changes both
 * on request. Starting a download checks the catalogue, a cancelled predecessor, the disk and the
 * free space, then registers a progress record and gives it a thread; the view, cancelling and
 * removal find that record by model id. Threads share only the record with the manager, so
 * stopping means setting its flag and waiting for it to finish. Start-up downloads go through the
 * same start path, and their ids are kept so that a later cloud choice can stop them.
 */
#include "models/manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "models/files.hpp"
#include "models/selection.hpp"
#include "platform/disks.hpp"
#include "platform/sysinfo.hpp"
#include "util/log.hpp"

namespace quillory::models {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "quillory_lib::models::manager";
constexpr double kSpaceMargin = 1.05;              // room for the file system's own needs
constexpr double kSpaceReserve = 2'000'000'000.0;  // bytes left free for everything else

}  // namespace

ModelManager::ModelManager(fs::path data_dir, const platform::SystemInfo& system,
                           const platform::DiskList& disks, ModelManagerOptions options)
    : data_dir_(std::move(data_dir)),
      system_(system),
      disks_(disks),
      options_(std::move(options)) {}

std::optional<double> ModelManager::free_bytes() const {
  auto disk = platform::disk_info_for_path(disks_, data_dir_);
  if (!disk) return std::nullopt;
  return disk->free_bytes;
}

ModelManager::~ModelManager() {
  std::vector<Task> tasks;
  {
    // The tasks are moved out so that mu_ is free during the joins. Each thread must be joined,
    // because destroying a joinable std::thread ends the program.
    std::lock_guard lock(mu_);
    tasks = std::move(tasks_);
  }
  for (Task& task : tasks) {
    task.progress->cancel_requested.store(true);
    if (task.thread.joinable()) task.thread.join();
  }
}

std::shared_ptr<DownloadProgress> ModelManager::running_entry(std::string_view id) const {
  // A cancelled download counts as running until it has finished, since its thread may still be
  // writing. The shared pointer lets a caller wait on the record after releasing mu_.
  auto it = downloads_.find(id);
  if (it == downloads_.end() || it->second->finished()) return nullptr;
  return it->second;
}

std::shared_ptr<const DownloadProgress> ModelManager::download_of(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = downloads_.find(id);
  return it == downloads_.end() ? nullptr : it->second;
}

ModelView ModelManager::view_of(const CatalogModel& row, std::uint64_t memory, bool recommended,
                                const std::optional<ModelFiles>& writing,
                                const std::optional<ModelFiles>& vision) const {
  // The memory figure is capped before it is narrowed to 32 bits, so an oversized value becomes
  // the maximum instead of wrapping round.
  ModelView view{.id = std::string(row.id),
                 .name = std::string(row.name),
                 .role = row.role,
                 .description = std::string(row.description),
                 .quality = row.quality,
                 .min_ram_gb = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                     row.min_ram_gb, std::numeric_limits<std::uint32_t>::max())),
                 .size_bytes = static_cast<double>(row.size_bytes())};
  view.fits = row.min_ram_gb <= memory;
  view.recommended = recommended;

  auto installed = installed_model_files(data_dir_, row);
  std::shared_ptr<DownloadProgress> entry;
  if (auto it = downloads_.find(row.id); it != downloads_.end()) entry = it->second;
  std::optional<std::string> error = entry ? entry->error() : std::nullopt;
  // A record decides the status only while its download runs or when it ended with an error. One
  // that finished without an error gives way to what the disk shows, so files removed or completed
  // later are seen.
  bool entry_counts = entry && (!entry->finished() || error);
  if (entry_counts && error) {
    // A download that failed before its first byte has nothing to resume.
    view.status =
        entry->downloaded_bytes.load() > 0 ? InstallStatus::paused : InstallStatus::not_installed;
    view.downloaded_bytes = static_cast<double>(entry->downloaded_bytes.load());
    view.error = std::move(error);
  } else if (entry_counts && !entry->cancel_requested.load()) {
    // A cancelled download that is still ending does not enter this branch; it falls through to
    // the file checks and appears paused once it has partial bytes.
    view.status = InstallStatus::downloading;
    view.downloaded_bytes = static_cast<double>(entry->downloaded_bytes.load());
  } else if (is_model_installed(data_dir_, row)) {
    view.status = InstallStatus::installed;
    view.downloaded_bytes = view.size_bytes;
  } else if (std::uint64_t partial = partial_bytes(data_dir_, row); partial > 0) {
    view.status = InstallStatus::paused;
    view.downloaded_bytes = static_cast<double>(partial);
  }
  // Model paths are compared rather than ids, because the resolved files carry no id. A model is
  // in use when either role resolves to it, whether it was selected or chosen automatically.
  view.in_use = installed && ((writing && writing->model_path == installed->model_path) ||
                              (vision && vision->model_path == installed->model_path));
  return view;
}

LocalModels ModelManager::local_models_view(std::optional<ModelSize> chosen_size) {
  std::uint64_t memory = memory_gb(system_);
  std::vector<const CatalogModel*> picks;
  if (chosen_size) picks = size_picks(*chosen_size, memory, options_.rows);
  auto is_recommended = [&](const CatalogModel& row) {
    // Size picks cover only writing and vision, so a speech row is judged by the computer's memory
    // even when a size is chosen. Rows are compared by address, which works because the picks
    // point into the same options_.rows.
    if (!chosen_size || row.role == ModelRole::speech)
      return recommended_model(row.role, memory, options_.rows) == &row;
    return std::ranges::find(picks, &row) != picks.end();
  };
  // Needed for the whole list because view_of reads downloads_. The roles are resolved once here
  // instead of once per row.
  std::lock_guard lock(mu_);
  auto writing = resolve_local_model(data_dir_, ModelRole::writing, options_.rows);
  auto vision = resolve_local_model(data_dir_, ModelRole::vision, options_.rows);
  LocalModels out;
  for (const CatalogModel& row : options_.rows)
    out.models.push_back(view_of(row, memory, is_recommended(row), writing, vision));
  out.sizes = size_views(memory, options_.rows);
  std::optional<double> free = free_bytes();
  out.hardware = Hardware{.ram_gb = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                              memory, std::numeric_limits<std::uint32_t>::max())),
                          .free_disk_gb = free ? *free / 1e9 : 0.0,
                          .os = "linux",
                          .arch = "x86_64"};
  return out;
}

std::expected<void, std::string> ModelManager::delete_local_model(std::string_view id) {
  const CatalogModel* row = find_catalog_model(id, options_.rows);
  if (row == nullptr) return std::unexpected("Unknown model.");
  {
    // Held through the removal so no download can start in between.
    std::lock_guard lock(mu_);
    // This also refuses while a cancelled download is still ending, as its thread could write the
    // files again after their removal.
    if (running_entry(id)) return std::unexpected("Stop the download first.");
    std::error_code ec;
    // Both the final and the partial file go, so that no remainder shows the model as paused. A
    // file that does not exist is not an error for fs::remove.
    for (const ModelFile& file : row->files) {
      fs::path final_path = model_file_path(data_dir_, *row, file);
      fs::remove(final_path, ec);
      fs::remove(partial_file_path(final_path), ec);
    }
    // Without recursion, fs::remove deletes the folder only when it is empty, so other files
    // placed there keep it alive. Speech models share one folder and have none of their own to
    // remove.
    if (row->role != ModelRole::speech) fs::remove(models_dir(data_dir_) / "llm" / row->id, ec);
    // Dropping the finished record also drops its error text, which the view would otherwise go on
    // showing for the removed model.
    if (auto it = downloads_.find(id); it != downloads_.end()) downloads_.erase(it);
  }
  // Taken only after mu_ is released, so the two locks are not nested. A role that had chosen this
  // model goes back to automatic choice.
  std::lock_guard lock(selection_mu_);
  Selection selection = read_selection(data_dir_);
  if (selection.writing == id) selection.writing.reset();
  if (selection.vision == id) selection.vision.reset();
  return write_selection(data_dir_, selection);
}

std::expected<void, std::string> ModelManager::select_local_model(
    ModelRole role, std::optional<std::string_view> id) {
  // Covers the read, the change and the write together; otherwise two calls for different roles
  // could each write back the other's old value.
  std::lock_guard lock(selection_mu_);
  Selection selection = read_selection(data_dir_);
  if (id) {
    const CatalogModel* row = find_catalog_model(*id, options_.rows);
    if (row == nullptr || row->role != role)
      return std::unexpected("That model does not fit this task.");
    if (!is_model_installed(data_dir_, *row)) return std::unexpected("Download the model first.");
  }
  // Checked after the id, so an unknown or not installed speech id gets its more specific message
  // first. Past this point the role is taken as writing or vision.
  if (role == ModelRole::speech)
    return std::unexpected("The speech model is chosen automatically.");
  std::optional<std::string> chosen = id ? std::optional<std::string>(*id) : std::nullopt;
  (role == ModelRole::writing ? selection.writing : selection.vision) = std::move(chosen);
  return write_selection(data_dir_, selection);
}

std::expected<void, std::string> ModelManager::start_model_download(std::string_view id) {
  const CatalogModel* row = find_catalog_model(id, options_.rows);
  if (row == nullptr) return std::unexpected("Unknown model.");
  std::shared_ptr<DownloadProgress> stopping;
  {
    std::lock_guard lock(mu_);
    if (auto running = running_entry(id)) {
      // A live download without a cancel request already does what was asked. A cancelled one is
      // kept for the wait below, which runs without mu_ so that the view and other calls are not
      // blocked.
      if (!running->cancel_requested.load()) return {};
      stopping = std::move(running);
    }
  }
  // A cancelled download is still ending: wait for it rather than answer
  // success while starting nothing.
  if (stopping && !stopping->wait_finished(options_.cancel_wait))
    return std::unexpected("The download is still stopping. Try again in a moment.");
  // Checked after the wait, because the download that was ending may have completed the files in
  // the meantime.
  if (is_model_installed(data_dir_, *row)) return {};

  std::uint64_t total = row->size_bytes();
  // The cap keeps the unsigned subtraction from wrapping when partial files exceed the catalogue
  // size.
  std::uint64_t missing = total - std::min(total, partial_bytes(data_dir_, *row));
  // With 5 GB in total and 2 GB in partial files, 3 GB are missing and 3 × 1.05 + 2 = 5.15 GB must
  // be free. When the free space is unknown the check is skipped and the download goes ahead.
  if (std::optional<double> free = free_bytes();
      free && *free < kSpaceMargin * static_cast<double>(missing) + kSpaceReserve) {
    return std::unexpected(
        fmt::format("Not enough free disk space: {} needs about {:.1f} GB and {:.1f} GB is free.",
                    row->name, static_cast<double>(missing) / 1e9, *free / 1e9));
  }

  auto progress = std::make_shared<DownloadProgress>(total);
  std::lock_guard lock(mu_);
  // A start that raced this one may have registered meanwhile.
  if (running_entry(id)) return {};
  // Replaces the finished record of an earlier attempt, and its error with it. Registering and
  // launching under one lock means another start sees this download as running.
  downloads_.insert_or_assign(std::string(id), progress);
  launch(*row, std::move(progress));
  return {};
}

void ModelManager::launch(const CatalogModel& row, std::shared_ptr<DownloadProgress> progress) {
  // Finished threads are collected here, so tasks_ does not grow with each download. The join must
  // come before the erase, since a joinable thread may not be destroyed.
  std::erase_if(tasks_, [](Task& task) {
    if (!task.progress->finished()) return false;
    task.thread.join();  // its last step is done; the join is immediate
    return true;
  });
  // The folder, hub and limits are copied into the thread, but the row is held by reference, so
  // the catalogue rows behind options_.rows must outlive every download.
  tasks_.push_back(Task{progress, std::thread([data_dir = data_dir_, &row, hub = options_.hub,
                                               limits = options_.limits, progress] {
                          download_model_file(data_dir, row, hub, *progress, limits);
                        })});
}

void ModelManager::cancel_model_download(std::string_view id) {
  // Only sets the flag and returns without waiting. The record stays, so a following start can
  // find it and wait for its end.
  std::lock_guard lock(mu_);
  if (auto it = downloads_.find(id); it != downloads_.end())
    it->second->cancel_requested.store(true);
}

std::vector<std::string> ModelManager::auto_download_recommended_models(
    std::optional<std::uint64_t> memory_cap_gb) {
  auto log = util::get_logger(kLogTarget);
  const std::uint64_t computer = memory_gb(system_);
  // The cap can only lower the figure: 64 GB with a cap of 16 gives 16, 8 GB with the same cap
  // stays 8, and no cap leaves the computer's memory.
  const std::uint64_t memory = std::min(computer, memory_cap_gb.value_or(computer));
  std::vector<std::string> started_ids;
  for (ModelRole role : {ModelRole::writing, ModelRole::vision}) {
    const CatalogModel* row = recommended_model(role, memory, options_.rows);
    if (row == nullptr || is_model_installed(data_dir_, *row)) continue;
    if (auto started = start_model_download(row->id)) {
      log->info("downloading the best {} model for this computer: {}", role_log_name(role),
                row->name);
      started_ids.emplace_back(row->id);
    } else {
      log->warn("could not download {}: {}", row->name, started.error());
    }
  }
  return started_ids;
}

void ModelManager::follow_start_up_choice(const std::function<StartUpChoice()>& read_choice) {
  // Locked before the choice is read, so an older choice cannot be applied after a newer one. The
  // mutex is not recursive, so read_choice must not call back into this method.
  std::lock_guard hold(start_up_mu_);
  const StartUpChoice choice = read_choice();
  auto log = util::get_logger(kLogTarget);
  // Before the first call the optional is empty and differs from every mode, so the first choice
  // counts as new.
  const bool new_choice = start_up_logged_ != choice.mode;
  start_up_logged_ = choice.mode;
  if (choice.mode == ChosenMode::local_models) {
    // An empty list also counts as done: if nothing was started, further local choices do not try
    // again until a cloud choice resets it.
    if (!start_up_ids_) start_up_ids_ = auto_download_recommended_models(choice.memory_cap_gb);
    return;
  }
  // Downloads started earlier go on, and their ids are kept, so a later cloud choice still stops
  // them.
  if (choice.mode == ChosenMode::none) {
    if (new_choice) log->info("model downloads wait until an AI mode is chosen");
    return;
  }
  if (!start_up_ids_ || start_up_ids_->empty()) {
    if (new_choice) log->info("no models are downloaded at start: the chosen AI mode is cloud");
    start_up_ids_.reset();
    return;
  }
  stop_start_up_downloads(*start_up_ids_);
  start_up_ids_.reset();
  log->info("stopped the start-up downloads: the chosen AI mode is cloud");
}

// All flags are set before the first wait, so the downloads wind down together. Waits then run one
// after another without mu_; with the default limit two downloads take at most about 20 seconds.
void ModelManager::stop_start_up_downloads(const std::vector<std::string>& ids) {
  std::vector<std::shared_ptr<DownloadProgress>> entries;
  {
    std::lock_guard lock(mu_);
    for (const std::string& id : ids) {
      if (auto it = downloads_.find(id); it != downloads_.end()) {
        it->second->cancel_requested.store(true);
        entries.push_back(it->second);
      }
    }
  }
  for (const auto& entry : entries) (void)entry->wait_finished(options_.cancel_wait);
  // A download still ending keeps its entry, so no second one starts on its files.
  std::lock_guard lock(mu_);
  for (const auto& entry : entries) {
    // The record itself is compared, not the id, so a newer download registered for the same model
    // during the wait is kept.
    std::erase_if(downloads_,
                  [&](const auto& item) { return item.second == entry && entry->finished(); });
  }
}

}  // namespace quillory::models
