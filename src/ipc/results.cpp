#include "ipc/results.hpp"

#include "ai/settings_store.hpp"
#include "brand/voice.hpp"
#include "commands/url_probe.hpp"
#include "db/articles.hpp"
#include "db/export.hpp"
#include "db/scheduled.hpp"
#include "export/website_send.hpp"
#include "export/wordpress.hpp"
#include "records/job.hpp"
#include "sidecar/environment.hpp"
#include "writing/article.hpp"

namespace quillory::ipc {

Outcome outside_failure(std::string_view text) {
  std::string json;
  util::append_json_string(json, text);
  return Outcome::error_value(std::move(json));
}

std::string unknown_command_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

Outcome result_outcome(ResultText result) {
  if (result) return Outcome::success(std::move(*result));
  return outside_failure("JSON error: " + result.error());
}

std::string app_error_to_invoke_error(const AppError& error) {
  try {
    return error.to_json();
  } catch (const std::exception& e) {
    std::string json;
    util::append_json_string(json, e.what());
    return json;
  }
}

Outcome app_error_outcome(const AppError& error) {
  return Outcome::error_value(app_error_to_invoke_error(error));
}

AppError internal_error(const util::JsonError& error) { return AppError::internal(error.text()); }

ResultText job_to_json(const records::Job& job) { return result_to_json(job); }
ResultText serialize_jobs_json(const std::vector<records::Job>& jobs) {
  return result_to_json(jobs);
}
ResultText serialize_scheduled_posts_json(const std::vector<db::ScheduledPost>& posts) {
  return result_to_json(posts);
}
ResultText serialize_article_summaries_json(const std::vector<db::ArticleSummary>& articles) {
  return result_to_json(articles);
}
ResultText serialize_export_targets_json(const std::vector<db::ExportTarget>& targets) {
  return result_to_json(targets);
}
ResultText optional_string_to_json(const std::optional<std::string>& text) {
  return result_to_json(text);
}
ResultText optional_article_record_to_json(const std::optional<db::ArticleRecord>& article) {
  return result_to_json(article);
}
ResultText optional_seo_to_json(const std::optional<writing::Seo>& seo) {
  return result_to_json(seo);
}
ResultText brand_voices_to_json(const brand::BrandVoices& voices) { return result_to_json(voices); }
ResultText scheduled_post_to_json(const db::ScheduledPost& post) { return result_to_json(post); }
ResultText send_result_to_json(const exports::SendResult& result) { return result_to_json(result); }
ResultText publish_result_to_json(const exports::PublishResult& result) {
  return result_to_json(result);
}
ResultText environment_report_to_json(const sidecar::EnvironmentReport& report) {
  return result_to_json(report);
}
ResultText url_probe_to_json(const commands::UrlProbe& probe) { return result_to_json(probe); }
ResultText ai_settings_view_to_json(const ai::AiSettingsView& view) { return result_to_json(view); }
ResultText connection_test_to_json(const ai::ConnectionTest& test) { return result_to_json(test); }
ResultText article_record_to_json(const db::ArticleRecord& article) {
  return result_to_json(article);
}

}  // namespace quillory::ipc
