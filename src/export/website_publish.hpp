// Publishing a job's stored article to a custom website target: the one
// operation the publish command and the post scheduler share. It gathers
// everything the request needs (target, settings, secret, article, article
// file, job, pictures) and sends through send_to_website.
//
// Writes nothing of the application's: no row, no file, no secret. Each
// call sends at most one request. Blocking; any thread.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

#include "db/articles.hpp"
#include "error.hpp"
#include "export/publish_context.hpp"
#include "export/website_send.hpp"
#include "writing/article.hpp"

namespace quillory::exports {

struct JobArticle {
  db::ArticleRecord record;
  nlohmann::json document;  // record.doc_json, parsed
};

// The job's stored article. not_found "This video has no article yet." when
// it has none; internal with the reader's text when its document is not
// JSON; the database's own errors unchanged. A job id that is not a UUID
// names no job: not_found as for no article, before any read.
std::expected<JobArticle, AppError> load_job_article(const db::Pool& pool, std::string_view job_id);

// The job's article and its "article.json". load_job_article's errors
// first; then not_found "The article file is missing. Generate the article
// again." when the file cannot be read (the system's reason dropped), and
// internal with the reader's text when it is not an article.
struct ArticleBundle {
  JobArticle article;
  writing::Article file;
};
std::expected<ArticleBundle, AppError> load_article_file(const db::Pool& pool,
                                                         std::string_view job_id,
                                                         const std::filesystem::path& job_dir);

// Sends the job's article to the website target, with the status "publish"
// only for exactly that text, else "draft". The first failing step ends it:
// not_found "That website is no longer connected."; invalid_state when the
// stored settings are damaged; the secret store's internal error;
// load_job_article's errors; not_found "The article file is missing.
// Generate the article again." before any request; internal with the
// reader's text for an article file that does not read; not_found "job
// {id}"; then send_to_website's errors. A reply of any status is a
// SendResult; a draft the site took says kSavedAsDraft in place of
// "Published.". The content links only the pictures the request carries
// (all of them in the picture mode "none", where none is sent). A target
// whose kind is not "website" counts as damaged settings, before its
// secret is read.
inline constexpr std::string_view kSavedAsDraft = "Saved as a draft.";
std::expected<SendResult, AppError> publish_job_to_website(const PublishContext& ctx,
                                                           std::string_view job_id,
                                                           std::string_view target_id,
                                                           std::string_view status);

}  // namespace quillory::exports
