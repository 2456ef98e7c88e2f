/*
 * Looks a folder up in the user-dirs file and falls back to home. An absolute HOME is needed
 * before anything else, since the default config path and "$HOME/" values are built on it; a named
 * path counts only if it is a directory now.
 */
#include "platform/user_folders.hpp"

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_value(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty() || !fs::path(*value).is_absolute()) return std::nullopt;
  return fs::path(*value);
}

// The path a `KEY="value"` line gives for `key`, if it is one.
std::optional<fs::path> line_value(std::string_view line, std::string_view key,
                                   const fs::path& home) {
  if (!line.starts_with(key) || !line.substr(key.size()).starts_with("=\"")) return std::nullopt;
  std::string_view value = line.substr(key.size() + 2);
  const std::size_t end = value.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  value = value.substr(0, end);
  // The slash is cut off too, because joining a path that starts with one would discard home: with
  // home /home/u, "$HOME/Pics" becomes /home/u/Pics.
  if (value.starts_with("$HOME/")) return home / std::string(value.substr(6));
  if (value.starts_with('/')) return fs::path(std::string(value));
  return std::nullopt;
}

std::optional<fs::path> named_folder(UserFolder kind, const EnvLookup& env, const fs::path& home) {
  const fs::path config = absolute_value(env, "XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream file(config / "user-dirs.dirs");
  const std::string_view key =
      kind == UserFolder::documents ? "XDG_DOCUMENTS_DIR" : "XDG_PICTURES_DIR";
  std::optional<fs::path> found;
  // The last usable line for the key wins; a malformed one after it changes nothing, and a file
  // that did not open gives no lines.
  for (std::string line; std::getline(file, line);) {
    if (auto value = line_value(line, key, home)) found = std::move(value);
  }
  return found;
}

}  // namespace

std::optional<fs::path> user_folder(UserFolder kind, const EnvLookup& env) {
  const std::optional<fs::path> home = absolute_value(env, "HOME");
  if (!home) return std::nullopt;
  std::error_code ec;
  // With ec, a failed check counts as no directory instead of throwing.
  if (auto named = named_folder(kind, env, *home); named && fs::is_directory(*named, ec))
    return named;
  return home;
}

}  // namespace quillory::platform
