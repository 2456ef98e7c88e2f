/*
 * Remembers one folder per export kind and checks on each request that it still exists before
 * falling back to a user folder.
 */
#include "app/export_folders.hpp"

#include <system_error>

#include "platform/user_folders.hpp"

namespace quillory::app {

namespace fs = std::filesystem;

fs::path ExportFolders::start_for(ExportKind kind) const {
  fs::path last;
  {
    std::lock_guard lock(mu_);
    if (auto it = last_.find(kind); it != last_.end()) last = it->second;
  }
  // The disk is examined after the lock is released, and an error counts as no folder instead of
  // throwing.
  std::error_code ec;
  if (!last.empty() && fs::is_directory(last, ec)) return last;
  const auto user =
      kind == ExportKind::images ? platform::UserFolder::pictures : platform::UserFolder::documents;
  return platform::user_folder(user, env_).value_or(fs::path());
}

void ExportFolders::chosen(ExportKind kind, const fs::path& folder) {
  std::lock_guard lock(mu_);
  last_[kind] = folder;
}

}  // namespace quillory::app
