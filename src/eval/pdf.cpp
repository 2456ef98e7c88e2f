#include "eval/pdf.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "eval/project_files.hpp"
#include "export/pdf/document.hpp"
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

std::expected<std::vector<std::string>, std::string> render_article_pdf(const PdfArgs& pdf) {
  const auto article_path = pdf.project_dir / writing::kArticleFile;
  auto text = util::read_file_bytes(article_path);
  if (!text) return std::unexpected(file_error_reason(text.error(), article_path));
  auto article = writing::parse_article(*text);
  if (!article) return std::unexpected(article_error(article.error()));
  std::vector<media::FrameRecord> frames;
  if (auto frames_text = util::read_file_bytes(pdf.project_dir / media::kFramesFile)) {
    if (auto parsed = media::parse_frame_records(*frames_text)) frames = std::move(*parsed);
  }
  const auto document = writing::build_article_document(*article, frames);
  auto bytes = exports::pdf::write_article_pdf(
      document, article->title, article->seo.meta_description, article->seo.keywords,
      article->language, exports::pdf::job_picture_loader(pdf.project_dir));
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = util::write_file_atomic(pdf.output, bytes->bytes); !written)
    return std::unexpected(file_error_reason(written.error(), pdf.output));
  return std::move(bytes->warnings);
}

}  // namespace quillory::eval
