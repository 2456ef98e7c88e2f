// Command outcomes: how a result becomes the compact JSON text the page
// receives, how an AppError becomes the error value {"kind","message"},
// and how a failure outside a command body travels (a JSON string).
//
// Every result type is written by its field table through the shared
// JsonWriter: record keys in declared order, an absent value as null (the
// key is never left out), reals in shortest form with ".0" for whole
// values and null when not finite, maps in byte order of their keys, an
// empty list as "[]". A writer that fails leaves no partial text; the call
// then fails with the string "JSON error: " and the writer's text. Payloads
// and results carry keys and passwords: nothing here logs them. Pure
// functions; any thread.
#pragma once

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::ai {
struct AiSettingsView;
struct ConnectionTest;
}  // namespace quillory::ai
namespace quillory::brand {
struct BrandVoices;
}
namespace quillory::commands {
struct UrlProbe;
}
namespace quillory::db {
struct ArticleRecord;
struct ArticleSummary;
struct ExportTarget;
struct ScheduledPost;
}  // namespace quillory::db
namespace quillory::exports {
struct PublishResult;
struct SendResult;
}  // namespace quillory::exports
namespace quillory::records {
struct Job;
}
namespace quillory::sidecar {
struct EnvironmentReport;
}
namespace quillory::writing {
struct Seo;
}

namespace quillory::ipc {

// The one outcome of a call: the success value or the error value, each one
// compact JSON text.
struct Outcome {
  bool ok = false;
  std::string json;

  static Outcome success(std::string json) { return {true, std::move(json)}; }
  static Outcome error_value(std::string json) { return {false, std::move(json)}; }
  bool operator==(const Outcome&) const = default;
};

// A failure outside the command body (unknown command, unreadable argument,
// missing state, unwritable result): `text` as a JSON string.
Outcome outside_failure(std::string_view text);
// The text the transports answer for a name no command has.
std::string unknown_command_text(std::string_view name);

// The result's compact JSON text, or the writer's failure text.
using ResultText = std::expected<std::string, std::string>;

template <class T>
ResultText result_to_json(const T& value) {
  try {
    util::JsonWriter writer;
    util::json::write_value(writer, value);
    return writer.take();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The success value, or the "JSON error: …" string when writing failed.
Outcome result_outcome(ResultText result);

// The IPC error value: {"kind":…,"message":…} with the message unchanged
// (no "not found: " lead-in); should building it fail, the failure's text
// as a JSON string. Never fails.
std::string app_error_to_invoke_error(const AppError& error);
Outcome app_error_outcome(const AppError& error);

// Kind internal carrying the JSON failure's text, " at line L column C"
// included when the failure has a place.
AppError internal_error(const util::JsonError& error);

// ---- the result writers of the commands, by result type ----

ResultText job_to_json(const records::Job& job);
ResultText serialize_jobs_json(const std::vector<records::Job>& jobs);
ResultText serialize_scheduled_posts_json(const std::vector<db::ScheduledPost>& posts);
ResultText serialize_article_summaries_json(const std::vector<db::ArticleSummary>& articles);
ResultText serialize_export_targets_json(const std::vector<db::ExportTarget>& targets);
ResultText optional_string_to_json(const std::optional<std::string>& text);
ResultText optional_article_record_to_json(const std::optional<db::ArticleRecord>& article);
ResultText optional_seo_to_json(const std::optional<writing::Seo>& seo);
ResultText brand_voices_to_json(const brand::BrandVoices& voices);
ResultText scheduled_post_to_json(const db::ScheduledPost& post);
ResultText send_result_to_json(const exports::SendResult& result);
ResultText publish_result_to_json(const exports::PublishResult& result);
ResultText environment_report_to_json(const sidecar::EnvironmentReport& report);
ResultText url_probe_to_json(const commands::UrlProbe& probe);
ResultText ai_settings_view_to_json(const ai::AiSettingsView& view);
ResultText connection_test_to_json(const ai::ConnectionTest& test);
ResultText article_record_to_json(const db::ArticleRecord& article);

}  // namespace quillory::ipc
