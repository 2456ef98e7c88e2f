/*
 * Pins the exact JSON text of command results and errors: each test fills a record, hands it to
 * result_to_json or app_error_to_invoke_error, and compares the returned string whole or searches
 * it for a fragment. Key order, the null for an absent value and the spelling of numbers are
 * therefore all part of the check. Reordering or renaming a serialized field breaks the matching
 * literal here.
 */
#include "ipc/results.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
namespace {

// The expected texts are raw literals, so \n in the last case means a backslash and an n, while
// the error holds a real newline: the message is escaped for JSON and otherwise unchanged.
TEST(ResultsTest, AnAppErrorTravelsAsKindAndMessageUnchanged) {
  struct Case {
    AppError error;
    std::string_view json;
  };
  for (const auto& c : std::to_array<Case>({
           {AppError::not_found("job 1"), R"({"kind":"not_found","message":"job 1"})"},
           {AppError::invalid_input("Say \"hi\"."),
            R"({"kind":"invalid_input","message":"Say \"hi\"."})"},
           {AppError::invalid_state("cancel the job before deleting it"),
            R"({"kind":"invalid_state","message":"cancel the job before deleting it"})"},
           {AppError::internal("a\nb"), R"({"kind":"internal","message":"a\nb"})"},
       })) {
    EXPECT_EQ(app_error_to_invoke_error(c.error), c.json);
  }
}

// Routing is given as write, then outline, and expected the other way round, so the output follows
// key order and not the order of the initializer.
TEST(ResultsTest, AJobKeepsEveryKeyWithAbsentValuesAsNull) {
  records::Job job{.id = "j1",
                   .status = records::JobStatus::done,
                   .progress = 1,
                   .routing = {{"write", "cloud"}, {"outline", "local"}},
                   .created_at = 1,
                   .updated_at = 2};
  // The options are expected as whatever serialize_job_options returns, embedded without quotes,
  // so their own layout is left open here. Progress is a double and turns from 1 into 1.0, while
  // the timestamps stay plain integers.
  EXPECT_EQ(result_to_json(job).value(),
            R"({"id":"j1","source_url":null,"source_kind":null,"title":null,"duration_ms":null,)"
            R"("options":)" +
                records::serialize_job_options(job.options) +
                R"(,"status":"done","stage":null,"progress":1.0,"error":null,)"
                R"("routing":{"outline":"local","write":"cloud"},"prompt_version":null,)"
                R"("created_at":1,"updated_at":2})");

  struct Case {
    double progress;
    std::string_view written;
  };
  // JSON has no spelling for NaN or infinity, so both become null; a bare nan or inf would make
  // the whole text unparsable.
  for (auto c : std::to_array<Case>({{0, "0.0"},
                                     {0.25, "0.25"},
                                     {std::nan(""), "null"},
                                     {std::numeric_limits<double>::infinity(), "null"}})) {
    job.progress = c.progress;
    // The commas on both sides tie the match to the complete value: without the closing one, 0.25
    // would also be found in 0.251.
    EXPECT_NE(result_to_json(job).value().find(",\"progress\":" + std::string(c.written) + ","),
              std::string::npos)
        << c.written;
  }
}

TEST(ResultsTest, TextsEscapeOnlyQuotesBackslashesAndControls) {
  const records::Job job{.id = "j", .title = "Caf\xC3\xA9 \"x\"\\\n\x1F"};
  EXPECT_NE(result_to_json(job).value().find(R"("title":"Café \"x\"\\\n\u001f")"),
            std::string::npos);
  EXPECT_EQ(result_to_json(std::optional<std::string>("a\tb")).value(), R"("a\tb")");
  EXPECT_EQ(result_to_json(std::optional<std::string>{}).value(), "null");
}

// A list without elements must stay distinct from null, which is what an empty optional gives.
TEST(ResultsTest, EmptyListsAreEmptyArrays) {
  EXPECT_EQ(result_to_json(std::vector<records::Job>{}).value(), "[]");
  EXPECT_EQ(result_to_json(std::vector<db::ScheduledPost>{}).value(), "[]");
  EXPECT_EQ(result_to_json(std::vector<db::ArticleSummary>{}).value(), "[]");
  EXPECT_EQ(result_to_json(std::vector<db::ExportTarget>{}).value(), "[]");
}

