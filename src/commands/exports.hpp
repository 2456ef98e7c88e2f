// The commands that take a finished article out of the program: a PDF, its
// pictures as numbered files, Markdown with front matter and its pictures
// for a static site (all three into places the user picks), and HTML text.
//
// Every failure of loading the article comes before any dialog; a
// cancelled dialog answers none and writes nothing. Files are written
// whole, replacing what is there; folders are made with their parents; a
// failed write ends the export and leaves the files already written.
// Pictures are read only through exports::read_job_picture, so no file
// outside the job folder ever reaches an export. Job ids that are not
// UUIDs are answered as jobs without an article before any path is
// formed. Nothing here writes to the database. Blocking; any command
// thread but the main one (dialogs wait for it).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "error.hpp"
#include "export/article_files.hpp"
#include "util/json_codec.hpp"

namespace quillory::commands {

// The export names, shared with the console program's exports.
using exports::ascii_export_name;
using exports::markdown_export_name;
using exports::pdf_export_name;

// The setting that remembers the Markdown layout last chosen (its name as
// a JSON text).
inline constexpr std::string_view kMarkdownLayoutKey = "markdown_layout";

// A saved PDF: where it went, and what the user should know about it.
struct PdfExport {
  std::string path;
  std::vector<std::string> warnings;  // such as characters that could not be printed
  bool operator==(const PdfExport&) const = default;
};

// The saved PDF, or none when the dialog was cancelled. Errors: the
// article loaders' (not_found "This video has no article yet.", not_found
// "The article file is missing. Generate the article again.", internal
// with the reader's text); internal with the PDF writer's or the file
// system's text.
std::expected<std::optional<PdfExport>, AppError> export_pdf(const app::AppHandle& app,
                                                             const app::AppState& state,
                                                             std::string_view job_id);

// The new picture folder "{name}-images" in the chosen folder, holding
// the pictures as exports::save_pictures names them. invalid_input "This
// article has no pictures to save." before the dialog; otherwise as
// export_pdf.
std::expected<std::optional<std::string>, AppError> export_images(const app::AppHandle& app,
                                                                  const app::AppState& state,
                                                                  std::string_view job_id);

// The chosen folder, now holding the Markdown file and its pictures in the
// layout named by `layout` (exports::markdown_layout_name), which is then
// remembered; without one, the layout last chosen (plain at first).
// invalid_input "unknown Markdown layout \"…\"" before anything else;
// otherwise errors as export_pdf.
std::expected<std::optional<std::string>, AppError> export_markdown_files(
    const app::AppHandle& app, const app::AppState& state, std::string_view job_id,
    const std::optional<std::string>& layout = std::nullopt);

// The article as HTML in its article element (marked with its language
// and, right to left, its direction), level-1 heading kept; pictures
// named as export_images saves them, or embedded as data addresses.
// Needs no "article.json" (the names then start "article").
std::expected<std::string, AppError> export_article_html(const app::AppState& state,
                                                         std::string_view job_id,
                                                         bool embed_images);

}  // namespace quillory::commands

namespace quillory::util::json {

template <>
struct Record<commands::PdfExport> {
  static constexpr auto where = std::source_location::current();
  using T = commands::PdfExport;
  static constexpr std::string_view name = "PdfExport";
  static constexpr auto fields = std::tuple{
      field("path", &T::path, " Where the PDF was saved."),
      field("warnings", &T::warnings,
            " Sentences to show beside the saved path, such as characters that could not be "
            "printed."),
  };
};

}  // namespace quillory::util::json
