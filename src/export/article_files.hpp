// The files an article leaves the program as, shared by the window's export
// commands and the console program so both write the same thing: its
// pictures under one naming, Markdown files in the layout a static-site
// tool expects, and HTML whose picture sources are the saved pictures'
// names.
//
// One naming for every picture that leaves as a file: "{name}-01.jpg",
// "{name}-02.jpg", … in reading order (collect_article_images: each
// readable `src` once), the picture's own extension when it has one, the
// name from ascii_export_name. A picture that cannot be read is left out
// everywhere, so no link is dead. Files are written whole, replacing what
// is there; folders are made with their parents; a failed write ends the
// export and leaves the files already written. Pictures are read only
// through read_job_picture. Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "export/pictures.hpp"
#include "export/website_images.hpp"
#include "writing/article.hpp"

namespace quillory::exports {

// The export names the file exports build their file and folder names
// from; "article" when the slug gives nothing.
// The PDF: the slug as stored.
std::string pdf_export_name(std::string_view slug);
// Picture files and their folders: the slug's ASCII letters, digits and
// "-", in order.
std::string ascii_export_name(std::string_view slug);
// Markdown: the slug when it is one plain file-name component (no "/",
// "\", ":" or NUL, not "." or ".."), else ascii_export_name.
std::string markdown_export_name(std::string_view slug);

// What every file export reads of an article.
struct ArticleForExport {
  nlohmann::json document;  // the editor document
  std::string title;
  std::string language;  // the article's language code, such as "en" or "he"
  writing::Seo seo;
  std::filesystem::path job_dir;
};

// A readable picture and the file name it leaves under.
struct NamedPicture {
  ArticleImage picture;
  std::string file_name;
};
std::vector<NamedPicture> named_pictures(const ArticleForExport& article);

// `prefix` + the file name of each named picture's `src`; nothing for any
// other `src`. Touches no file.
ImageAddress named_picture_address(const std::vector<NamedPicture>& pictures, std::string prefix);

// "Save pictures": the new folder "{name}-images" inside `chosen`, holding
// the named pictures. invalid_input "This article has no pictures to
// save." when none can be read; internal with the file system's text.
std::expected<std::filesystem::path, AppError> save_pictures(const ArticleForExport& article,
                                                             const std::filesystem::path& chosen);

// Where the Markdown file and its pictures go inside the chosen folder,
// and how the file links them:
// - plain: "{md}.md" with "images/{name}/" beside it, relative links;
// - hugo_bundle: the page bundle "{md}/index.md" with its pictures beside
//   it, relative links; a text Hugo would take for a shortcode ("{{% x
//   %}}") in the form Hugo shows as it is;
// - hugo_multilingual: the same bundle as "{md}/index.{lang}.md", so a
//   multilingual Hugo site files the page under its language ("index.md"
//   without a language);
// - jekyll_post: the chosen folder is the site: "_posts/{date}-{md}.md",
//   pictures in "assets/images/{name}/", links through the site's base
//   URL (Liquid's relative_url; the rest of the text is raw, so nothing
//   in it runs as Liquid).
// {md} is markdown_export_name, {name} ascii_export_name, {date} the
// local day of the export's moment.
enum class MarkdownLayout { plain, hugo_bundle, hugo_multilingual, jekyll_post };
inline constexpr MarkdownLayout kDefaultMarkdownLayout = MarkdownLayout::plain;

// The layout's name as commands and the console program spell it
// ("plain", "hugo_bundle", "hugo_multilingual", "jekyll_post"), and back.
std::string_view markdown_layout_name(MarkdownLayout layout);
std::optional<MarkdownLayout> markdown_layout_from_name(std::string_view name);

// A moment of wall time with the UTC offset of the user's zone then.
struct LocalMoment {
  std::int64_t unix_seconds = 0;
  std::int32_t utc_offset_seconds = 0;  // east of UTC positive
};
// The offset the process's zone (TZ, else the system's) has at that moment.
LocalMoment local_moment(std::int64_t unix_seconds);
// RFC 3339 in local time with its offset: "2026-12-18T21:05:09-08:00"
// ("+00:00" for UTC, never "Z", which some tools read as a zone name).
std::string format_rfc3339_local(const LocalMoment& moment);

// The front matter block, "---" lines included and one empty line after:
// title, description, slug, date (RFC 3339 local), language and lang (the
// key themes and pandoc read), dir "rtl" for a right-to-left language,
// keywords and draft false. Every text value goes through
// quote_front_matter_value.
std::string markdown_front_matter(const ArticleForExport& article, std::string_view slug,
                                  const LocalMoment& moment);

// Writes the Markdown file and its pictures in `layout` inside `chosen`;
// the path of the written Markdown file. internal with the file system's
// text.
std::expected<std::filesystem::path, AppError> save_markdown_files(
    const ArticleForExport& article, const std::filesystem::path& chosen, MarkdownLayout layout,
    const LocalMoment& moment);

// The article as HTML in its article element, level-1 heading kept; the
// pictures named as save_pictures writes them or, with EmbedPictures::yes,
// embedded as data addresses.
std::string article_html(const ArticleForExport& article, EmbedPictures embed);

}  // namespace quillory::exports
