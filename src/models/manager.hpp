// The model manager: the view of the catalogue models for the models page,
// the choice of model per role, removal, and the control of downloads
// (start, cancel, and the start-up downloads of the recommended models).
//
// One manager per process, shared by command handlers, the start-up routine
// and the download threads it starts. Every public operation may be called
// from any thread. The `downloads` map (model id → the last download started
// for it) is guarded by one lock, which the view holds while it builds the
// whole list; other operations hold it only briefly. Changes to
// "selection.json" are serialised by a second lock. Neither lock is held
// across a network wait. Each download runs on a thread of its own; the
// destructor asks running downloads to stop and waits for them (the program
// itself ends without destroying the manager, so downloads end with it).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "models/catalog.hpp"
#include "models/download.hpp"
#include "models/files.hpp"
#include "models/view.hpp"

namespace quillory::platform {
class DiskList;
class SystemInfo;
}  // namespace quillory::platform

namespace quillory::models {

struct ModelManagerOptions {
  std::string hub{kModelHub};                      // base address files are fetched from
  std::span<const CatalogModel> rows = catalog();  // the models offered
  DownloadLimits limits;                           // connect and silence limits of downloads
  std::chrono::milliseconds cancel_wait{10'000};   // wait for a cancelled download to end
};

class ModelManager {
 public:
  // Touches no file. `system` and `disks` outlive the manager.
  ModelManager(std::filesystem::path data_dir, const platform::SystemInfo& system,
               const platform::DiskList& disks, ModelManagerOptions options = {});
  ~ModelManager();
  ModelManager(const ModelManager&) = delete;
  ModelManager& operator=(const ModelManager&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }

  // The models page's view. Never fails.
  LocalModels local_models_view();

  // "Unknown model.", "Stop the download first.", or the file system's text
  // when "selection.json" cannot be written (the files are gone by then).
  std::expected<void, std::string> delete_local_model(std::string_view id);

  // Chooses the model for a role, or automatic choice without an id.
  // "That model does not fit this task.", "Download the model first.", "The
  // speech model is chosen automatically.", or the file system's text.
  std::expected<void, std::string> select_local_model(ModelRole role,
                                                      std::optional<std::string_view> id);

  // Starts or resumes a download in the background. Success means a download
  // now runs, already ran, or is not needed. "Unknown model.", the free-space
  // sentence, or — when a cancelled download does not end in time —
  // "The download is still stopping. Try again in a moment."
  std::expected<void, std::string> start_model_download(std::string_view id);

  // Asks the model's download to stop; nothing when there is none.
  void cancel_model_download(std::string_view id);

  // Once at start-up: starts the recommended writing and vision models'
  // downloads when they are missing; reports only through the log.
  void auto_download_recommended_models();

  // The record of the last download started for `id`, if any.
  std::shared_ptr<const DownloadProgress> download_of(std::string_view id) const;

 private:
  struct Task {
    std::shared_ptr<DownloadProgress> progress;
    std::thread thread;
  };

  // Requires: mu_ held.
  std::shared_ptr<DownloadProgress> running_entry(std::string_view id) const;
  // Free bytes of the data folder's disk; none when no disk holds it.
  std::optional<double> free_bytes() const;
  ModelView view_of(const CatalogModel& row, std::uint64_t memory,
                    const std::optional<ModelFiles>& writing,
                    const std::optional<ModelFiles>& vision) const;
  // Requires: mu_ held.
  void launch(const CatalogModel& row, std::shared_ptr<DownloadProgress> progress);

  const std::filesystem::path data_dir_;
  const platform::SystemInfo& system_;
  const platform::DiskList& disks_;
  const ModelManagerOptions options_;

  std::mutex selection_mu_;  // serialises read-change-write of "selection.json"

  mutable std::mutex mu_;  // guards the members below
  std::map<std::string, std::shared_ptr<DownloadProgress>, std::less<>> downloads_;
  std::vector<Task> tasks_;  // threads of downloads started; finished ones are joined later
};

}  // namespace quillory::models
