// Providers that quote the key they were sent: through the router, no error
// text and no log line holds it, whichever client, status or stream error
// carried the quote.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/config.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "peers/anthropic_fake.hpp"
#include "peers/gemini_fake.hpp"
#include "peers/openai_fake.hpp"
#include "support/ai_fakes.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace quillory::ai {
namespace key_echo_test {

using nlohmann::json;
using peers::Reply;

// The text looked for in each message and log line. It has to be distinctive enough not to turn up
// there by chance.
constexpr std::string_view kKey = "sk-echo-0042";

// The key without an address, as an earlier version stored it: it goes to
// the provider "ai" holds.
struct OneKey final : KeyStore {
  // Handed out for whatever provider id is asked, so one store serves each provider in turn. A
  // test changes it directly, not through set, which keeps nothing.
  std::string key;
  std::expected<std::optional<StoredKey>, std::string> get(std::string_view) override {
    return StoredKey{.key = key};
  }
  std::expected<void, std::string> set(std::string_view, std::string_view,
                                       std::string_view) override {
    return {};
  }
  std::expected<void, std::string> remove(std::string_view) override { return {}; }
};

// Where the quote comes back: in a 400 reply, in a 503 reply, or in an error event inside a
// stream.
enum class Echo { refusal, server_error, stream_error };

// One provider's peer, answering every request by quoting the key header it got.
struct EchoingProvider {
  const char* name;
  ProviderKind kind;
  // The anthropic row pads the key with spaces and a newline. The test still searches for the bare
  // key, so hiding only the padded form wouldn't be enough.
  std::string stored_key;     // as the key store holds it
  std::string base_url;       // the provider's address
  // Points into a fake owned by the fixture, so a row must not be used after the fixture is gone.
  peers::PeerServer* server;  // its loopback peer
  peers::Route chat;          // the chat route
  peers::Route models;        // the model list route
  std::string key_header;     // where the key travels
  // Wraps a message in the provider's own JSON error shape, so that its client reads the message
  // as it would a real one.
  std::function<Reply(int status, const std::string& message)> error;
  std::function<Reply(const std::string& message)> stream_error;
};

class KeyEchoTest : public ::testing::Test {
 protected:
  // The rows are built on demand because the addresses come from the running fakes.
  std::vector<EchoingProvider> providers() {
    return {
        {"openai",
         ProviderKind::open_ai,
         std::string(kKey),
         openai_.base_url(),
         &openai_.server(),
         {"POST", "/v1/chat/completions"},
         {"GET", "/v1/models"},
         "Authorization",
         [](int status, const std::string& m) {
           return Reply::json(status, json{{"error", {{"message", m}}}}.dump());
         },
         [](const std::string& m) {
           return peers::OpenAiFake::stream({peers::OpenAiFake::error_event(m)});
         }},
        {"anthropic",
         ProviderKind::anthropic,
         " " + std::string(kKey) + " \n",
         anthropic_.base_url(),
         &anthropic_.server(),
         {"POST", "/v1/messages"},
         {"GET", "/v1/models"},
         "x-api-key",
         [](int status, const std::string& m) {
           return Reply::json(status,
                              json{{"type", "error"},
                                   {"error", {{"type", "invalid_request_error"}, {"message", m}}}}
                                  .dump());
         },
         [](const std::string& m) {
           return peers::AnthropicFake::stream({peers::AnthropicFake::error_event("api_error", m)});
         }},
        {"gemini",
         ProviderKind::gemini,
         std::string(kKey),
         gemini_.base_url(),
         &gemini_.server(),
         {"POST", "/v1beta/models/*"},
         {"GET", "/v1beta/models"},
         "x-goog-api-key",
         [](int status, const std::string& m) {
           return Reply::json(status, json{{"error", {{"code", status}, {"message", m}}}}.dump());
         },
         [](const std::string& m) {
           // The error travels as a data event of the stream, so the client meets it while reading
           // chunks and not through a failed status.
           return peers::GeminiFake::stream(
               {peers::GeminiFake::data_event({{"error", {{"code", 500}, {"message", m}}}})});
         }},
    };
  }

