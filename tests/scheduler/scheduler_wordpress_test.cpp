// The scheduler following a post that a real WordPress holds (Debian's
// WordPress, MariaDB and PHP's server on 127.0.0.1).
#include <gtest/gtest.h>

#include "db/scheduled.hpp"
#include "export/publish_fixture.hpp"
#include "export/website_fields.hpp"
#include "export/wordpress.hpp"
#include "peers/local_wordpress.hpp"
#include "scheduler/scheduler.hpp"

namespace quillory::scheduler {
namespace {

using peers::LocalWordPress;

class SchedulerOnWordPressTest : public exports::testing::PublishTest {
 protected:
  LocalWordPress wordpress_;
};

TEST_F(SchedulerOnWordPressTest, PostPublishedThereIsSentWithItsLink) {
  const std::int64_t now = util::now_secs(util::SystemClock());
  clock_->set_now(std::chrono::system_clock::time_point(std::chrono::seconds(now)));
  exports::WordPressSite site{wordpress_.base_url(), LocalWordPress::kAdmin,
                              wordpress_.admin_password()};
  add_wordpress("wp", site.base_url, site.username, site.app_password);
  quillory::testing::TempDir job;
  auto published =
      exports::publish_wordpress_post(site, "Held", {{"type", "doc"}}, {}, job.path(), "publish",
                                      now + 3600, exports::wordpress_http_limits());
  ASSERT_TRUE(published) << published.error().text();
  ASSERT_EQ(published->status, "future");

  db::ScheduledPost post{
      .id = "held",
      .job_id = "job",
      .target_id = "wp",
      .target_name = "Blog",
      .target_kind = "wordpress",
      .title = "Held",
      .run_at = now - 10,
      .mode = "wordpress",
      .status = "scheduled",
      .remote_id = published->id,
      .link = published->link,
      .message = "WordPress has the article and publishes it at the chosen time.",
      .created_at = 1000,
      .updated_at = 1000};
  ASSERT_TRUE(db::insert_scheduled_post(pool_, post));
  Scheduler scheduler(context());
  scheduler.run_pass(now);
  EXPECT_EQ(db::fetch_scheduled_post(pool_, "held")->status, "scheduled");  // still "future"

  // The site publishes it, as its own scheduler would once the time has come.
  ASSERT_TRUE(exports::update_wordpress_post(site, published->id, "publish", now - 60,
                                             exports::wordpress_http_limits()));
  scheduler.run_pass(now);
  auto sent = db::fetch_scheduled_post(pool_, "held").value();
  EXPECT_EQ(sent.status, "sent");
  EXPECT_EQ(sent.message, "Published by WordPress.");
  ASSERT_TRUE(sent.link);
  EXPECT_TRUE(sent.link->starts_with(wordpress_.base_url() + "/")) << *sent.link;
  EXPECT_NE(sent.link, published->link);  // the published post's own address, not the preview
}

}  // namespace
}  // namespace quillory::scheduler
