// The commands over stored articles: read one by id or by job, list them,
// name a job's folder, read the search data written with its article, and
// store an edited editor document with a revision.
//
// Job ids that lead to a path must be UUIDs before any path is formed;
// any other id is answered as an unknown job. Only save_article writes
// (one transaction: the article row and its revisions). Blocking; any
// command thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "db/articles.hpp"
#include "error.hpp"
#include "writing/article.hpp"

namespace quillory::commands {

// not_found "article {id}".
std::expected<db::ArticleRecord, AppError> get_article(const app::AppState& state,
                                                       std::string_view id);

// None when the job has no article or there is no such job.
std::expected<std::optional<db::ArticleRecord>, AppError> get_article_for_job(
    const app::AppState& state, std::string_view job_id);

// Newest change first.
std::expected<std::vector<db::ArticleSummary>, AppError> list_articles(const app::AppState& state);

// The job's folder as an absolute path without a trailing separator; the
// folder itself is not looked at. not_found "job {id}".
std::expected<std::string, AppError> get_project_dir(const app::AppState& state,
                                                     std::string_view job_id);

// The `seo` of the job's "article.json" (empty texts and keywords when it
// has none); none when the file cannot be read. not_found "job {id}";
// internal with the reader's text when the file is not an article.
std::expected<std::optional<writing::Seo>, AppError> get_article_seo(const app::AppState& state,
                                                                     std::string_view job_id);

// The warnings of the job's "article.json" (its generation record's); none
// when the file cannot be read or has no record. not_found "job {id}";
// internal with the reader's text when the file is not an article.
std::expected<std::vector<std::string>, AppError> get_article_warnings(const app::AppState& state,
                                                                       std::string_view job_id);

// Stores `doc_json` byte for byte with its word count and a revision
// (`reason`, "edit" when none). invalid_input "the document is not valid
// JSON: …" or `the document must be an editor document (type "doc")`;
// not_found "article {id}". Nothing is written on any failure.
std::expected<void, AppError> save_article(const app::AppState& state, std::string_view id,
                                           std::string_view doc_json,
                                           const std::optional<std::string>& reason);

}  // namespace quillory::commands
