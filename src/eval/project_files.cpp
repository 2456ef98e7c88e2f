/*
 * Loads stored job files for the console modes and cuts file errors down to their reason.
 * read_project_file and project_article both read through util::read_file_bytes; the first puts
 * the file name before the reason, the second returns the reason bare. An unreadable article is an
 * error, while unreadable frame records only leave the list empty.
 */
#include "eval/project_files.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "media/frames_file.hpp"
#include "util/fsio.hpp"
#include "util/json_read.hpp"
#include "writing/article.hpp"
#include "writing/document.hpp"

namespace quillory::eval {
namespace {

// The reader's own words, except for text that is not Unicode: its words
// ("unexpected end of hex escape") name a detail of JSON, not the fault.
std::string article_error(const util::JsonError& error) {
  if (!util::is_invalid_unicode(error)) return error.text();
  return util::JsonError("The article file holds text that is not valid Unicode", error.position())
      .text();
}

}  // namespace

std::string file_error_reason(const AppError& error, const std::filesystem::path& path) {
  const std::string& message = error.message();
  // The match is on the exact text, so callers must pass the path just as they gave it to the file
  // helper.
  const std::string quoted = fmt::format("\"{}\"", path.string());
  const auto at = message.find(quoted);
  if (at == std::string::npos) return message;
  // The search starts behind the closing quote, so a ": " inside the path cannot cut the text
  // early. A message ending in `"/p/a.json": Permission denied` gives "Permission denied".
  if (const auto colon = message.find(": ", at + quoted.size()); colon != std::string::npos)
    return message.substr(colon + 2);
  if (error.kind() == AppError::Kind::not_found) return util::errno_text(ENOENT);
  return message;
}

std::expected<std::string, std::string> read_project_file(const std::filesystem::path& project,
                                                          std::string_view name) {
  const std::filesystem::path path = project / name;
  auto text = util::read_file_bytes(path);
  if (!text)
    return std::unexpected(fmt::format("{}: {}", name, file_error_reason(text.error(), path)));
  return std::move(*text);
}

std::expected<exports::ArticleForExport, std::string> project_article(
    const std::filesystem::path& project) {
  const auto article_path = project / writing::kArticleFile;
  auto text = util::read_file_bytes(article_path);
  if (!text) return std::unexpected(file_error_reason(text.error(), article_path));
  auto article = writing::parse_article(*text);
  if (!article) return std::unexpected(article_error(article.error()));
  std::vector<media::FrameRecord> frames;
  if (auto frames_text = util::read_file_bytes(project / media::kFramesFile)) {
    if (auto parsed = media::parse_frame_records(*frames_text)) frames = std::move(*parsed);
  }
  // The fields are initialised in the order written, so the document is built from the whole
  // article before its title, language and seo are moved out.
  return exports::ArticleForExport{.document = writing::build_article_document(*article, frames),
                                   .title = std::move(article->title),
                                   .language = std::move(article->language),
                                   .seo = std::move(article->seo),
                                   .job_dir = project};
}

}  // namespace quillory::eval
