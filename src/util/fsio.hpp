// File helpers every module shares: whole-file atomic writes, whole-file
// reads, and the checks that keep paths and ids taken from data inside the
// folder they belong to.
//
// write_file_atomic leaves either the old file or the complete new one, even
// across a crash: readers never see a half-written file. resolve_inside is
// the one place that turns a relative path found in data (frame paths,
// picture sources, section ids) into a path on disk. All functions are safe
// to call from any thread; none throws.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quillory::util {

// Writes `bytes` to a new temporary file in the folder of `path`, flushes it
// to disk, renames it over `path` and flushes the folder. On failure the
// error is kind internal, `cannot write "<path>" (<step>): <reason>`, the
// temporary file is gone and the target is unchanged, except when only the
// final folder flush failed, after the new file is already in place.
// `mode`, when given, is set exactly on the new file before the rename (so
// a program replaced this way is never seen without its execute bits);
// without it the file gets 0666 less the umask.
// Requires: the folder of `path` exists.
std::expected<void, AppError> write_file_atomic(
    const std::filesystem::path& path, std::string_view bytes,
    std::optional<std::filesystem::perms> mode = std::nullopt);

// The whole file. A missing file is kind not_found, `no file "<path>"`; any
// other failure is kind internal, `cannot read "<path>": <reason>`.
std::expected<std::string, AppError> read_file_bytes(const std::filesystem::path& path);

// `folder` joined with `relative` when `relative` is a plain relative path:
// components separated by "/", none empty, "." or "..", no NUL byte, not
// empty and not starting at the root. The deepest component that exists on
// disk must, with every symbolic link resolved, still lie inside the real
// path of `folder` (a link inside that points inside is fine).
// Refusals are kind invalid_input: `"<relative>" is not a relative path of
// plain names` or `"<relative>" leads outside its folder` (the latter also
// for a link whose target does not exist). A file-system error while
// resolving is kind internal. The returned path is the lexical join, not the
// resolved one. Touches nothing.
std::expected<std::filesystem::path, AppError> resolve_inside(const std::filesystem::path& folder,
                                                              std::string_view relative);

// `path` as an absolute, lexically normal path in text ("j1/./v.mp4" from
// the folder /data gives "/data/j1/v.mp4"), for handing paths to programs.
// A relative path whose current folder cannot be read (it was removed) is
// kind internal, `cannot make "<path>" absolute: <reason>`; never a
// relative path. Touches nothing.
std::expected<std::string, AppError> absolute_text(const std::filesystem::path& path);

// The system's sentence for an errno value ("No such file or directory").
std::string errno_text(int err);

inline constexpr std::size_t kMaxSafeIdLength = 128;

// True for a non-empty id of at most `max_length` characters from
// [A-Za-z0-9_-], the only ids allowed to become file names.
bool is_safe_id(std::string_view id, std::size_t max_length = kMaxSafeIdLength);

}  // namespace quillory::util
