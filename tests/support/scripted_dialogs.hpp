// File dialogs for tests: each kind answers its scripted path (none stands
// for a cancelled dialog) and records what it was shown with.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.hpp"

namespace quillory::testing {

class ScriptedDialogs final : public platform::Dialogs {
 public:
  std::optional<std::filesystem::path> open_answer;
  std::optional<std::filesystem::path> save_answer;
  std::optional<std::filesystem::path> folder_answer;

  std::vector<platform::FileFilter> open_filters;  // one per open_file call
  std::vector<std::string> save_names;             // one per save_file call
  std::vector<std::vector<platform::FileFilter>> save_filters;
  int folder_calls = 0;
  std::vector<std::filesystem::path> starts;  // the start folder of each save and folder call

  int calls() const {
    return static_cast<int>(open_filters.size() + save_names.size()) + folder_calls;
  }

  std::optional<std::filesystem::path> open_file(const platform::FileFilter& filter) override {
    open_filters.push_back(filter);
    return open_answer;
  }
  std::optional<std::filesystem::path> save_file(
      std::string_view suggested_name, std::span<const platform::FileFilter> filters,
      const std::filesystem::path& start_folder) override {
    save_names.emplace_back(suggested_name);
    save_filters.emplace_back(filters.begin(), filters.end());
    starts.push_back(start_folder);
    return save_answer;
  }
  std::optional<std::filesystem::path> pick_folder(
      const std::filesystem::path& start_folder) override {
    ++folder_calls;
    starts.push_back(start_folder);
    return folder_answer;
  }
};

}  // namespace quillory::testing
