/*
 * Makes a PDF from a stored job folder in three steps, loading the article, rendering it to bytes
 * in memory and writing the file, and returns at the first step that fails.
 */
#include "eval/pdf.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "eval/project_files.hpp"
#include "export/pdf/document.hpp"
#include "util/fsio.hpp"

namespace quillory::eval {

std::expected<std::vector<std::string>, std::string> render_article_pdf(const PdfArgs& pdf) {
  auto article = project_article(pdf.project_dir);
  if (!article) return std::unexpected(article.error());
  auto bytes = exports::pdf::write_article_pdf(
      article->document, article->title, article->seo.meta_description, article->seo.keywords,
      article->language, exports::pdf::job_picture_loader(pdf.project_dir));
  if (!bytes) return std::unexpected(bytes.error());
  // Only this error still needs file_error_reason; the two above are passed on as they come.
  if (auto written = util::write_file_atomic(pdf.output, bytes->bytes); !written)
    return std::unexpected(file_error_reason(written.error(), pdf.output));
  return std::move(bytes->warnings);
}

}  // namespace quillory::eval
