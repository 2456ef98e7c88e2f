/*
 * Works out folder paths from environment values that come through an EnvLookup, purely as text.
 */
#include "platform/data_dir.hpp"

#include <cstdlib>

namespace quillory::platform {

namespace fs = std::filesystem;

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::expected<fs::path, AppError> user_data_dir(std::string_view identifier, const EnvLookup& env) {
  // An empty value is not an absolute path, so it falls through to HOME just as an unset one does.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / identifier;
  }
  auto home = env("HOME");
  if (!home || home->empty()) {
    return std::unexpected(AppError::internal("could not find the data folder: HOME is not set"));
  }
  if (!fs::path(*home).is_absolute()) {
    return std::unexpected(
        AppError::internal("could not find the data folder: HOME is not an absolute path"));
  }
  return fs::path(*home) / ".local" / "share" / identifier;
}

std::string display_path(const fs::path& path, const EnvLookup& env) {
  auto home = env("HOME");
  if (!home || !fs::path(*home).is_absolute()) return path.string();
  const fs::path inside =
      path.lexically_normal().lexically_relative(fs::path(*home).lexically_normal());
  // Whole components are compared: with the home "/home/u", "/home/u/a" becomes "~/a", while
  // "/home/user" gives "../user" and is returned unchanged.
  if (inside.empty() || *inside.begin() == "..") return path.string();
  return inside == "." ? "~" : "~/" + inside.string();
}

}  // namespace quillory::platform
