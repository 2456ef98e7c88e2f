// Structured calls through the real router and OpenAI-style client, against
// a loopback chat server.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/config.hpp"
#include "ai/keys.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "jobs/queue.hpp"
#include "jobs/worker.hpp"
#include "peers/openai_fake.hpp"
#include "pipeline/common/llm.hpp"
#include "prompts/render.hpp"
#include "support/ai_fakes.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using testing::NoKeys;
using testing::StoredSettings;
using testing::UnusedLocal;

using nlohmann::json;
using peers::OpenAiFake;

// The job's steps routed to one OpenAI-compatible server on this computer.
class RoutedCallTest : public ::testing::Test {
 protected:
  // The router is built before this body runs and still finds the server, so it reads the settings
  // text when a call is made, not when it is constructed. The provider needs no key, which is why
  // NoKeys is enough.
  RoutedCallTest() {
    settings_->text = ai::serialize_ai_settings({{{.id = "srv",
                                                   .kind = ai::ProviderKind::open_ai_compatible,
                                                   .name = "Test server",
                                                   .base_url = server_.base_url(),
                                                   .model = "m",
                                                   .vision = false,
                                                   .requires_key = false}},
                                                 std::nullopt});
  }

  // Runs one structured call over HTTP with a new completer. no_check leaves the verdict to the
  // JSON, the schema and the reader.
  template <class T>
  CallOutcome<T> call(const CallSpec& call_settings, const json& schema) {
    RoutedCompleter completer(router_, routing_, records::AiMode::cloud);
    return structured_call<T>(completer, call_settings, "System text.", "The prompt.", schema,
                              no_check<T>);
  }

  // Reduces each message to a pair of role and content, so the tests compare whole conversations
  // without the other fields of the body.
  std::vector<json> roles_and_texts(const json& body) {
    std::vector<json> out;
    for (const json& m : body.at("messages")) out.push_back({m.at("role"), m.at("content")});
    return out;
  }

  OpenAiFake server_;
  util::FakeClock clock_;
  std::shared_ptr<StoredSettings> settings_ = std::make_shared<StoredSettings>();
  std::shared_ptr<ai::UsageTable> usage_ = std::make_shared<ai::UsageTable>();
  // Members are initialised in the order they are declared, so settings_, usage_ and clock_ have
  // to stay above the router that takes them.
  ai::AiRouter router_{
      ai::RouterDeps{
          settings_, std::make_shared<NoKeys>(), std::make_shared<UnusedLocal>(), usage_, {}},
      clock_};
  // Both route steps the tests use, "write" for the faq and "outline" for the verdicts, lead to
  // the one server.
  records::Routing routing_ = {{"outline", "srv"}, {"write", "srv"}};
};

TEST_F(RoutedCallTest, RepairTurnGoesThroughTheRouterAndCountsBothAttempts) {
  // The reply arrives in two pieces that split the JSON in the middle. It parses once joined but
  // lacks "answer", so it is the schema that turns it down.
  server_.reply_text({R"({"faq":[{"question":)", R"("Q?"}]})"});
  server_.reply_text({R"({"faq":[{"question":"Q?","answer":"A."}]})"}, "stop",
                     peers::OpenAiUsage{30, 7, 0});
  auto result = call<writing::FaqReply>(call_spec(StructuredStep::faq), writing::faq_schema());
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->accepted->reply.faq, (std::vector<writing::FaqItem>{{"Q?", "A."}}));

  std::vector<json> bodies = server_.chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["max_tokens"], 1500);
  EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["name"], "faq");
  // Rendered from the same template the call uses, so a change to the prompt's wording does not
  // break the test, while a change to the reason does.
  std::string repair =
      prompts::render_prompt(
          "repair", json{{"reasons",
                          {"the answer did not match the required structure: \"answer\" is a "
                           "required property (at /faq/0)"}}})
          .value();
  // On the wire the system text is the first message. The rejected answer goes back word for word
  // as the assistant's turn, ahead of the repair request.
  EXPECT_EQ(roles_and_texts(bodies[1]),
            (std::vector<json>{{"system", "System text."},
                               {"user", "The prompt."},
                               {"assistant", R"({"faq":[{"question":"Q?"}]})"},
                               {"user", repair}}));
  // Both attempts end up in one record with two calls. The tokens are added up: 40 and 12 are the
  // first reply's 10 and 5 plus the 30 and 7 given above.
  EXPECT_EQ(usage_->records(),
            (std::vector<ai::UsageRecord>{{"srv", "write", false, 2, {40, 12, 0, 0}}}));
}

TEST_F(RoutedCallTest, ACutOffReplyIsAskedAgainWithARaisedBudget) {
  // The text stops inside the first item, so there is no complete item to keep and the call has to
  // ask again, with 8000 tokens in place of 2000.
  server_.reply_text({R"({"verdicts":[{"kind":"posi)"}, "length");
  server_.reply_text({R"({"verdicts":[]})"});
  auto result =
      call<writing::VerdictsReply>(call_spec(StructuredStep::verdicts), writing::verdicts_schema());
  ASSERT_TRUE(result && result->accepted);
  EXPECT_TRUE(result->accepted->reply.verdicts.empty());

  std::vector<json> bodies = server_.chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["max_tokens"], 2000);
  EXPECT_EQ(bodies[1]["max_tokens"], 8000);
  ASSERT_EQ(usage_->records().size(), 1u);
  // Usage is booked under the route step, not under the task name "verdicts".
  EXPECT_EQ(usage_->records()[0].step, "outline");
  EXPECT_EQ(usage_->records()[0].calls, 2u);
}

