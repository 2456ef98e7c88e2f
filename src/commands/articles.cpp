/*
 * Answers the article commands from two sources: rows in the queue's database and the article file
 * in a job's folder. Commands that need the folder first pass the id check and the job lookup, and
 * those that need the file's content build on that with one shared reader. Saving checks the
 * document in full before its single database call, so a rejected document never reaches the
 * database.
 */
#include "commands/articles.hpp"

#include <nlohmann/json.hpp>

#include "db/jobs.hpp"
#include "jobs/queue.hpp"
#include "util/fsio.hpp"
#include "util/json_read.hpp"
#include "util/uuid.hpp"
#include "writing/document.hpp"

namespace quillory::commands {
namespace {

// A job id that is not a UUID never becomes part of a path.
std::expected<std::filesystem::path, AppError> existing_job_dir(const app::AppState& state,
                                                                std::string_view job_id) {
  if (!util::is_uuid(job_id))
    return std::unexpected(AppError::not_found("job " + std::string(job_id)));
  // Fetched only to prove that the job exists; the row itself is not used, and a lookup error goes
  // back to the caller unchanged.
  auto job = db::fetch_job(state.queue->db(), job_id);
  if (!job) return std::unexpected(job.error());
  return state.queue->job_dir(job_id);
}

// The job's article as written; none while the job has no file.
std::expected<std::optional<writing::Article>, AppError> job_article(const app::AppState& state,
                                                                     std::string_view job_id) {
  auto dir = existing_job_dir(state, job_id);
  if (!dir) return std::unexpected(dir.error());
  // A job still running has no file yet: that is no error.
  auto bytes = util::read_file_bytes(*dir / writing::kArticleFile);
  // Every read failure ends here as "no article", not just a missing file. The job is already
  // known to exist at this point, so an unknown id cannot be mistaken for a job without a file.
  if (!bytes) return std::optional<writing::Article>();
  auto article = writing::parse_article(*bytes);
  // A file that can be read but not parsed is an error and not "none", so a damaged article does
  // not look like a job that is still running.
  if (!article) return std::unexpected(AppError::internal(article.error().text()));
  return std::optional<writing::Article>(std::move(*article));
}

}  // namespace

std::expected<db::ArticleRecord, AppError> get_article(const app::AppState& state,
                                                       std::string_view id) {
  return db::fetch_article(state.queue->db(), id);
}

std::expected<std::optional<db::ArticleRecord>, AppError> get_article_for_job(
    const app::AppState& state, std::string_view job_id) {
  // Needs no UUID check, since the id is only handed to the database lookup and no path is formed
  // from it.
  return db::fetch_article_for_job(state.queue->db(), job_id);
}

std::expected<std::vector<db::ArticleSummary>, AppError> list_articles(const app::AppState& state) {
  return db::fetch_article_summaries(state.queue->db());
}

std::expected<std::string, AppError> get_project_dir(const app::AppState& state,
                                                     std::string_view job_id) {
  auto dir = existing_job_dir(state, job_id);
  if (!dir) return std::unexpected(dir.error());
  return dir->string();
}

std::expected<std::optional<writing::Seo>, AppError> get_article_seo(const app::AppState& state,
                                                                     std::string_view job_id) {
  auto article = job_article(state, job_id);
  if (!article) return std::unexpected(std::move(article.error()));
  // Two layers are unwrapped in turn: the outer one holds a failure, the inner one tells whether
  // there is an article. Only then may seo be moved out of the local copy.
  if (!*article) return std::optional<writing::Seo>();
  return std::optional<writing::Seo>(std::move((*article)->seo));
}

std::expected<std::vector<std::string>, AppError> get_article_warnings(const app::AppState& state,
                                                                       std::string_view job_id) {
  auto article = job_article(state, job_id);
  if (!article) return std::unexpected(std::move(article.error()));
  // The article must be tested before its generation record is reached. Both gaps give an empty
  // list, so a caller cannot tell them from an article written without warnings.
  if (!*article || !(*article)->generation) return std::vector<std::string>{};
  return std::move((*article)->generation->warnings);
}

std::expected<void, AppError> save_article(const app::AppState& state, std::string_view id,
                                           std::string_view doc_json,
                                           const std::optional<std::string>& reason) {
  // Parsing comes first so that broken JSON is reported with the parser's own text and not as a
  // wrong document type. The parsed value is kept for the word count.
  auto document = util::parse_json_value(doc_json);
  if (!document) {
    return std::unexpected(
        AppError::invalid_input("the document is not valid JSON: " + document.error().text()));
  }
  if (!writing::is_document_text(doc_json)) {
    return std::unexpected(
        AppError::invalid_input("the document must be an editor document (type \"doc\")"));
  }
  // Counted from the same text that is stored below, so the count and the document cannot
  // disagree.
  const auto words = static_cast<std::int64_t>(writing::count_document_words(*document));
  return db::update_article_document(
      state.queue->db(), id, doc_json, words,
      reason ? std::optional<std::string_view>(*reason) : std::nullopt);
}

}  // namespace quillory::commands
