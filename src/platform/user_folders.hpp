// The user's own folders as the XDG user folders name them: the
// XDG_DOCUMENTS_DIR and XDG_PICTURES_DIR lines of
// "$XDG_CONFIG_HOME/user-dirs.dirs" ("$HOME/.config/user-dirs.dirs" when
// XDG_CONFIG_HOME is unset, empty or relative). A value is a quoted
// absolute path or one that begins "$HOME/"; a line of any other form is
// passed over. Reads the file on each call; any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/data_dir.hpp"

namespace quillory::platform {

enum class UserFolder { documents, pictures };

// The folder of that kind when it is named and is a folder; else the home
// folder ($HOME, absolute); none without one.
std::optional<std::filesystem::path> user_folder(UserFolder kind,
                                                 const EnvLookup& env = process_env);

}  // namespace quillory::platform
