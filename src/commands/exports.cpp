/*
 * Turns a stored article into something usable outside the program's own data. The three exports
 * that write files run the same course: load the article, ask the user for a place, note that
 * place under the export's kind, then write. In them a dismissed dialog is a success holding no
 * value, and a failing step ends the export with its error. The HTML export opens no dialog and
 * returns text. All of them start from the queue's database and the job's folder.
 */
#include "commands/exports.hpp"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "db/settings.hpp"
#include "export/article_files.hpp"
#include "export/pdf/document.hpp"
#include "export/website_publish.hpp"
#include "jobs/queue.hpp"
#include "platform/dialogs.hpp"
#include "util/clock.hpp"
#include "util/fsio.hpp"
#include "util/json_codec.hpp"
#include "util/uuid.hpp"

namespace quillory::commands {
namespace {

using exports::ArticleBundle;
using exports::JobArticle;

// A job id that is not a UUID has no article, and never becomes a path.
std::expected<JobArticle, AppError> job_article(const app::AppState& state,
                                                std::string_view job_id) {
  if (!util::is_uuid(job_id)) {
    return std::unexpected(AppError::not_found("This video has no article yet."));
  }
  return exports::load_job_article(state.queue->db(), job_id);
}

// Unlike job_article this also reads from the job's folder, so the id has to be checked before
// job_dir forms a path from it.
std::expected<ArticleBundle, AppError> article_bundle(const app::AppState& state,
                                                      std::string_view job_id) {
  if (!util::is_uuid(job_id)) {
    return std::unexpected(AppError::not_found("This video has no article yet."));
  }
  return exports::load_article_file(state.queue->db(), job_id, state.queue->job_dir(job_id));
}

// The pointer is borrowed: `app.dialogs` keeps ownership, so the result must not outlive it. A
// missing object becomes an error here, which lets callers dereference the result without a null
// test.
std::expected<platform::Dialogs*, AppError> dialogs_of(const app::AppHandle& app) {
  if (!app.dialogs) return std::unexpected(AppError::internal("this window has no file dialogs"));
  return app.dialogs.get();
}

// What the file exports read: the document as the user last saved it, the
// SEO data of "article.json".
exports::ArticleForExport for_export(ArticleBundle bundle, std::filesystem::path job_dir) {
  // The parts are moved out, which is why the bundle is taken by value. Title and language come
  // from the article's record, not from the file.
  return {.document = std::move(bundle.article.document),
          .title = std::move(bundle.article.record.title),
          .language = std::move(bundle.article.record.language),
          .seo = std::move(bundle.file.seo),
          .job_dir = std::move(job_dir)};
}

// The layout last chosen, the default when none was or it cannot be read.
exports::MarkdownLayout remembered_layout(const app::AppState& state) {
  auto stored = db::read_setting(state.queue->db(), kMarkdownLayoutKey);
  // Two layers are tested: the read failed, or it worked and found nothing. Text that is not JSON
  // and a name that is not known fall back in the same way below, so a bad setting cannot stop an
  // export.
  if (!stored || !*stored) return exports::kDefaultMarkdownLayout;
  auto name = util::json::read_json<std::string>(**stored);
  if (!name) return exports::kDefaultMarkdownLayout;
  return exports::markdown_layout_from_name(*name).value_or(exports::kDefaultMarkdownLayout);
}

// A layout named by the caller must be known, while a remembered one may fall back: a wrong name
// is reported, not quietly swapped for the default.
std::expected<exports::MarkdownLayout, AppError> chosen_layout(
    const app::AppState& state, const std::optional<std::string>& layout) {
  if (!layout) return remembered_layout(state);
  auto known = exports::markdown_layout_from_name(*layout);
  if (!known) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("unknown Markdown layout \"{}\"", *layout)));
  }
  return *known;
}

}  // namespace

std::expected<std::optional<PdfExport>, AppError> export_pdf(const app::AppHandle& app,
                                                             const app::AppState& state,
                                                             std::string_view job_id) {
  auto bundle = article_bundle(state, job_id);
  if (!bundle) return std::unexpected(bundle.error());
  auto dialogs = dialogs_of(app);
  if (!dialogs) return std::unexpected(dialogs.error());
  // A reference into `bundle`, which must stay whole until the PDF is built; for that reason
  // nothing is moved out of it in this function.
  const writing::Seo& seo = bundle->file.seo;
  const std::array<platform::FileFilter, 1> filters{platform::FileFilter{"PDF", {"pdf"}}};
  auto path = (*dialogs)->save_file(pdf_export_name(seo.slug) + ".pdf", filters,
                                    state.export_folders->start_for(app::ExportKind::pdf));
  if (!path) return std::optional<PdfExport>();
  // The dialog gives a file, so its parent is the folder to note; the folder pickers below pass on
  // their result as it is.
  state.export_folders->chosen(app::ExportKind::pdf, path->parent_path());

  // The whole PDF is made in memory before the chosen path is touched, so a failure here leaves a
  // file already at that path as it was.
  auto pdf = exports::pdf::write_article_pdf(
      bundle->article.document, bundle->article.record.title, seo.meta_description, seo.keywords,
      bundle->article.record.language,
      exports::pdf::job_picture_loader(state.queue->job_dir(job_id)));
  if (!pdf) return std::unexpected(AppError::internal(pdf.error()));
  if (auto written = util::write_file_atomic(*path, pdf->bytes); !written) {
    return std::unexpected(written.error());
  }
  return std::optional<PdfExport>(PdfExport{path->string(), std::move(pdf->warnings)});
}

