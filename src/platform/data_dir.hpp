// The per-user data folder: "$XDG_DATA_HOME/<identifier>", or
// "$HOME/.local/share/<identifier>" when XDG_DATA_HOME is unset, empty or
// relative (the XDG rule: a relative value is ignored). Only resolves the
// path: the folder is neither created nor looked at. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quillory::platform {

// The value of one environment variable; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// Kind internal "could not find the data folder: HOME is not set" (or "is
// not an absolute path") when neither variable gives an absolute folder.
std::expected<std::filesystem::path, AppError> user_data_dir(std::string_view identifier,
                                                             const EnvLookup& env = process_env);

// `path` as its user knows it, for sentences that name it: "~" in place of
// the home folder ($HOME, absolute) it lies in, else the path itself.
std::string display_path(const std::filesystem::path& path, const EnvLookup& env = process_env);

}  // namespace quillory::platform
