/*
 * Stores one article per job and keeps a trail of its document versions. Generation replaces the
 * job's article under a new id, while editing updates the row in place; both add a revision in the
 * same transaction as the article change. Reads go through two row readers, one for full records
 * and one for the shorter list entries. Each operation borrows its own connection from the pool,
 * and the writers run all their statements on that one connection, since the transaction belongs
 * to it.
 */
#include "db/articles.hpp"

#include <fmt/format.h>

#include "util/uuid.hpp"

namespace quillory::db {
namespace {

// Shared by both single-article queries, which append their own WHERE clause. The names must cover
// every column article_record_from_row asks for, as it looks them up by name.
constexpr std::string_view kRecordColumns =
    "SELECT id, job_id, title, language, doc_json, word_count, prompt_version, created_at, "
    "updated_at FROM articles";

AppError no_article(std::string_view id) {
  return AppError::not_found(fmt::format("article {}", id));
}

}  // namespace

std::expected<ArticleRecord, AppError> article_record_from_row(Row& row) {
  ArticleRecord a{.id = text_or_empty(row, "id"),
                  .job_id = text_or_empty(row, "job_id"),
                  .title = text_or_empty(row, "title"),
                  .language = text_or_empty(row, "language"),
                  .doc_json = text_or_empty(row, "doc_json"),
                  .word_count = integer_or_zero(row, "word_count"),
                  .prompt_version = row.optional_text("prompt_version"),
                  .created_at = integer_or_zero(row, "created_at"),
                  .updated_at = integer_or_zero(row, "updated_at")};
  // The readers above do not stop at a bad column; the row remembers the failure, so one check
  // after the last read covers them all. Returning `a` without it would pass off placeholder
  // values as stored data.
  if (row.failure()) return std::unexpected(*row.failure());
  return a;
}

std::expected<ArticleSummary, AppError> article_summary_from_row(Row& row) {
  ArticleSummary s{.id = text_or_empty(row, "id"),
                   .job_id = text_or_empty(row, "job_id"),
                   .title = text_or_empty(row, "title"),
                   .word_count = integer_or_zero(row, "word_count"),
                   .updated_at = integer_or_zero(row, "updated_at")};
  if (row.failure()) return std::unexpected(*row.failure());
  return s;
}

std::expected<void, AppError> store_generated_article(
    const Pool& pool, std::string_view job_id, std::string_view title, std::string_view language,
    std::string_view doc_json, std::int64_t word_count, std::string_view prompt_version) {
  // The new id means an article id held from before a regeneration no longer finds a row; the job
  // id still does.
  const std::string id = util::random_uuid();
  const std::int64_t now = util::now_ms(pool.clock());
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  Connection& c = **connection;
  // Declared after `connection`, so on an early return the transaction is destroyed, and rolled
  // back, before the connection goes back to the pool.
  auto tx = Transaction::begin(c);
  if (!tx) return std::unexpected(tx.error());
  // Must precede the insert to keep one article per job. For a job's first article it deletes
  // nothing, which is not an error.
  if (auto r = execute(c, "DELETE FROM articles WHERE job_id = ?1", job_id); !r) {
    return std::unexpected(r.error());
  }
  // The placeholders are not in column order: ?7 is `now`, used for both time stamps, and ?8 is
  // the prompt version. Arguments bind by position, so reordering them without the SQL would swap
  // the two.
  if (auto r =
          execute(c,
                  "INSERT INTO articles (id, job_id, title, language, doc_json, word_count, "
                  "prompt_version, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?8, "
                  "?7, ?7)",
                  id, job_id, title, language, doc_json, word_count, now, prompt_version);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = execute(c,
                       "INSERT INTO article_revisions (article_id, doc_json, reason, created_at) "
                       "VALUES (?1, ?2, 'generated', ?3)",
                       id, doc_json, now);
      !r) {
    return std::unexpected(r.error());
  }
  return tx->commit();
}

std::expected<std::optional<ArticleRecord>, AppError> fetch_article_for_job(
    const Pool& pool, std::string_view job_id) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // A job without an article is an ordinary empty result here, whereas fetch_article turns a
  // missing row into an error.
  return fetch_optional(**connection, fmt::format("{} WHERE job_id = ?1", kRecordColumns),
                        article_record_from_row, job_id);
}

std::expected<ArticleRecord, AppError> fetch_article(const Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto article = fetch_optional(**connection, fmt::format("{} WHERE id = ?1", kRecordColumns),
                                article_record_from_row, id);
  if (!article) return std::unexpected(article.error());
  if (!*article) return std::unexpected(no_article(id));
  return std::move(**article);
}

std::expected<std::vector<ArticleSummary>, AppError> fetch_article_summaries(const Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return fetch_all(**connection,
                   "SELECT id, job_id, title, word_count, updated_at FROM articles ORDER BY "
                   "updated_at DESC",
                   article_summary_from_row);
}

std::expected<void, AppError> update_article_document(const Pool& pool, std::string_view id,
                                                      std::string_view doc_json,
                                                      std::int64_t word_count,
                                                      std::optional<std::string_view> reason) {
  const std::int64_t now = util::now_ms(pool.clock());
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  Connection& c = **connection;
  auto tx = Transaction::begin(c);
  if (!tx) return std::unexpected(tx.error());
  auto updated = execute(
      c, "UPDATE articles SET doc_json = ?1, word_count = ?2, updated_at = ?3 WHERE id = ?4",
      doc_json, word_count, now, id);
  if (!updated) return std::unexpected(updated.error());
  // An UPDATE that matches no row succeeds in SQL, so the count is the only sign of an unknown id.
  // Checking it here also keeps a revision from being written for an article that does not exist.
  if (*updated == 0) return std::unexpected(no_article(id));  // rolled back with `tx`
  if (auto r = execute(c,
                       "INSERT INTO article_revisions (article_id, doc_json, reason, created_at) "
                       "VALUES (?1, ?2, ?3, ?4)",
                       id, doc_json, reason.value_or("edit"), now);
      !r) {
    return std::unexpected(r.error());
  }
  // Runs after the insert so that the new revision counts towards the limit. With 50 revisions
  // stored, the insert makes 51 and this removes the one with the lowest id; with fewer, it
  // removes nothing.
  if (auto r = execute(c,
                       "DELETE FROM article_revisions WHERE article_id = ?1 AND id NOT IN (SELECT "
                       "id FROM article_revisions WHERE article_id = ?1 ORDER BY id DESC LIMIT 50)",
                       id);
      !r) {
    return std::unexpected(r.error());
  }
  return tx->commit();
}

}  // namespace quillory::db