  // Routes the write step to `p` and makes its peer quote the key as `echo` says.
  void set_up(const EchoingProvider& p, Echo echo) {
    // The router was built with these same shared objects, so what is written here is what it gets
    // when it next asks for keys or settings.
    keys_->key = p.stored_key;
    // The id "p" has to match the route given in complete(), which sends the write step to "p".
    settings_->text = serialize_ai_settings(
        {{{.id = "p", .kind = p.kind, .name = p.name, .base_url = p.base_url, .model = "m"}},
         std::nullopt});
    // Copies the row instead of referring to it: the handlers stay registered with the peer after
    // this call, and the caller's list of rows ends before the fixture does.
    auto quote = [p](const peers::RecordedRequest& r) {
      // The header is quoted whole, with whatever surrounds the key in it. If it is missing the
      // message says "none", so no key is echoed.
      return "Incorrect key provided: " + r.header(p.key_header).value_or("none");
    };
    p.server->on(p.chat, [p, echo, quote](const peers::RecordedRequest& r) {
      switch (echo) {
        case Echo::refusal: return p.error(400, quote(r));
        case Echo::server_error: return p.error(503, quote(r));
        case Echo::stream_error: return p.stream_error(quote(r));
      }
      // The cases above return for each named value. This line gives the function a result for a
      // value outside them.
      return p.error(500, "unreachable");
    });
    // The model list is refused with 401 in each round, whatever the echo, so listing has an error
    // to check each time.
    p.server->on(p.models,
                 [p, quote](const peers::RecordedRequest& r) { return p.error(401, quote(r)); });
  }

  // Goes through the router and not straight to a client, so the router's retries and their log
  // lines are part of what is checked.
  std::expected<ChatReply, AiError> complete() {
    ChatRequest request;
    request.messages = {{Role::user, {TextPart{"hi"}}}};
    request.max_tokens = 10;
    return router_.router_complete({{"write", "p"}}, records::AiMode::cloud, RouteStep::write,
                                   request, {}, {});
  }

  std::shared_ptr<testing::StoredSettings> settings_ = std::make_shared<testing::StoredSettings>();
  std::shared_ptr<OneKey> keys_ = std::make_shared<OneKey>();
  // The clock, settings and keys have to be declared above the router: members are initialised in
  // order of declaration, and the router's initialiser uses them.
  util::FakeClock clock_;
  AiRouter router_{RouterDeps{settings_,
                              keys_,
                              std::make_shared<testing::UnusedLocal>(),
                              std::make_shared<UsageTable>(),
                              {}},
                   clock_};
  peers::OpenAiFake openai_;
  peers::AnthropicFake anthropic_;
  peers::GeminiFake gemini_;
};

TEST_F(KeyEchoTest, NoErrorTextOrLogLineHoldsAQuotedKey) {
  for (const EchoingProvider& p : providers()) {
    for (Echo echo : {Echo::refusal, Echo::server_error, Echo::stream_error}) {
      SCOPED_TRACE(::testing::Message() << p.name << " echo " << static_cast<int>(echo));
      set_up(p, echo);
      // Made anew in each round, after the setup, so the lines belong to this provider and this
      // echo.
      util::LogCapture logs;
      auto reply = complete();
      ASSERT_FALSE(reply.has_value());
      std::vector<std::string> texts = {fmt_ai_error(reply.error()),
                                        ai_error_user_message(reply.error())};
      // Takes the client from the same router, with the provider read back from the settings text.
      // Listing models is called on the client directly, so its errors are checked without
      // router_complete in between.
      auto client = router_.get_or_build_client(
          default_cloud_provider_config(parse_ai_settings(*settings_->text).value()).value());
      ASSERT_TRUE(client.has_value());
      auto models = (*client)->list_models();
      ASSERT_FALSE(models.has_value());
      texts.push_back(fmt_ai_error(models.error()));
      for (const auto& line : logs.lines()) texts.push_back(line.message);
      // Guards against an empty success: if the peer never quoted the key, none of the texts would
      // hold it either. At least one text must show "[key]" in its place.
      bool quoted = false;
      for (const std::string& text : texts) {
        EXPECT_EQ(text.find(kKey), std::string::npos) << text;
        quoted = quoted || text.find("[key]") != std::string::npos;
      }
      EXPECT_TRUE(quoted);  // the peer did quote it
      // The lower bound on log lines applies to the 503 and the stream error; a refusal sets none.
      if (echo != Echo::refusal) {
        EXPECT_GE(logs.lines().size(), 2u);  // the retries' warnings
      }
    }
  }
}

}  // namespace key_echo_test
}  // namespace quillory::ai
