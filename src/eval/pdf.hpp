// The "pdf" mode: a stored job folder's article rendered to a PDF file with
// the desktop export's document builder and writer, without a database or
// any model call. "article.json" is required, "frames.json" optional (no
// frame records when missing or invalid). Pictures are read only through
// the export's job picture loader, so nothing outside the folder is read.
// The output is written (created or replaced, atomically) only after the
// rendering succeeded. Runs on the calling thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "eval/command_line.hpp"

namespace quillory::eval {

// The export's warnings for the user on success (the program prints each
// as "PDF_WARNING=<text>" after "PDF=<path>"); otherwise the error's text
// without a file name: the file system's reason, the article reader's
// message (for text that is not valid Unicode a sentence that says so, with
// its line and column) or the renderer's (the program prints "pdf failed:
// <text>").
std::expected<std::vector<std::string>, std::string> render_article_pdf(const PdfArgs& pdf);

}  // namespace quillory::eval
