// The model manager: the view of the catalogue models for the models page,
// the choice of model per role, removal, and the control of downloads
// (start, cancel, and the start-up downloads of the recommended models,
// which follow the AI mode the user chose).
//
// One manager per process, shared by command handlers, the start-up routine
// and the download threads it starts. Every public operation may be called
// from any thread. The `downloads` map (model id → the last download started
// for it) is guarded by one lock, which the view holds while it builds the
// whole list; other operations hold it only briefly. Changes to
// "selection.json" are serialised by a second lock, the start-up downloads'
// choices by a third, held while one is read and followed (it may wait for
// downloads to stop). Neither of the first two is held across a network
// wait. Each download runs on a thread of its own; the
// destructor asks running downloads to stop and waits for them (the program
// itself ends without destroying the manager, so downloads end with it).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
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

// What the start-up downloads follow: nothing chosen yet, an AI mode that
// runs models on this computer (local, hybrid), or the cloud; and the most
// memory the chosen model size allows a model, if one was chosen.
enum class ChosenMode { none, local_models, cloud };
struct StartUpChoice {
  ChosenMode mode = ChosenMode::none;
  std::optional<std::uint64_t> memory_cap_gb;  // GiB; none: this computer's memory alone
};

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

  // The models page's view; with a chosen size its writing and vision picks
  // are the ones marked recommended. Never fails.
  LocalModels local_models_view(std::optional<ModelSize> chosen_size = std::nullopt);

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

  // Starts the downloads of the recommended writing and vision models for
  // the smaller of this computer's memory and `memory_cap_gb` when they are
  // missing; reports only through the log. The ids of those it started.
  std::vector<std::string> auto_download_recommended_models(
      std::optional<std::uint64_t> memory_cap_gb = std::nullopt);

  // The start-up downloads follow the user's choice, which `read_choice`
  // gives; called at start and after every change of what it reads, one
  // call at a time. none: nothing starts ("model downloads wait until an
  // AI mode is chosen", once). local_models: the recommended models start
  // (once, until a stop). cloud: the downloads started so are stopped and,
  // once ended (within cancel_wait), forgotten with their error texts;
  // with none started, "no models are downloaded at start: the chosen AI
  // mode is cloud" once. Log target "quillory_lib::models::manager".
  void follow_start_up_choice(const std::function<StartUpChoice()>& read_choice);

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
  ModelView view_of(const CatalogModel& row, std::uint64_t memory, bool recommended,
                    const std::optional<ModelFiles>& writing,
                    const std::optional<ModelFiles>& vision) const;
  // Requires: mu_ held.
  void launch(const CatalogModel& row, std::shared_ptr<DownloadProgress> progress);
  // Asks the downloads of `ids` to stop, waits up to cancel_wait for each,
  // and forgets those that ended. Requires: mu_ not held.
  void stop_start_up_downloads(const std::vector<std::string>& ids);

  const std::filesystem::path data_dir_;
  const platform::SystemInfo& system_;
  const platform::DiskList& disks_;
  const ModelManagerOptions options_;

  std::mutex selection_mu_;  // serialises read-change-write of "selection.json"

  std::mutex start_up_mu_;  // guards the members below; held while a choice is followed
  std::optional<std::vector<std::string>> start_up_ids_;  // downloads started for the choice
  std::optional<ChosenMode> start_up_logged_;             // the last choice logged

  mutable std::mutex mu_;  // guards the members below
  std::map<std::string, std::shared_ptr<DownloadProgress>, std::less<>> downloads_;
  std::vector<Task> tasks_;  // threads of downloads started; finished ones are joined later
};

}  // namespace quillory::models
