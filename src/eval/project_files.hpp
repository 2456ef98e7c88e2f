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
#include "export/article_files.hpp"

namespace quillory::eval {

// The reason of an error of the shared file helpers about `path` (which
// quote the path, then ": " and the reason): "No such file or directory"
// for a missing file, the text after the path otherwise; an error of
// another form whole.
std::string file_error_reason(const AppError& error, const std::filesystem::path& path);

// The whole file `name` of the folder; on failure "<name>: <reason>".
std::expected<std::string, std::string> read_project_file(const std::filesystem::path& project,
                                                          std::string_view name);

// The article of a project folder as the exports read it: the document
// built from "article.json" and "frames.json" (no frame records when that
// is missing or invalid). Otherwise the file system's reason, or the
// article reader's message (for text that is not valid Unicode a
// sentence that says so, with its line and column).
std::expected<exports::ArticleForExport, std::string> project_article(
    const std::filesystem::path& project);

}  // namespace quillory::eval