TEST(ResultsTest, StoredRecordsKeepTheirFieldOrderAndNulls) {
  const db::ExportTarget wordpress{.id = "t",
                                   .kind = "wordpress",
                                   .name = "Blog",
                                   .base_url = "https://b.example",
                                   .username = "me"};
  EXPECT_EQ(result_to_json(std::vector<db::ExportTarget>{wordpress}).value(),
            R"([{"id":"t","kind":"wordpress","name":"Blog","base_url":"https://b.example",)"
            R"("username":"me","config_json":null}])");

  // doc_json holds JSON as text and goes out as an escaped string, not as a nested object, so a
  // reader has to parse it a second time.
  const db::ArticleRecord article{.id = "a",
                                  .job_id = "j",
                                  .title = "T",
                                  .language = "en",
                                  .doc_json = "{\"type\":\"doc\"}",
                                  .word_count = 12,
                                  .created_at = 3,
                                  .updated_at = 4};
  EXPECT_EQ(result_to_json(article).value(),
            R"({"id":"a","job_id":"j","title":"T","language":"en",)"
            R"("doc_json":"{\"type\":\"doc\"}","word_count":12,"prompt_version":null,)"
            R"("created_at":3,"updated_at":4})");
  EXPECT_EQ(result_to_json(std::optional<db::ArticleRecord>{}).value(), "null");
  // The summary has its own shorter layout without language, doc_json, prompt_version and
  // created_at, so a list doesn't carry the article bodies.
  EXPECT_EQ(result_to_json(
                std::vector<db::ArticleSummary>{
                    {.id = "a", .job_id = "j", .title = "T", .word_count = 12, .updated_at = 4}})
                .value(),
            R"([{"id":"a","job_id":"j","title":"T","word_count":12,"updated_at":4}])");

  const db::ScheduledPost post{.id = "p",
                               .job_id = "j",
                               .target_id = "t",
                               .target_name = "Blog",
                               .target_kind = "website",
                               .title = "T",
                               .run_at = 86400,
                               .mode = "local",
                               .status = "pending",
                               .created_at = 5,
                               .updated_at = 6};
  EXPECT_EQ(result_to_json(post).value(),
            R"({"id":"p","job_id":"j","target_id":"t","target_name":"Blog",)"
            R"("target_kind":"website","title":"T","run_at":86400,"mode":"local",)"
            R"("status":"pending","remote_id":null,"link":null,"message":null,)"
            R"("created_at":5,"updated_at":6})");
}

TEST(ResultsTest, PublishingResultsWriteTheirWidthsAndNulls) {
  // The unset count is expected as 0, while the unset link is null.
  EXPECT_EQ(result_to_json(
                exports::SendResult{.ok = false, .status_code = 422, .message = "Fix the title."})
                .value(),
            R"({"ok":false,"status_code":422,"message":"Fix the title.","link":null,)"
            R"("images_sent":0})");
  // The id is 2^53 + 1, the first positive integer a double can't hold. Routed through a double it
  // would come out as 9007199254740992, so the match shows that it is written as an integer.
  EXPECT_EQ(result_to_json(
                exports::PublishResult{.id = 9007199254740993,
                                       .link = "https://b.example/p",
                                       .edit_link = "https://b.example/wp-admin/post.php?post=1",
                                       .status = "draft",
                                       .images_uploaded = 2,
                                       .warnings = {"The picture \"a.jpg\" was left out."}})
                .value(),
            R"({"id":9007199254740993,"link":"https://b.example/p",)"
            R"("edit_link":"https://b.example/wp-admin/post.php?post=1","status":"draft",)"
            R"("images_uploaded":2,"warnings":["The picture \"a.jpg\" was left out."]})");
}

