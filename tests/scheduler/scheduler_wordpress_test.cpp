// The scheduler following posts that a real WordPress holds (Debian's
// WordPress, MariaDB and PHP's server on 127.0.0.1, started once for this
// program).
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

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
  static void SetUpTestSuite() { wordpress_ = std::make_unique<LocalWordPress>(); }
  static void TearDownTestSuite() { wordpress_.reset(); }

  SchedulerOnWordPressTest() {
    clock_->set_now(std::chrono::system_clock::time_point(std::chrono::seconds(now_)));
    add_wordpress("wp", site_.base_url, site_.username, site_.app_password);
  }

  // A "future" post on the site an hour ahead, and its entry, due at the pass time.
  db::ScheduledPost held(const std::string& id) {
    auto published =
        exports::publish_wordpress_post(site_, id, {{"type", "doc"}}, {}, job_.path(), "publish",
                                        now_ + 3600, exports::wordpress_http_limits());
    EXPECT_TRUE(published) << published.error().text();
    EXPECT_EQ(published->status, "future");
    db::ScheduledPost post{
        .id = id,
        .job_id = "job",
        .target_id = "wp",
        .target_name = "Blog",
        .target_kind = "wordpress",
        .title = id,
        .run_at = now_ - 10,
        .mode = "wordpress",
        .status = "scheduled",
        .remote_id = published->id,
        .link = published->link,
        .message = "WordPress has the article and publishes it at the chosen time.",
        .created_at = 1000,
        .updated_at = 1000};
    EXPECT_TRUE(db::insert_scheduled_post(pool_, post));
    return post;
  }

  // A request of the test's own on the site, as the Administrator; its status.
  int on_site(std::string method, const std::string& path, const nlohmann::json& body = nullptr) {
    net::HttpRequest request{.method = std::move(method),
                             .url = site_.base_url + "/wp-json/wp/v2/" + path,
                             .headers = {{"Authorization", exports::basic_auth_header(site_)}}};
    if (!body.is_null()) {
      request.headers.push_back({"Content-Type", "application/json"});
      request.body = body.dump();
    }
    auto reply = net::new_http_client(exports::wordpress_http_limits())->send(request, {});
    return reply ? reply->status : 0;
  }

  db::ScheduledPost stored(const std::string& id) {
    return db::fetch_scheduled_post(pool_, id).value();
  }

  static std::unique_ptr<LocalWordPress> wordpress_;
  const std::int64_t now_ = util::now_secs(util::SystemClock());
  const exports::WordPressSite site_{wordpress_->base_url(), LocalWordPress::kAdmin,
                                     wordpress_->admin_password()};
  quillory::testing::TempDir job_;
};

std::unique_ptr<LocalWordPress> SchedulerOnWordPressTest::wordpress_;

TEST_F(SchedulerOnWordPressTest, PostPublishedThereIsSentWithItsLink) {
  const db::ScheduledPost post = held("held");
  Scheduler scheduler(context());
  scheduler.run_pass(now_);
  EXPECT_EQ(stored("held").status, "scheduled");  // still "future"

  // The site publishes it, as its own scheduler would once the time has come.
  ASSERT_TRUE(exports::update_wordpress_post(site_, *post.remote_id, "publish", now_ - 60,
                                             exports::wordpress_http_limits()));
  scheduler.run_pass(now_);
  auto sent = stored("held");
  EXPECT_EQ(sent.status, "sent");
  EXPECT_EQ(sent.message, "Published by WordPress.");
  ASSERT_TRUE(sent.link);
  EXPECT_TRUE(sent.link->starts_with(wordpress_->base_url() + "/")) << *sent.link;
  EXPECT_NE(sent.link, post.link);  // the published post's own address, not the preview
}

// Changed on the site: moved back to draft or to the trash is a cancel
// there; deleted for good is a failure.
TEST_F(SchedulerOnWordPressTest, PostsChangedOrDeletedThereEndTheirEntries) {
  const auto drafted = held("drafted");
  const auto trashed = held("trashed");
  const auto deleted = held("deleted");
  ASSERT_EQ(on_site("POST", "posts/" + std::to_string(*drafted.remote_id), {{"status", "draft"}}),
            200);
  ASSERT_EQ(on_site("DELETE", "posts/" + std::to_string(*trashed.remote_id)), 200);
  ASSERT_EQ(on_site("DELETE", "posts/" + std::to_string(*deleted.remote_id) + "?force=true"), 200);

  Scheduler(context()).run_pass(now_);
  EXPECT_EQ(stored("drafted").status, "cancelled");
  EXPECT_EQ(stored("drafted").message,
            "The post on your site is now \"draft\": it was changed there.");
  EXPECT_EQ(stored("trashed").status, "cancelled");
  EXPECT_EQ(stored("trashed").message,
            "The post on your site is now \"trash\": it was changed there.");
  EXPECT_EQ(stored("deleted").status, "failed");
  EXPECT_EQ(stored("deleted").message, "The post was removed from your site.");
  for (const auto* post : {&drafted, &trashed, &deleted})
    EXPECT_EQ(stored(post->id).link, post->link);
}

}  // namespace
}  // namespace quillory::scheduler
