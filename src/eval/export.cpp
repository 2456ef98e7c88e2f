#include "eval/export.hpp"

#include <utility>

#include "eval/pdf.hpp"
#include "eval/project_files.hpp"
#include "util/fsio.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;

using Lines = std::expected<std::vector<std::string>, std::string>;

Lines export_markdown(const exports::ArticleForExport& article, const ExportArgs& args,
                      const exports::LocalMoment& moment) {
  auto written = exports::save_markdown_files(article, args.output, args.layout, moment);
  if (!written) return std::unexpected(file_error_reason(written.error(), args.output));
  return std::vector<std::string>{"MARKDOWN=" + written->string()};
}

Lines export_html(const exports::ArticleForExport& article, const ExportArgs& args) {
  const std::string html = exports::article_html(
      article, args.embed_pictures ? exports::EmbedPictures::yes : exports::EmbedPictures::no);
  if (auto written = util::write_file_atomic(args.output, html); !written) {
    return std::unexpected(file_error_reason(written.error(), args.output));
  }
  return std::vector<std::string>{"HTML=" + args.output.string()};
}

Lines export_pictures(const exports::ArticleForExport& article, const ExportArgs& args) {
  auto folder = exports::save_pictures(article, args.output);
  if (!folder) return std::unexpected(file_error_reason(folder.error(), args.output));
  return std::vector<std::string>{"PICTURES=" + folder->string()};
}

Lines export_pdf(const ExportArgs& args) {
  auto warnings = render_article_pdf({args.project_dir, args.output});
  if (!warnings) return std::unexpected(warnings.error());
  std::vector<std::string> lines{"PDF=" + args.output.string()};
  for (const std::string& warning : *warnings) lines.push_back("PDF_WARNING=" + warning);
  return lines;
}

}  // namespace

Lines run_export(const ExportArgs& args, const exports::LocalMoment& moment) {
  if (args.format == ExportFormat::pdf) return export_pdf(args);
  auto article = project_article(args.project_dir);
  if (!article) return std::unexpected(article.error());
  switch (args.format) {
    case ExportFormat::markdown: return export_markdown(*article, args, moment);
    case ExportFormat::html: return export_html(*article, args);
    case ExportFormat::pictures: return export_pictures(*article, args);
    case ExportFormat::pdf: break;
  }
  return export_pdf(args);
}

}  // namespace quillory::eval