std::expected<std::optional<std::string>, AppError> export_images(const app::AppHandle& app,
                                                                  const app::AppState& state,
                                                                  std::string_view job_id) {
  auto bundle = article_bundle(state, job_id);
  if (!bundle) return std::unexpected(bundle.error());
  const auto article = for_export(std::move(*bundle), state.queue->job_dir(job_id));
  // Tested before the dialog, so the user is not asked for a folder that nothing would be written
  // to.
  if (exports::named_pictures(article).empty()) {
    return std::unexpected(AppError::invalid_input("This article has no pictures to save."));
  }
  auto dialogs = dialogs_of(app);
  if (!dialogs) return std::unexpected(dialogs.error());
  auto chosen = (*dialogs)->pick_folder(state.export_folders->start_for(app::ExportKind::images));
  if (!chosen) return std::optional<std::string>();
  state.export_folders->chosen(app::ExportKind::images, *chosen);
  auto folder = exports::save_pictures(article, *chosen);
  if (!folder) return std::unexpected(folder.error());
  // The folder save_pictures reports, which is not simply the one picked.
  return std::optional<std::string>(folder->string());
}

std::expected<std::optional<std::string>, AppError> export_markdown_files(
    const app::AppHandle& app, const app::AppState& state, std::string_view job_id,
    const std::optional<std::string>& layout) {
  auto chosen_form = chosen_layout(state, layout);
  if (!chosen_form) return std::unexpected(chosen_form.error());
  auto bundle = article_bundle(state, job_id);
  if (!bundle) return std::unexpected(bundle.error());
  auto dialogs = dialogs_of(app);
  if (!dialogs) return std::unexpected(dialogs.error());
  auto chosen = (*dialogs)->pick_folder(state.export_folders->start_for(app::ExportKind::markdown));
  if (!chosen) return std::optional<std::string>();
  state.export_folders->chosen(app::ExportKind::markdown, *chosen);
  // Only a layout the caller named is stored; a remembered or default one is not written back. The
  // name is kept as JSON text, the form remembered_layout reads. Because this comes before the
  // files, a failure here leaves the chosen folder untouched, while a save that fails later still
  // leaves the choice remembered.
  if (layout) {
    const std::string name(exports::markdown_layout_name(*chosen_form));
    if (auto kept =
            db::write_setting(state.queue->db(), kMarkdownLayoutKey, util::json::to_json(name));
        !kept) {
      return std::unexpected(kept.error());
    }
  }
  const auto article = for_export(std::move(*bundle), state.queue->job_dir(job_id));
  // The clock is read after the dialog has closed, so the moment is that of the writing, however
  // long the user took to choose.
  const auto moment = exports::local_moment(util::now_secs(*state.clock));
  auto written = exports::save_markdown_files(article, *chosen, *chosen_form, moment);
  if (!written) return std::unexpected(written.error());
  return std::optional<std::string>(chosen->string());
}

std::expected<std::string, AppError> export_article_html(const app::AppState& state,
                                                         std::string_view job_id,
                                                         bool embed_images) {
  // Document, title and language come from this load, so its failure ends the export; a failure of
  // article_bundle below does not.
  auto article = job_article(state, job_id);
  if (!article) return std::unexpected(article.error());
  // The pictures' names come from the slug; without "article.json" they
  // are named as "Save pictures" names them then.
  writing::Seo seo;
  // On any failure `seo` stays empty. On success only the SEO data is taken and the rest of the
  // bundle is dropped, since `article` already holds the text.
  if (auto bundle = article_bundle(state, job_id)) seo = std::move(bundle->file.seo);
  const exports::ArticleForExport input{.document = std::move(article->document),
                                        .title = std::move(article->record.title),
                                        .language = std::move(article->record.language),
                                        .seo = std::move(seo),
                                        .job_dir = state.queue->job_dir(job_id)};
  return exports::article_html(
      input, embed_images ? exports::EmbedPictures::yes : exports::EmbedPictures::no);
}

}  // namespace quillory::commands
