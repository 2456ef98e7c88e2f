// test_provider against the loopback OpenAI-style, Anthropic and Gemini
// fakes: the sentences, the headers, and that a stored key is sent only to
// the address it was saved for. Nothing is ever written.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands/setting_commands_fixture.hpp"
#include "peers/anthropic_fake.hpp"
#include "peers/gemini_fake.hpp"
#include "peers/openai_fake.hpp"
#include "peers/silent_server.hpp"
#include "support/eventually.hpp"

namespace quillory::commands {
namespace providers_peer_test {

using ipc::Outcome;
using nlohmann::json;

json config(std::string_view kind, const std::string& base_url, bool requires_key = true) {
  return {{"id", "p"},
          {"kind", kind},
          {"name", "Peer"},
          {"base_url", base_url},
          {"model", nullptr},
          {"vision", false},
          {"requires_key", requires_key}};
}
std::string args(const json& config, json key = nullptr) {
  return json{{"config", config}, {"apiKey", key}}.dump();
}
Outcome answer(bool ok, std::string_view message, const std::vector<std::string>& models = {}) {
  return Outcome::success(
      nlohmann::ordered_json{{"ok", ok}, {"message", message}, {"models", models}}.dump());
}

class TestProviderTest : public SettingCommandsTest {
 protected:
  // Runs the test and checks that it left the settings as they were.
  Outcome test(const std::string& args_json) {
    const std::string ai = stored("ai");
    const std::string hints = stored("ai_key_hints");
    Outcome outcome = call("test_provider", args_json);
    EXPECT_EQ(stored("ai"), ai);
    EXPECT_EQ(stored("ai_key_hints"), hints);
    return outcome;
  }
};

TEST_F(TestProviderTest, CountsTheModelsOfAnOpenAiStyleServer) {
  peers::OpenAiFake fake;
  fake.set_models({"gpt-b", "gpt-a"});
  EXPECT_EQ(test(args(config("open_ai", fake.base_url()), " sk-typed ")),
            answer(true, "Connected. 2 models available.", {"gpt-a", "gpt-b"}));
  EXPECT_EQ(fake.server().requests().back().header("Authorization"), "Bearer sk-typed");
  fake.set_models({"only"});
  EXPECT_EQ(test(args(config("open_ai", fake.base_url()), "k")),
            answer(true, "Connected. 1 model available.", {"only"}));
  fake.set_models({});
  EXPECT_EQ(test(args(config("open_ai", fake.base_url()), "k")),
            answer(true, "Connected. 0 models available."));
  fake.server().enqueue({"GET", "/v1/models"}, peers::OpenAiFake::error_reply(401, "bad key"));
  EXPECT_EQ(test(args(config("open_ai", fake.base_url()), "k")),
            answer(false, "The AI provider rejected the API key. Check it under AI Models."));
}

TEST_F(TestProviderTest, AnthropicAndGeminiListTheirOwnWay) {
  peers::AnthropicFake anthropic;
  anthropic.set_models({"claude-b", "claude-a"});
  EXPECT_EQ(test(args(config("anthropic", anthropic.base_url()), "ak")),
            answer(true, "Connected. 2 models available.", {"claude-b", "claude-a"}));
  const auto request = anthropic.server().requests().back();
  EXPECT_EQ(request.header("x-api-key"), "ak");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");

  peers::GeminiFake gemini;
  gemini.set_models_json(
      R"([{"name":"models/gemini-pro","supportedGenerationMethods":["generateContent"]},
          {"name":"models/embed","supportedGenerationMethods":["embedContent"]}])");
  EXPECT_EQ(test(args(config("gemini", gemini.base_url()), "gk")),
            answer(true, "Connected. 1 model available.", {"gemini-pro"}));
}

TEST_F(TestProviderTest, MissingPiecesAnswerTheBuildersSentences) {
  EXPECT_EQ(test(args(config("open_ai_compatible", "  "), "k")),
            answer(false, "Enter the server address for Peer."));
  EXPECT_EQ(test(args(config("anthropic", "http://127.0.0.1:9"))),
            answer(false, "Add an API key for Peer under AI Models."));
}

TEST_F(TestProviderTest, AStoredKeyGoesOnlyToTheAddressItWasSavedFor) {
  peers::OpenAiFake saved_at;
  peers::OpenAiFake elsewhere;
  const json saved = config("open_ai_compatible", saved_at.base_url(), false);
  ASSERT_TRUE(call("save_provider", args(saved, "stored-key-77")).ok);

  // The saved address, written with a trailing slash, gets the stored key.
  EXPECT_TRUE(test(args(config("open_ai_compatible", saved_at.base_url() + "/", false))).ok);
  EXPECT_EQ(saved_at.server().requests().back().header("Authorization"), "Bearer stored-key-77");

  // Another port: the server is asked without a key.
  EXPECT_TRUE(test(args(config("open_ai_compatible", elsewhere.base_url(), false))).ok);
  ASSERT_EQ(elsewhere.server().requests().size(), 1u);
  EXPECT_EQ(elsewhere.server().requests()[0].header("Authorization"), std::nullopt);

  // A kind that needs the key is told to add one.
  EXPECT_EQ(test(args(config("open_ai", elsewhere.base_url()))),
            answer(false, "Add an API key for Peer under AI Models."));
  EXPECT_EQ(elsewhere.server().requests().size(), 1u);
}

// Thirty connection tests against a server that never answers take every
// thread of the pool's waiting lane and queue more behind them; every read
// a page makes on load is answered all the same, while they all still wait.
TEST(CommandLanesTest, PageReadsAreAnsweredWhileEveryWaitingThreadIsStalled) {
  auto t = testing::make_test_app_state();
  std::atomic<std::size_t> finished = 0;  // outlives the pool's tasks
  ipc::CommandPool pool;                  // the program's own lanes
  ipc::Dispatcher dispatcher(ipc::command_table(), pool);
  peers::SilentServer silent;  // goes first, so no task outlives its stall
  const std::size_t stalled = 30;
  static_assert(ipc::kCommandThreads < 30);
  for (std::size_t i = 0; i < stalled; ++i) {
    ASSERT_TRUE(dispatcher.dispatch(
        "test_provider",
        ipc::Payload::json(args(config("open_ai_compatible", silent.base_url() + "/v1", false))),
        {.state = t->state}, [&](const Outcome&) { ++finished; }));
  }
  ASSERT_TRUE(testing::eventually([&] { return silent.connections() == ipc::kCommandThreads; }));

  const std::string job = R"({"jobId":"0b1d0a2e-8c3f-4d6a-9e7b-2f4c6a8d0e13"})";
  struct Read {
    std::string name, payload;
    std::optional<Outcome> expected;  // none: any answer
  };
  for (const Read& read : std::to_array<Read>({
           {"get_ai_settings", "{}",
            Outcome::success(R"({"providers":[],"default_cloud_provider":null})")},
           {"list_jobs", "{}", Outcome::success("[]")},
           {"get_job", R"({"id":"0b1d0a2e-8c3f-4d6a-9e7b-2f4c6a8d0e13"})", std::nullopt},
           {"get_setting", R"({"key":"defaults"})", Outcome::success("null")},
           {"get_article_for_job", job, Outcome::success("null")},
           {"get_article_seo", job, std::nullopt},
           {"get_project_dir", job, std::nullopt},
           {"list_export_targets", "{}", Outcome::success("[]")},
           {"list_local_models", "{}", std::nullopt},
           {"list_brand_voices", "{}", std::nullopt},
           {"list_scheduled_posts", "{}", Outcome::success("[]")},
           {"check_environment", "{}", std::nullopt},
       })) {
    SCOPED_TRACE(read.name);
    // Shared: a read that fails the wait is answered after the test has left.
    auto answered = std::make_shared<std::promise<Outcome>>();
    auto answer = answered->get_future();
    ASSERT_TRUE(dispatcher.dispatch(read.name, ipc::Payload::json(read.payload),
                                    {.state = t->state},
                                    [answered](Outcome o) { answered->set_value(std::move(o)); }));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    if (read.expected) {
      EXPECT_EQ(answer.get(), *read.expected);
    }
  }
  EXPECT_EQ(finished.load(), 0u);
  EXPECT_EQ(silent.connections(), ipc::kCommandThreads);

  // Closed connections end the tests, the queued ones as they connect.
  EXPECT_TRUE(testing::eventually([&] {
    silent.close_all();
    return finished.load() == stalled;
  }));
}

}  // namespace providers_peer_test
}  // namespace quillory::commands
