// Serves files of the disk to the local file protocol ("asset" in the
// policy), limited to the scope of the configuration: the data folder's
// "projects" folder, where the job folders and their pictures live.
// GTK-free; any thread. Reads the file it serves and nothing else.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/context/response.hpp"

namespace quillory::shell {

// `request_path` is the path part of the address, percent-encoded, naming
// an absolute path. It is decoded, made canonical with every symbolic link
// resolved, and served only when it lies below the canonical
// `<data_dir>/projects`, compared by whole components (never as text).
// 200 with the file and its type; 403 for anything outside the scope, a
// relative path or a NUL byte; 404 for a path inside that is no file;
// 500 when a file inside cannot be read. Requires: data_dir absolute.
Response serve_asset_request(std::string_view request_path, const std::filesystem::path& data_dir);

}  // namespace quillory::shell
