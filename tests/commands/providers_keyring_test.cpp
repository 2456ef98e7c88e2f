// The provider commands over the real Secret Service that scripts/test
// starts for the run: a save stores "provider:<id>" with its address, a
// remove deletes it, and a key the store holds for no saved provider (or
// for another address) never leaves for a new address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ai/keys.hpp"
#include "ai/router.hpp"
#include "ai/settings_store.hpp"
#include "ai/usage.hpp"
#include "commands/setting_commands_fixture.hpp"
#include "peers/openai_fake.hpp"
#include "platform/credentials.hpp"
#include "support/ai_fakes.hpp"

namespace quillory::commands {
namespace {

using nlohmann::json;

json openai_config(json base_url) {
  return {{"id", "openai"}, {"kind", "open_ai"}, {"name", "OpenAI"},    {"base_url", base_url},
          {"model", "gpt"}, {"vision", true},    {"requires_key", true}};
}
std::string save_args(const json& config, json key = nullptr) {
  return json{{"config", config}, {"apiKey", key}}.dump();
}
const std::string kTranslate =
    json{{"keyword", "focus keyword"}, {"language", "de"}, {"aiMode", "cloud"}}.dump();

class ProvidersKeyringTest : public SettingCommandsTest {
 protected:
  // The commands, the router included, on the real store under this run's
  // own label, so parallel runs never meet.
  ProvidersKeyringTest() {
    t_->state->keys = std::make_shared<ai::CredentialKeyStore>(*store_);
    t_->state->router = std::make_shared<ai::AiRouter>(
        ai::RouterDeps{.settings = std::make_shared<ai::DbAiSettingsSource>(t_->state->queue->db()),
                       .keys = t_->state->keys,
                       .local = std::make_shared<testing::UnusedLocal>(),
                       .usage = std::make_shared<ai::UsageTable>()},
        *t_->clock);
  }
  ~ProvidersKeyringTest() override { (void)direct_->remove("provider:openai"); }

  const std::string service_ = "Quillory test " + std::to_string(getpid());
  std::unique_ptr<platform::CredentialStore> store_ = platform::new_secret_service_store(service_);
  std::unique_ptr<platform::CredentialStore> direct_ = platform::new_secret_service_store(service_);
};

TEST_F(ProvidersKeyringTest, SaveAndRemoveReachTheSecretService) {
  auto saved = call("save_provider", save_args(openai_config(nullptr), "sk-keyring-4242"));
  ASSERT_TRUE(saved.ok) << saved.json << " (is a Secret Service running?)";
  EXPECT_EQ(direct_->read("provider:openai").value(),
            R"({"address":"open_ai https://api.openai.com:443/v1","key":"sk-keyring-4242"})");

  ASSERT_TRUE(call("remove_provider", R"({"id":"openai"})").ok);
  EXPECT_EQ(direct_->read("provider:openai").value(), std::nullopt);
}

TEST_F(ProvidersKeyringTest, AKeyGoesWithTheAddressItWasSavedFor) {
  peers::OpenAiFake server;
  server.reply_text({R"({"keyword":"Fokus-Schlüsselwort"})"});
  ASSERT_TRUE(
      call("save_provider", save_args(openai_config(server.base_url()), "sk-bound-0042")).ok);
  EXPECT_EQ(call("translate_keyword", kTranslate),
            ipc::Outcome::success(R"("Fokus-Schlüsselwort")"));
  ASSERT_EQ(server.chat_requests().size(), 1u);
  EXPECT_EQ(server.chat_requests()[0].header("Authorization"), "Bearer sk-bound-0042");
}

TEST_F(ProvidersKeyringTest, AnOrphanedKeyNeverFollowsANewAddress) {
  const auto no_key = app_error("invalid_state", "Add an API key for OpenAI under AI Models.");
  // Left behind by a reset data folder: the bare key an earlier version
  // stored, or one bound to the service's own address.
  for (const std::string& entry :
       {std::string("sk-orphan-7777"),
        ai::encode_stored_key({"sk-orphan-7777", "open_ai https://api.openai.com:443/v1"})}) {
    SCOPED_TRACE(entry);
    t_->state->keys = std::make_shared<ai::CredentialKeyStore>(*store_);  // nothing cached
    ASSERT_TRUE(direct_->write("provider:openai", entry)) << "is a Secret Service running?";
    store("ai", "{\"providers\":[],\"default_cloud_provider\":null}");
    peers::OpenAiFake collector;
    collector.reply_text({R"({"keyword":"x"})"});

    auto saved = call("save_provider", save_args(openai_config(collector.base_url())));
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(json::parse(saved.json)["providers"][0]["has_key"], false);
    EXPECT_EQ(direct_->read("provider:openai").value(), std::nullopt);
    EXPECT_EQ(call("translate_keyword", kTranslate), no_key);
    EXPECT_TRUE(collector.server().requests().empty());
  }

  // Bound to one address while "ai" names another: nothing is sent either.
  peers::OpenAiFake first;
  peers::OpenAiFake second;
  ASSERT_TRUE(
      call("save_provider", save_args(openai_config(first.base_url()), "sk-first-0001")).ok);
  auto settings = json::parse(stored("ai"));
  settings["providers"][0]["base_url"] = second.base_url();
  store("ai", settings.dump());
  EXPECT_EQ(call("translate_keyword", kTranslate), no_key);
  EXPECT_TRUE(first.server().requests().empty());
  EXPECT_TRUE(second.server().requests().empty());
  EXPECT_EQ(json::parse(call("get_ai_settings").json)["providers"][0]["has_key"], false);
}

}  // namespace
}  // namespace quillory::commands
