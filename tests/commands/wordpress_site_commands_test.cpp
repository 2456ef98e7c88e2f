// Connecting and publishing to a real WordPress on 127.0.0.1 through the
// commands (Debian's WordPress, MariaDB and PHP's server, started once).
#include <gtest/gtest.h>

#include <memory>

#include "commands/command_fixture.hpp"
#include "commands/publish_context.hpp"
#include "commands/schedule.hpp"
#include "commands/wordpress.hpp"
#include "db/scheduled.hpp"
#include "export/document_nodes.hpp"
#include "export/wordpress.hpp"
#include "peers/local_wordpress.hpp"

namespace quillory::commands {
namespace {

using namespace exports::nodes;
using peers::LocalWordPress;

// GoogleTest builds a new fixture object for each test, but the static site is shared, so posts
// and pictures left by one test are still there for the next.
class RealWordPressCommands : public testing::CommandTest {
 protected:
  static void SetUpTestSuite() { wordpress_ = std::make_unique<LocalWordPress>(); }
  // Ends the site with the suite, not during static destruction after main.
  static void TearDownTestSuite() { wordpress_.reset(); }
  static std::unique_ptr<LocalWordPress> wordpress_;
};

std::unique_ptr<LocalWordPress> RealWordPressCommands::wordpress_;

TEST_F(RealWordPressCommands, ConnectsAndSavesADraftWithItsPicture) {
  // WordPress shows application passwords in groups of four.
  std::string shown;
  const std::string& password = wordpress_->admin_password();
  // Index 0 adds no space, index 4 adds a space and characters 4 to 7; substr stops at the end, so
  // a length not divisible by four gives a short last group.
  for (std::size_t i = 0; i < password.size(); i += 4)
    shown += (i > 0 ? " " : "") + password.substr(i, 4);

  // Saving has to cope with an empty name, an address ending in /wp-admin/ and a password with
  // spaces.
  auto saved = save_wordpress_target(env(), std::nullopt, "", wordpress_->base_url() + "/wp-admin/",
                                     LocalWordPress::kAdmin, shown);
  ASSERT_TRUE(saved) << saved.error().text();
  const std::string id = saved->front().id;
  // No password is passed, so the login has to work with the one saved under this id.
  auto tested = test_wordpress_target(env(), id, wordpress_->base_url(), LocalWordPress::kAdmin,
                                      std::nullopt);
  ASSERT_TRUE(tested) << tested.error().text();
  EXPECT_EQ(tested->message, std::string("Connected as ") + LocalWordPress::kAdminName + ".");

  add_article(doc({paragraph("Hello."), picture("frames/f1.jpg", "A frame")}));
  auto published = publish_to_wordpress(env(), testing::kJobId, id, "draft");
  ASSERT_TRUE(published) << published.error().text();
  EXPECT_EQ(published->status, "draft");
  EXPECT_EQ(published->images_uploaded, 1u);
  EXPECT_GT(published->id, 0);
  EXPECT_TRUE(published->edit_link.ends_with("&action=edit")) << published->edit_link;
}

// The program's clock an hour behind the site's: a time a minute ahead by
// the program is an hour past for WordPress, which publishes the post at
// once. The entry says so and links the public post.
TEST_F(RealWordPressCommands, APostTheSitePublishedAtOnceIsRecordedAsSent) {
  const std::int64_t site_now = util::now_secs(util::SystemClock());
  // The site runs on real time, so the fake clock is set relative to the system clock and not to a
  // fixed date.
  clock_->set_now(std::chrono::system_clock::time_point(std::chrono::seconds(site_now - 3600)));
  auto saved = save_wordpress_target(env(), std::nullopt, "Blog", wordpress_->base_url(),
                                     LocalWordPress::kAdmin, wordpress_->admin_password());
  ASSERT_TRUE(saved) << saved.error().text();
  add_article(doc({paragraph("Hello.")}));

  // The program's now is site_now - 3600, so this time is 120 seconds ahead for the program and
  // 3480 seconds past for the site.
  auto scheduled = schedule_post(env(), testing::kJobId, saved->front().id, site_now - 3600 + 120);
  ASSERT_TRUE(scheduled) << scheduled.error().text();
  EXPECT_EQ(scheduled->status, "sent");
  EXPECT_EQ(scheduled->message, kPublishedAtOnce);
  ASSERT_TRUE(scheduled->link);
  EXPECT_TRUE(scheduled->link->starts_with(wordpress_->base_url() + "/")) << *scheduled->link;
  // WordPress edit links lie under wp-admin, so this tells the public link from an edit link.
  EXPECT_EQ(scheduled->link->find("wp-admin"), std::string::npos) << *scheduled->link;
  auto site = exports::load_export_target(publish_context(*state_), saved->front().id);
  ASSERT_TRUE(site);
  // Asks the site itself, so the check does not rest on the program's own record alone.
  auto state = exports::fetch_wordpress_post_status(*site, scheduled->remote_id.value_or(0),
                                                    exports::wordpress_http_limits());
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->status, "publish");
  // The returned entry must also equal the row stored in the database.
  EXPECT_EQ(db::fetch_scheduled_post(pool_, scheduled->id).value(), *scheduled);
}

}  // namespace
}  // namespace quillory::commands
