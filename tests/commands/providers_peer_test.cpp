// test_provider against the loopback OpenAI-style, Anthropic and Gemini
// fakes: the sentences, the headers, and that a stored key is sent only to
// the address it was saved for. Nothing is ever written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "commands/setting_commands_fixture.hpp"
#include "peers/anthropic_fake.hpp"
#include "peers/gemini_fake.hpp"
#include "peers/openai_fake.hpp"
#include "peers/silent_server.hpp"
#include "support/eventually.hpp"

namespace quillory::commands {
namespace {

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

// Connection tests against a server that never answers take every thread
// of the pool's waiting lane and queue two more behind them; a read of the
// job list is answered all the same, while every one of them still waits.
TEST(CommandLanesTest, AQuickReadIsAnsweredWhileEveryWaitingThreadIsStalled) {
  auto t = testing::make_test_app_state();
  ipc::CommandPool pool;  // the program's own lanes
  ipc::Dispatcher dispatcher(ipc::command_table(), pool);
  peers::SilentServer silent;  // goes first, so no task outlives its stall
  const std::size_t stalled = ipc::kCommandThreads + 2;
  std::atomic<std::size_t> finished = 0;
  for (std::size_t i = 0; i < stalled; ++i) {
    ASSERT_TRUE(dispatcher.dispatch(
        "test_provider",
        ipc::Payload::json(args(config("open_ai_compatible", silent.base_url() + "/v1", false))),
        {.state = t->state}, [&](const Outcome&) { ++finished; }));
  }
  ASSERT_TRUE(testing::eventually([&] { return silent.connections() == ipc::kCommandThreads; }));

  std::promise<Outcome> listed;
  ASSERT_TRUE(dispatcher.dispatch("list_jobs", ipc::Payload::json("{}"), {.state = t->state},
                                  [&](Outcome o) { listed.set_value(std::move(o)); }));
  auto answer = listed.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(answer.get(), Outcome::success("[]"));
  EXPECT_EQ(finished.load(), 0u);
  EXPECT_EQ(silent.connections(), ipc::kCommandThreads);

  // Closed connections end the tests, the two queued ones as they connect.
  EXPECT_TRUE(testing::eventually([&] {
    silent.close_all();
    return finished.load() == stalled;
  }));
}

}  // namespace
}  // namespace quillory::commands
