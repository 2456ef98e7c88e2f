// Where each export's file dialog opens: the folder last chosen for that
// export while the program runs, when it still is a folder; else the
// user's Documents folder (Pictures for the pictures), as the XDG user
// folders name it; else the home folder; else empty, the dialog's own
// choice. Nothing is stored on disk.
//
// One instance lives in the AppState for the life of the process; the
// export commands use it from any thread, one lock guarding the folders.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/data_dir.hpp"

namespace quillory::app {

enum class ExportKind { pdf, images, markdown };

class ExportFolders {
 public:
  explicit ExportFolders(platform::EnvLookup env = platform::process_env) : env_(std::move(env)) {}

  std::filesystem::path start_for(ExportKind kind) const;
  // The folder the user chose in that export's dialog (for a saved file,
  // the folder that holds it).
  void chosen(ExportKind kind, const std::filesystem::path& folder);

 private:
  const platform::EnvLookup env_;
  mutable std::mutex mu_;  // guards the member below
  std::map<ExportKind, std::filesystem::path> last_;
};

}  // namespace quillory::app