// A refusal by the provider is not an unusable answer: there is no repair turn, nothing is counted
// as usage, and the text is the program's own advice instead of the server's message.
TEST_F(RoutedCallTest, AProviderRefusalEndsTheCallAsAStageFailure) {
  server_.reply_error(401, "Incorrect API key provided");
  auto result = call<writing::FaqReply>(call_spec(StructuredStep::faq), writing::faq_schema());
  ASSERT_FALSE(result.has_value());
  const jobs::StageError& error = result.error();
  EXPECT_EQ(error.kind(), jobs::StageError::Kind::permanent);
  EXPECT_EQ(error.text(), "The AI provider rejected the API key. Check it under AI Models.");
  EXPECT_EQ(server_.chat_requests().size(), 1u);
  EXPECT_TRUE(usage_->records().empty());
}

// One key stored by an earlier version: it goes to whichever provider "ai" holds.
struct OneKey final : ai::KeyStore {
  std::expected<std::optional<ai::StoredKey>, std::string> get(std::string_view) override {
    return ai::StoredKey{.key = "sk-echo-7"};
  }
  std::expected<void, std::string> set(std::string_view, std::string_view,
                                       std::string_view) override {
    return {};
  }
  std::expected<void, std::string> remove(std::string_view) override { return {}; }
};

// Every stage makes one structured call and fails the way stages do.
struct CallingRunner final : jobs::StageRunner {
  // Only borrowed, so the router has to outlive the runner.
  ai::AiRouter& router;
  const records::Routing routing = {{"outline", "srv"}, {"write", "srv"}};
  explicit CallingRunner(ai::AiRouter& r) : router(r) {}
  std::expected<void, jobs::StageError> run_stage(jobs::StageContext&) override {
    RoutedCompleter completer(router, routing, records::AiMode::cloud);
    auto result = structured_call<writing::FaqReply>(completer, call_spec(StructuredStep::faq),
                                                     "System.", "Prompt.", writing::faq_schema(),
                                                     no_check<writing::FaqReply>);
    // Passes the error on unchanged, so the text the worker stores is the one structured_call
    // produced.
    if (!result) return std::unexpected(result.error());
    return {};
  }
};

// A provider that quotes the key back: the job's row and the log never hold it.
TEST(EchoedKey, NeitherTheJobsRowNorTheLogHoldsIt) {
  // Declared first and so destroyed last, after the database and the queue that keep files in it.
  testing::TempDir dir;
  OpenAiFake server;
  // The reply quotes the whole Authorization header. value() would throw if the header were
  // missing, so a quoted reply also shows that the key was sent.
  server.server().on({"POST", "/v1/chat/completions"}, [](const peers::RecordedRequest& r) {
    return peers::Reply::json(
        400, json{{"error", {{"message", "bad request for " + r.header("Authorization").value()}}}}
                 .dump());
  });
  auto settings = std::make_shared<StoredSettings>();
  settings->text = ai::serialize_ai_settings({{{.id = "srv",
                                                .kind = ai::ProviderKind::open_ai_compatible,
                                                .name = "Echo",
                                                .base_url = server.base_url(),
                                                .model = "m"}},
                                              std::nullopt});
  util::FakeClock clock;
  ai::AiRouter router(ai::RouterDeps{settings,
                                     std::make_shared<OneKey>(),
                                     std::make_shared<UnusedLocal>(),
                                     std::make_shared<ai::UsageTable>(),
                                     {}},
                      clock);
  db::Pool pool = db::open_database(dir / "quillory.db").value();
  jobs::JobQueue queue(pool, dir / "projects", std::make_shared<testing::RecordingEventSink>());
  testing::write_file(dir / "talk.mp4", "v");
  auto job = queue.enqueue_job({(dir / "talk.mp4").string(), {}});
  ASSERT_TRUE(job.has_value());
  CallingRunner runner(router);
  jobs::Worker worker(queue, runner, jobs::RetryPolicy{}, clock);
  // Capturing starts before the job is claimed and run, so the lines of the whole run are covered.
  util::LogCapture logs;
  // The outer value is the database result, the inner one the job, which is absent when nothing is
  // waiting.
  auto claimed = db::claim_next_job(pool);
  ASSERT_TRUE(claimed && *claimed);
  std::stop_source stop;
  // run_job succeeds even though the stage fails; the failure is recorded in the job's row, which
  // is read back below.
  ASSERT_TRUE(worker.run_job(**claimed, stop.get_token()));

  // A 400 is final: neither the call nor the worker asks again.
  ASSERT_EQ(server.chat_requests().size(), 1u);
  records::Job row = db::fetch_job(pool, job->id).value();
  EXPECT_EQ(row.status, records::JobStatus::failed);
  // The server's words are kept for the user, with the key itself replaced by "[key]".
  EXPECT_EQ(row.error,
            "The AI provider refused the request. It said: bad request for Bearer [key]");
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find("sk-echo-7"), std::string::npos) << line.message;
}

}  // namespace
}  // namespace quillory::pipeline
