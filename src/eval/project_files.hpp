// Reading the files of a stored job folder for the console modes, whose
// messages give the file system's reason without the full path: the
// modes run on one folder the user named, so the path adds only noise.
// Pure apart from reading files; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quillory::eval {

// The reason of an error of the shared file helpers about `path` (which
// quote the path, then ": " and the reason): "No such file or directory"
// for a missing file, the text after the path otherwise; an error of
// another form whole.
std::string file_error_reason(const AppError& error, const std::filesystem::path& path);

// The whole file `name` of the folder; on failure "<name>: <reason>".
std::expected<std::string, std::string> read_project_file(const std::filesystem::path& project,
                                                          std::string_view name);

}  // namespace quillory::eval
