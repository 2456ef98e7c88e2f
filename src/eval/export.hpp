// The "export" mode: a stored job folder's article leaves as the window's
// exports leave it, through the same code (exports::save_markdown_files,
// article_html, save_pictures, the PDF writer and write_social_post).
// Every format but the social post needs no database and makes no model
// call: "article.json" is required, "frames.json" optional, as for the
// "pdf" mode. Runs on the calling thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "eval/command_line.hpp"
#include "eval/program_end.hpp"
#include "eval/run.hpp"
#include "export/article_files.hpp"

namespace quillory::eval {

// What an export wrote: the lines the program prints on success
// ("MARKDOWN=<file>", "HTML=<file>", "PICTURES=<folder>", "PDF=<file>"
// with its "PDF_WARNING=<text>" lines), or the error's text (printed as
// "export failed: <text>"). `moment` dates the Markdown front matter. Not
// for the social post (an error), which needs run_social_export.
std::expected<std::vector<std::string>, std::string> run_export(const ExportArgs& args,
                                                                const exports::LocalMoment& moment);

// The social post, written with the job's own AI setup: so the project
// folder must be a job's folder in a data folder ("<data>/projects/<job
// id>"), whose set-up `keep` receives. "SOCIAL=<file>" on success; else the
// set-up's stop or the post's error sentence.
std::expected<std::vector<std::string>, std::string> run_social_export(const ExportArgs& args,
                                                                       EvalSeams seams,
                                                                       ProgramEnd& keep);

}  // namespace quillory::eval
