/*
 * Gathers the parts of a publish request one after another and sends it only when all of them are
 * there. load_article_file builds on load_job_article, and publish_job_to_website calls it after
 * the target, its settings and its secret have been read. The order of the steps decides which
 * error the user sees when several things are wrong.
 */
#include "export/website_publish.hpp"

#include "db/export.hpp"
#include "db/jobs.hpp"
#include "export/website_fields.hpp"
#include "export/website_images.hpp"
#include "util/fsio.hpp"
#include "util/json_read.hpp"
#include "util/uuid.hpp"
#include "writing/article.hpp"

namespace quillory::exports {
std::expected<JobArticle, AppError> load_job_article(const db::Pool& pool,
                                                     std::string_view job_id) {
  // Job ids come from the front end and become folder names: only a UUID names a job.
  if (!util::is_uuid(job_id))
    return std::unexpected(AppError::not_found("This video has no article yet."));
  auto record = db::fetch_article_for_job(pool, job_id);
  if (!record) return std::unexpected(record.error());
  // Two layers: the outer result fails on a database error, while an empty inner value means the
  // query worked and found no article.
  if (!*record) return std::unexpected(AppError::not_found("This video has no article yet."));
  auto document = util::parse_json_value((*record)->doc_json);
  if (!document) return std::unexpected(AppError::internal(document.error().text()));
  return JobArticle{.record = std::move(**record), .document = std::move(*document)};
}

std::expected<ArticleBundle, AppError> load_article_file(const db::Pool& pool,
                                                         std::string_view job_id,
                                                         const std::filesystem::path& job_dir) {
  // This comes before the file is opened because it also checks the job id, from which callers
  // derive job_dir. That job_dir belongs to job_id is up to the caller.
  auto article = load_job_article(pool, job_id);
  if (!article) return std::unexpected(article.error());
  auto bytes = util::read_file_bytes(job_dir / writing::kArticleFile);
  if (!bytes) {
    return std::unexpected(
        AppError::not_found("The article file is missing. Generate the article again."));
  }
  auto file = writing::parse_article(*bytes);
  if (!file) return std::unexpected(AppError::internal(file.error().text()));
  return ArticleBundle{.article = std::move(*article), .file = std::move(*file)};
}

std::expected<SendResult, AppError> publish_job_to_website(const PublishContext& ctx,
                                                           std::string_view job_id,
                                                           std::string_view target_id,
                                                           std::string_view status) {
  auto target = db::fetch_export_target(ctx.pool, target_id);
  if (!target) return std::unexpected(target.error());
  if (!*target) return std::unexpected(AppError::not_found("That website is no longer connected."));
  // Another kind's secret must never travel as this website's login.
  if ((*target)->kind != "website")
    return std::unexpected(AppError::invalid_state(std::string(kWebsiteSettingsDamaged)));
  auto config = parse_website_config(**target);
  if (!config) return std::unexpected(config.error());
  // Whether a secret is needed at all is decided later, in send_to_website, from the configured
  // login type.
  auto secret = ctx.secrets.get((*target)->id);
  if (!secret) return std::unexpected(secret.error());
  const std::filesystem::path job_dir = ctx.job_dir(job_id);
  auto bundle = load_article_file(ctx.pool, job_id, job_dir);
  if (!bundle) return std::unexpected(bundle.error());
  auto& article = bundle->article;
  const writing::Article& file = bundle->file;
  // The job is read just for its source link; the rest comes from the article row and the article
  // file.
  auto job = db::fetch_job(ctx.pool, job_id);
  if (!job) return std::unexpected(job.error());

  std::vector<ArticleImage> pictures;
  // Has to run before the document is moved into website_article below, or there would be no nodes
  // left to search.
  if (config->images != "none") pictures = collect_article_images(article.document, job_dir);
  // Two sources meet here: the stored row gives title, language, document and word count, while
  // the article file gives the FAQ and the SEO texts.
  WebsiteArticle website_article{.faq = file.faq,
                                 .title = article.record.title,
                                 .language = article.record.language,
                                 .document = std::move(article.document),
                                 .seo = file.seo,
                                 .status = status == "publish" ? "publish" : "draft",
                                 .word_count = article.record.word_count,
                                 .source_url = job->source_url};
  // In the mode "multipart" the picture items carry names and captions without bytes, since the
  // files follow as form parts of their own. In the mode "none" the list is empty and
  // map_website_fields leaves the field out.
  auto values = website_field_values(
      website_article, pictures, config->images == "json" ? InlineData::yes : InlineData::no,
      ctx.clock,
      config->images == "none" ? PictureLinks::every_picture : PictureLinks::sent_pictures);
  auto sent = send_to_website(*config, *secret, map_website_fields(values, *config), pictures,
                              SendKind::publish, ctx.website_limits);
  // The site took a draft: it published nothing.
  if (sent && sent->ok && website_article.status == "draft") sent->message = kSavedAsDraft;
  return sent;
}

}  // namespace quillory::exports
