// The file dialogs a command may open for the calling window: open one
// file, save one file, pick a folder.
//
// The desktop build implements them with GTK on the main thread and blocks
// the calling command thread while the dialog is open, so they must never
// be called from the main thread itself. Tests use scripted versions. Each
// answers a path, or none when the user cancels. A save or folder dialog
// opens in `start_folder`; an empty one leaves the choice to the dialog.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::platform {

// A named group of file name extensions ("Video": mp4, mov, …), without dots;
// a file matches when its extension equals one of them without regard to case.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::filesystem::path> open_file(const FileFilter& filter) = 0;
  virtual std::optional<std::filesystem::path> save_file(
      std::string_view suggested_name, std::span<const FileFilter> filters,
      const std::filesystem::path& start_folder) = 0;
  virtual std::optional<std::filesystem::path> pick_folder(
      const std::filesystem::path& start_folder) = 0;
};

}  // namespace quillory::platform