TEST(ResultsTest, TheEnvironmentReportWritesHealthTaggedByState) {
  using namespace sidecar;
  // Each entry holds a different health type, which picks the state word and the key beside it:
  // version for ok, reason for blocked and broken, none for missing.
  const EnvironmentReport report{
      .os = "linux",
      .arch = "x86_64",
      .data_dir = "/d",
      .sidecars = {
          {.sidecar = Sidecar::yt_dlp, .path = "/b/yt-dlp", .health = HealthOk{"2023.03.04"}},
          {.sidecar = Sidecar::ffmpeg, .health = HealthMissing{}},
          {.sidecar = Sidecar::whisper_server, .path = "/b/w", .health = HealthBlocked{"denied"}},
          {.sidecar = Sidecar::llama_server,
           .path = "/b/l",
           .health = HealthBroken{"exit code: 1"}}}};
  EXPECT_EQ(
      result_to_json(report).value(),
      R"({"os":"linux","arch":"x86_64","data_dir":"/d","disk":null,"sidecars":[)"
      R"({"sidecar":"yt_dlp","path":"/b/yt-dlp","health":{"state":"ok","version":"2023.03.04"}},)"
      R"({"sidecar":"ffmpeg","path":null,"health":{"state":"missing"}},)"
      R"({"sidecar":"whisper_server","path":"/b/w","health":{"state":"blocked","reason":"denied"}},)"
      R"({"sidecar":"llama_server","path":"/b/l","health":{"state":"broken","reason":"exit code: 1"}}],)"
      R"("pipeline_ready":false,"problems":[]})");

  // Byte counts are doubles and follow the same rules as progress: NaN becomes null, and 5e11 is
  // written with all its digits and a final .0, not with an exponent.
  EnvironmentReport with_disk{
      .os = "linux",
      .arch = "x86_64",
      .data_dir = "/d",
      .disk = platform::DiskInfo{.path = "/", .free_bytes = std::nan(""), .total_bytes = 5e11}};
  EXPECT_NE(result_to_json(with_disk).value().find(
                R"("disk":{"path":"/","free_bytes":null,"total_bytes":500000000000.0})"),
            std::string::npos);
}

TEST(ResultsTest, ViewsOfTheCommandLayerWriteTheirFieldsInOrder) {
  // Only id and name are set in the config, so open_ai, vision false and requires_key true in the
  // expected text are defaults; changing one changes this text.
  const ai::AiSettingsView view{
      .providers = {{.config = {.id = "p", .name = "P"}, .has_key = false}}};
  EXPECT_EQ(
      result_to_json(view).value(),
      R"({"providers":[{"config":{"id":"p","kind":"open_ai","name":"P","base_url":null,)"
      R"("model":null,"vision":false,"requires_key":true,"parallel_calls":null},"has_key":false,)"
      R"("key_hint":null}],)"
      R"("default_cloud_provider":null})");
  EXPECT_EQ(result_to_json(ai::ConnectionTest{.ok = true, .message = "Connected.", .models = {"m"}})
                .value(),
            R"({"ok":true,"message":"Connected.","models":["m"]})");
  EXPECT_EQ(result_to_json(commands::UrlProbe{.title = "T",
                                              .duration_ms = 61000,
                                              .platform = records::SourceKind::vimeo})
                .value(),
            R"({"title":"T","duration_ms":61000,"uploader":null,"platform":"vimeo",)"
            R"("has_human_subtitles":false})");
  // Comparing with serialize_brand_voices makes both serializers agree to the byte, whatever
  // layout they share.
  EXPECT_EQ(result_to_json(brand::BrandVoices{.voices = {{.id = "v", .name = "N"}}}).value(),
            brand::serialize_brand_voices({.voices = {{.id = "v", .name = "N"}}}));
  // No record gives null, but a record with one filled field keeps its full shape, with empty
  // strings and an empty array for the rest.
  EXPECT_EQ(result_to_json(std::optional<writing::Seo>{}).value(), "null");
  EXPECT_EQ(result_to_json(std::optional<writing::Seo>(writing::Seo{.slug = "s"})).value(),
            R"({"meta_title":"","meta_description":"","slug":"s","keywords":[]})");
}

}  // namespace
}  // namespace quillory::ipc
