// Local mode: the social post of a local-mode job and the keyword go to the
// real local client and the llama-server stand-in, never to the cloud
// provider that is saved beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ai/config.hpp"
#include "ai/local.hpp"
#include "ai/router.hpp"
#include "ai/settings_store.hpp"
#include "ai/usage.hpp"
#include "commands/keyword.hpp"
#include "commands/social.hpp"
#include "db/articles.hpp"
#include "db/settings.hpp"
#include "jobs/queue.hpp"
#include "models/catalog.hpp"
#include "models/files.hpp"
#include "models/installed.hpp"
#include "peers/scripted_model.hpp"
#include "platform/instance_lock.hpp"
#include "sidecar/standins.hpp"
#include "support/test_app_state.hpp"

namespace quillory::commands {
namespace social_local_test {

namespace fs = std::filesystem;

// Runs both model commands in local mode while a working cloud provider is saved, then checks that
// the cloud server received no request. The router of the test state is replaced by one whose
// local client starts servers for a model installed in the same data directory. The keyword
// command takes its mode as an argument, the social post takes it from the options of the job, so
// both ways of choosing the mode are covered.
TEST(LocalModeCommandsTest, NothingReachesTheCloudProvider) {
  peers::ScriptedModelServer cloud;
  auto t = testing::make_test_app_state();
  const fs::path data_dir = t->state->data_dir;
  const db::Pool& pool = t->state->queue->db();
  // Without a saved provider the empty request list at the end would prove nothing, since a
  // wrongly routed call would have nowhere to go.
  ASSERT_TRUE(db::write_setting(
      pool, "ai", ai::serialize_ai_settings(peers::scripted_provider_settings(cloud.base_url()))));
  sidecar::testing::install_model(data_dir, "qwen2.5-3b-instruct");
  auto lock = platform::InstanceLock::acquire(data_dir).value();
  sidecar::testing::StandinPrograms programs;
  sidecar::testing::StepClock clock;
  auto servers = std::make_shared<sidecar::LocalServers>(data_dir, lock, programs, clock);
  // The callback reports a fixed 16 << 30, which is 17179869184, so the result does not depend on
  // the host. The braces make the operand 64 bits wide before the shift; the product does not fit
  // in 32 bits.
  auto local = std::make_shared<ai::LocalModelClient>(
      std::make_shared<models::InstalledModels>(data_dir), servers, ai::ClientEnv{},
      [] { return std::uint64_t{16} << 30; });
  // This must happen before the first command, because the commands find their router through the
  // state.
  t->state->router = std::make_shared<ai::AiRouter>(
      ai::RouterDeps{.settings = std::make_shared<ai::DbAiSettingsSource>(pool),
                     .keys = t->state->keys,
                     .local = local,
                     .usage = std::make_shared<ai::UsageTable>()},
      *t->clock);

  auto keyword = translate_keyword(*t->state, "best laptop", "de", records::AiMode::local);
  ASSERT_TRUE(keyword) << keyword.error().text();
  EXPECT_FALSE(keyword->empty());

  records::JobOptions options;
  options.ai_mode = records::AiMode::local;
  const std::string job = t->state->queue->enqueue_job({"https://host/v", options})->id;
  // The article is stored by hand, since a social post is refused for a job that has none.
  ASSERT_TRUE(db::store_generated_article(
      pool, job, "Title", "en",
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Words."}]}]})",
      1, "p"));
  auto post = generate_social_post(*t->state, job, exports::SocialPlatform::linkedin);
  ASSERT_TRUE(post) << post.error().text();
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace social_local_test
}  // namespace quillory::commands
