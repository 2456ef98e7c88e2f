// The folder "article_parts" of a job: the thorough write stage keeps each
// outline section's result of each of its passes there, one file per
// section and pass, so that a later run takes over what an earlier one
// finished.
//
// Files: "{id}.json" (drafted), "{id}.reviewed.json", "{id}.audited.json"
// and "{id}.cohered.json", {id} being the outline section's id. Each holds
// one ArticleSection as pretty JSON (two-space indent, no final line break),
// replaced whole. A stored file stands for its outline section only while
// its id and range are the section's: a new outline reuses the ids "s1",
// "s2" … for other stretches of the video. Paths are made only from the outline section's id, never
// from an id read out of a stored file, and only through is_safe_id and
// resolve_inside, so nothing a job folder holds can lead a write outside
// the folder. Any thread; each call touches one file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kPartsFolder = "article_parts";

// Which pass a section file holds the result of.
enum class PartPass { drafted, reviewed, audited, cohered };

// The job folder joined with "article_parts".
std::filesystem::path parts_folder(const std::filesystem::path& job_dir);

// "{id}.json", "{id}.reviewed.json", "{id}.audited.json", "{id}.cohered.json".
std::string part_file_name(std::string_view id, PartPass pass);

// The file of the section and pass inside the folder. invalid_input when the
// id could not be a file name (util::is_safe_id) or the name leads outside
// the folder (util::resolve_inside, with its text). Touches nothing.
std::expected<std::filesystem::path, AppError> part_path(const std::filesystem::path& folder,
                                                         std::string_view id, PartPass pass);

// The stored result of the pass for the outline section: the file counts
// when it reads, parse_article_section accepts it (one section, only white
// space after it) and its id, start_ms and end_ms equal the outline
// section's. None for any other file, a missing one, and an id that cannot
// name a file; never a message.
std::optional<writing::ArticleSection> read_part(const std::filesystem::path& folder,
                                                 const writing::OutlineSection& section,
                                                 PartPass pass);

// Stores `written` as the pass's file of the outline section, replacing any
// earlier one. Errors: part_path's, or the atomic write's (kind internal with
// the file system's reason); an earlier file then stays. Requires: the
// folder exists.
std::expected<void, AppError> write_part(const std::filesystem::path& folder,
                                         const writing::OutlineSection& section, PartPass pass,
                                         const writing::ArticleSection& written);

// Removes the pass's file of the outline section; a missing file is fine.
// Errors: part_path's, or internal `cannot remove "<path>": <reason>`.
std::expected<void, AppError> remove_part(const std::filesystem::path& folder,
                                          const writing::OutlineSection& section, PartPass pass);

// Removes the reviewed, audited and cohered files of the outline section,
// so that no later pass takes an older text over a new draft. A missing
// file is fine. Errors: part_path's, or internal `cannot remove "<path>":
// <reason>`; the files before the failed one are gone.
std::expected<void, AppError> remove_later_parts(const std::filesystem::path& folder,
                                                 const writing::OutlineSection& section);

}  // namespace quillory::pipeline
