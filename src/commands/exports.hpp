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
#include "util/json_codec.hpp"

namespace quillory::commands {

// The export names the file exports build their file and folder names
// from; "article" when the slug gives nothing.
// The PDF: the slug as stored.
std::string pdf_export_name(std::string_view slug);
// Picture files: the slug's ASCII letters, digits and "-", in order.
std::string ascii_export_name(std::string_view slug);
// Markdown: the slug when it is one plain file-name component (no "/",
// "\", ":" or NUL, not "." or ".."), else ascii_export_name.
std::string markdown_export_name(std::string_view slug);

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
// "{name}-01.jpg" … in reading order. invalid_input "This article has no
// pictures to save." before the dialog; otherwise as export_pdf.
std::expected<std::optional<std::string>, AppError> export_images(const app::AppHandle& app,
                                                                  const app::AppState& state,
                                                                  std::string_view job_id);

// The chosen folder, now holding "{name}.md" and, when the article has
// pictures, "images/{name}/" with them. Errors as export_pdf.
std::expected<std::optional<std::string>, AppError> export_markdown_files(
    const app::AppHandle& app, const app::AppState& state, std::string_view job_id);

// The article as HTML in its article element (marked with its language
// and, right to left, its direction), level-1 heading kept; pictures
// addressed by their file name or embedded as data addresses. Needs no
// "article.json".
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
