// The provider commands over the real Secret Service that scripts/test
// starts for the run: a save stores "provider:<id>", a remove deletes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ai/keys.hpp"
#include "commands/setting_commands_fixture.hpp"
#include "platform/credentials.hpp"

namespace quillory::commands {
namespace {

class ProvidersKeyringTest : public SettingCommandsTest {
 protected:
  // A label of this run's own, so parallel runs never meet.
  const std::string service_ = "Quillory test " + std::to_string(getpid());
};

TEST_F(ProvidersKeyringTest, SaveAndRemoveReachTheSecretService) {
  auto store = platform::new_secret_service_store(service_);
  t_->state->keys = std::make_shared<ai::CredentialKeyStore>(*store);
  auto direct = platform::new_secret_service_store(service_);
  const nlohmann::json config = {{"id", "openai"},      {"kind", "open_ai"}, {"name", "OpenAI"},
                                 {"base_url", nullptr}, {"model", "gpt"},    {"vision", true},
                                 {"requires_key", true}};
  auto saved = call("save_provider",
                    nlohmann::json{{"config", config}, {"apiKey", "sk-keyring-4242"}}.dump());
  ASSERT_TRUE(saved.ok) << saved.json << " (is a Secret Service running?)";
  EXPECT_EQ(direct->read("provider:openai").value(), "sk-keyring-4242");

  ASSERT_TRUE(call("remove_provider", R"({"id":"openai"})").ok);
  EXPECT_EQ(direct->read("provider:openai").value(), std::nullopt);
}

}  // namespace
}  // namespace quillory::commands
