/*
 * Writes a stored article in the format ExportArgs names and reports what it wrote as KEY=value
 * lines. run_export leaves the PDF to render_article_pdf, loads the article once for the Markdown,
 * HTML and pictures helpers, and refuses the social format. run_social_export loads no article
 * itself: it works back from the job folder to the data folder, opens the services there and
 * passes the job id to exports::write_social_post. Errors from writing the output go through
 * file_error_reason.
 */
#include "eval/export.hpp"

#include <system_error>
#include <utility>

#include "eval/pdf.hpp"
#include "eval/project_files.hpp"
#include "export/social_post.hpp"
#include "util/fsio.hpp"
#include "util/uuid.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;

using Lines = std::expected<std::vector<std::string>, std::string>;

Lines export_markdown(const exports::ArticleForExport& article, const ExportArgs& args,
                      const exports::LocalMoment& moment) {
  auto written = exports::save_markdown_files(article, args.output, args.layout, moment);
  if (!written) return std::unexpected(file_error_reason(written.error(), args.output));
  // Prints the path the save returned, since args.output names only the folder it went into.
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
  // Comes before the article is loaded, because render_article_pdf reads the project folder
  // itself.
  if (args.format == ExportFormat::pdf) return export_pdf(args);
  if (args.format == ExportFormat::social) {
    return std::unexpected(std::string("a social post is written by run_social_export"));
  }
  auto article = project_article(args.project_dir);
  if (!article) return std::unexpected(article.error());
  switch (args.format) {
    case ExportFormat::markdown: return export_markdown(*article, args, moment);
    case ExportFormat::html: return export_html(*article, args);
    case ExportFormat::pictures: return export_pictures(*article, args);
    // Both have returned above. Naming them instead of using a default lets a compiler warn when a
    // new format is not handled.
    case ExportFormat::pdf:
    case ExportFormat::social: break;
  }
  return std::unexpected(std::string("a social post is written by run_social_export"));
}

Lines run_social_export(const ExportArgs& args, EvalSeams seams, ProgramEnd& keep) {
  std::error_code ec;
  // Made absolute and normal so that "." works from inside the job folder: it becomes
  // "/d/projects/<id>/", and the next line drops the empty last part. `ec` is not read, because a
  // failure gives an empty path, which the check on "projects" refuses.
  fs::path project = fs::absolute(args.project_dir, ec).lexically_normal();
  if (project.filename().empty()) project = project.parent_path();  // a trailing "/"
  const std::string job_id = project.filename().string();
  // Checked before the services are opened, so a folder of another shape never has its grandparent
  // opened as a data folder.
  if (project.parent_path().filename() != "projects" || !util::is_uuid(job_id)) {
    return std::unexpected(std::string(
        "a social post is written with the job's AI setup: give the job's folder in a data "
        "folder (<data folder>/projects/<job id>)"));
  }
  auto opened = open_eval_services(project.parent_path().parent_path(), seams, keep);
  if (!opened) return std::unexpected(opened.error().text());
  app::AppServices& services = **opened;
  auto post = exports::write_social_post(services.router(), services.db(), job_id, args.platform);
  if (!post) return std::unexpected(post.error().message());
  if (auto written = util::write_file_atomic(args.output, *post + "\n"); !written) {
    return std::unexpected(file_error_reason(written.error(), args.output));
  }
  return std::vector<std::string>{"SOCIAL=" + args.output.string()};
}

}  // namespace quillory::eval
