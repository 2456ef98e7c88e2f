// The file dialogs of one window through GTK: open one file with one
// filter, save one file with its filters and a proposed name (an existing
// file must be confirmed), pick a folder; the last two open in the folder
// they are given. Each opens modal over the window
// on the main loop while the calling command thread waits; cancelling,
// closing the dialog or the window, answers none. A filter matches its
// extensions in any letter case. Called on the main thread itself a dialog
// answers none instead of waiting forever. The dialogs switch their parts
// without animations, so a typed path reaches the location entry whole.
//
// Built on the main thread; the window may close at any time.
#pragma once

#include <memory>

#include "platform/dialogs.hpp"

typedef struct _GtkWindow GtkWindow;

namespace quillory::shell {

class FileDialogs final : public platform::Dialogs {
 public:
  // Requires: main thread; `parent` a live window.
  explicit FileDialogs(GtkWindow* parent);
  ~FileDialogs() override;
  FileDialogs(const FileDialogs&) = delete;
  FileDialogs& operator=(const FileDialogs&) = delete;

  std::optional<std::filesystem::path> open_file(const platform::FileFilter& filter) override;
  std::optional<std::filesystem::path> save_file(
      std::string_view suggested_name, std::span<const platform::FileFilter> filters,
      const std::filesystem::path& start_folder) override;
  std::optional<std::filesystem::path> pick_folder(
      const std::filesystem::path& start_folder) override;

 private:
  struct Request;
  struct Parent;
  std::optional<std::filesystem::path> run(Request request);

  // A weak reference to the window: the object may go on a command thread.
  std::shared_ptr<Parent> parent_;
};

// "*.[mM][pP]4": the name pattern of one extension in any letter case.
std::string any_case_pattern(std::string_view extension);

}  // namespace quillory::shell
