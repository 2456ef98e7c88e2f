// The social post and keyword commands on the review scenario: the finished
// thorough article (its golden Markdown as the stored text) and the scripted
// server answering from the scenario in strict mode, in each language.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ai/config.hpp"
#include "commands/keyword.hpp"
#include "commands/social.hpp"
#include "db/articles.hpp"
#include "db/settings.hpp"
#include "jobs/queue.hpp"
#include "peers/review_scenario.hpp"
#include "support/scenario_checks.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_state.hpp"

namespace quillory::commands {
namespace social_scenario_test {

using exports::SocialPlatform;
using nlohmann::json;

// Runs the social post and keyword commands against a scripted server that answers from a review
// scenario, once per language. The test parameter is the language code; it selects both the
// scenario and the golden article that add_job stores. The expected texts come from the scenario
// as well, so the tests hold no wording of their own. The server and the fixture share one
// scenario object.
class SocialScenario : public ::testing::TestWithParam<const char*> {
 protected:
  // The server is a member and already exists here, so its address is known when the provider is
  // saved.
  void SetUp() override {
    ASSERT_TRUE(db::write_setting(
        pool(), "ai",
        ai::serialize_ai_settings(peers::scripted_provider_settings(server_.base_url()))));
  }
  const db::Pool& pool() { return t_->state->queue->db(); }

  // A cloud job whose article is the scenario's finished thorough article.
  std::string add_job() {
    const std::string language = GetParam();
    records::JobOptions options;
    options.ai_mode = records::AiMode::cloud;
    const std::string id = t_->state->queue->enqueue_job({"https://host/v", options})->id;
    // For "en" this reads golden/pinbox_en_thorough.md under the scenario directory.
    const std::string text = testing::read_file(peers::scenario_dir() / "golden" /
                                                ("pinbox_" + language + "_thorough.md"));
    // Lists of pairs with a string first become objects, and the extra pair of braces around them
    // makes an array. The whole Markdown ends up as one text node in one paragraph.
    const json doc = {
        {"type", "doc"},
        {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}};
    const std::string title = scenario_->expectations().at("title").get<std::string>();
    // A function that returns a value cannot use ASSERT_TRUE, which returns without one.
    EXPECT_TRUE(db::store_generated_article(pool(), id, title, language, doc.dump(), 900, "p"));
    return id;
  }

  // Keep this above server_: members are initialised in order of declaration, and the server
  // options are built from the scenario.
  std::shared_ptr<const peers::ReviewScenario> scenario_ =
      std::make_shared<const peers::ReviewScenario>(peers::ReviewScenario::pinbox(GetParam()));
  peers::ScriptedModelServer server_{testing::scenario_server_options(scenario_)};
  std::unique_ptr<testing::TestAppState> t_ = testing::make_test_app_state();
};

TEST_P(SocialScenario, EveryPlatformGetsItsPostAtOnce) {
  const std::string id = add_job();
  for (SocialPlatform platform :
       {SocialPlatform::linkedin, SocialPlatform::facebook, SocialPlatform::instagram,
        SocialPlatform::x_post, SocialPlatform::x_thread}) {
    SCOPED_TRACE(static_cast<int>(platform));
    auto post = generate_social_post(*t_->state, id, platform);
    ASSERT_TRUE(post) << post.error().text();
    const auto sent = server_.requests();
    ASSERT_FALSE(sent.empty());
    // The scenario is asked for its answer to the request that was just sent, so the post has to
    // arrive unchanged.
    EXPECT_EQ(*post, scenario_->answer(sent.back()));
    EXPECT_EQ(exports::social_post_too_long(platform, *post), std::nullopt);
  }
  // One request for each of the five platforms. A reply over the length limit would have caused a
  // rewrite request and a higher count.
  EXPECT_EQ(server_.requests().size(), 5u);  // no post was asked again
  EXPECT_EQ(testing::unanswered_requests(server_), std::vector<std::string>{});
}

TEST_P(SocialScenario, AKeywordInAnotherLanguageIsTranslated) {
  const json& asked = scenario_->expectations().at("keyword");
  auto keyword = translate_keyword(*t_->state, asked.at("given").get<std::string>(), GetParam(),
                                   records::AiMode::cloud);
  ASSERT_TRUE(keyword) << keyword.error().text();
  EXPECT_EQ(*keyword, asked.at("translated").get<std::string>());
  EXPECT_EQ(testing::unanswered_requests(server_), std::vector<std::string>{});
}

// One suite per language, so the name of a failing test shows which one broke.
INSTANTIATE_TEST_SUITE_P(Pinbox, SocialScenario, ::testing::Values("en"));
INSTANTIATE_TEST_SUITE_P(PinboxJapanese, SocialScenario, ::testing::Values("ja"));

}  // namespace social_scenario_test
}  // namespace quillory::commands
