// The "export" mode: a stored job folder's article leaves as the window's
// exports leave it, through the same code (exports::save_markdown_files,
// article_html, save_pictures and the PDF writer), without a database or
// any model call. "article.json" is required, "frames.json" optional, as
// for the "pdf" mode. Runs on the calling thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "eval/command_line.hpp"
#include "export/article_files.hpp"

namespace quillory::eval {

// What an export wrote: the lines the program prints on success
// ("MARKDOWN=<file>", "HTML=<file>", "PICTURES=<folder>", "PDF=<file>"
// with its "PDF_WARNING=<text>" lines), or the error's text (printed as
// "export failed: <text>"). `moment` dates the Markdown front matter.
std::expected<std::vector<std::string>, std::string> run_export(const ExportArgs& args,
                                                                const exports::LocalMoment& moment);

}  // namespace quillory::eval
