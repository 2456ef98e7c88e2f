// Article rows (`articles`, one per job) and their revisions
// (`article_revisions`).
//
// Every write of a document also writes a revision with the reason for it;
// revisions are written and pruned (to the newest 50 per article) but never
// read back. The two writes run as one BEGIN IMMEDIATE transaction each and
// leave the stored article and revisions unchanged when any step fails.
// Time stamps are Unix milliseconds from the pool's clock, taken once per
// operation. Errors of SQLite are kind internal with its text. Blocking;
// any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::db {

struct ArticleRecord {
  std::string id;  // random UUID v4
  std::string job_id;
  std::string title;
  std::string language;
  std::string doc_json;  // the editor document as JSON text, stored unparsed
  std::int64_t word_count = 0;
  std::optional<std::string> prompt_version;
  std::int64_t created_at = 0;  // Unix milliseconds
  std::int64_t updated_at = 0;  // Unix milliseconds

  bool operator==(const ArticleRecord&) const = default;
};

struct ArticleSummary {
  std::string id;
  std::string job_id;
  std::string title;
  std::int64_t word_count = 0;
  std::int64_t updated_at = 0;  // Unix milliseconds

  bool operator==(const ArticleSummary&) const = default;
};

// Replaces the job's article (and with it its revisions) by a new one with
// a fresh id and one revision, "generated". A job id without a `jobs` row
// fails (foreign key) and nothing changes.
std::expected<void, AppError> store_generated_article(
    const Pool& pool, std::string_view job_id, std::string_view title, std::string_view language,
    std::string_view doc_json, std::int64_t word_count, std::string_view prompt_version);

// The job's article, or none.
std::expected<std::optional<ArticleRecord>, AppError> fetch_article_for_job(
    const Pool& pool, std::string_view job_id);

// not_found "article {id}" when no row has the id.
std::expected<ArticleRecord, AppError> fetch_article(const Pool& pool, std::string_view id);

// Every article, most recently updated first (equal times in no set order).
std::expected<std::vector<ArticleSummary>, AppError> fetch_article_summaries(const Pool& pool);

// Saves an edited document with its word count, adds a revision with
// `reason` ("edit" when none) and prunes the article's revisions to the
// newest 50. not_found "article {id}" when no row has the id, and nothing
// is written. Title, language, prompt version and creation time stay.
std::expected<void, AppError> update_article_document(const Pool& pool, std::string_view id,
                                                      std::string_view doc_json,
                                                      std::int64_t word_count,
                                                      std::optional<std::string_view> reason);

// One row of `articles`, read by name: a NULL text reads as "", a NULL
// integer as 0, a NULL prompt_version as none; a value of another storage
// class or a missing column is internal naming the column.
std::expected<ArticleRecord, AppError> article_record_from_row(Row& row);
std::expected<ArticleSummary, AppError> article_summary_from_row(Row& row);

}  // namespace quillory::db

namespace quillory::util::json {

template <>
struct Record<db::ArticleRecord> {
  static constexpr std::string_view doc =
      " An article as stored: the TipTap document is kept as JSON text.";
  static constexpr auto where = std::source_location::current();
  using T = db::ArticleRecord;
  static constexpr std::string_view name = "ArticleRecord";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("job_id", &T::job_id),
      field("title", &T::title),
      field("language", &T::language),
      field("doc_json", &T::doc_json),
      field("word_count", &T::word_count),
      field("prompt_version", &T::prompt_version,
            " The prompt set that produced the generated text (`None` for articles created before "
            "versioning)."),
      field("created_at", &T::created_at),
      field("updated_at", &T::updated_at),
  };
};

template <>
struct Record<db::ArticleSummary> {
  static constexpr std::string_view doc = " Lightweight row for lists (no document body).";
  static constexpr auto where = std::source_location::current();
  using T = db::ArticleSummary;
  static constexpr std::string_view name = "ArticleSummary";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("job_id", &T::job_id), field("title", &T::title),
                 field("word_count", &T::word_count), field("updated_at", &T::updated_at)};
};

}  // namespace quillory::util::json
