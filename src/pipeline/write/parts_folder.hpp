// The folder "article_parts" of a job: the thorough write stage keeps each
// outline section's result of each of its passes there, one file per
// section and pass, so that a later run takes over what an earlier one
// finished.
//
// Files: "{id}.json" (drafted), "{id}.reviewed.json", "{id}.audited.json"
// and "{id}.cohered.json", {id} being the outline section's id. Each holds
// one ArticleSection as pretty JSON (two-space indent, no final line break),
// replaced whole. Paths are made only from the outline section's id, never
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
// when it reads and parse_article_section accepts it (one section, only
// white space after it). None for a missing, unreadable or unparsable file,
// and for an id that cannot name a file; never a message.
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

}  // namespace quillory::pipeline
