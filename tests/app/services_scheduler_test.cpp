// The post scheduler as the set-up starts it: over the set-up's own
// database, clock and the one credential store it shares with the API keys,
// against a loopback website; and stopped by the exit path.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/app_testing.hpp"
#include "app/services.hpp"
#include "db/scheduled.hpp"
#include "export/document_nodes.hpp"
#include "export/publish_fixture.hpp"
#include "peers/website_fake.hpp"
#include "support/memory_credentials.hpp"
#include "support/recording_event_sink.hpp"
#include "support/threads.hpp"

namespace quillory::app {
namespace {

using namespace std::chrono_literals;
using namespace exports::nodes;

// The base class supplies pool_ and dir_. The services are opened on that same folder, so the
// scheduler finds the rows that the test inserts through pool_.
class AppScheduler : public exports::testing::PublishTest {
 protected:
  AppScheduler() {
    add_article(doc({paragraph("Body.")}));
    add_website("site", {.url = website_.url(),
                         .method = "POST",
                         .auth = "bearer",
                         .auth_header = "",
                         .images = "none",
                         .fields = {{"title", "title"}}});
  }

  // run_at is one second before the jump clock's present, so the post is already due when the
  // scheduler next looks. Taking the time from jumps_ keeps the row on the clock the services are
  // given.
  void add_due(const std::string& id) {
    const std::int64_t now = util::now_secs(*jumps_);
    ASSERT_TRUE(db::insert_scheduled_post(pool_, {.id = id,
                                                  .job_id = exports::testing::kJobId,
                                                  .target_id = "site",
                                                  .target_name = "Site",
                                                  .target_kind = "website",
                                                  .title = "Stored title",
                                                  .run_at = now - 1,
                                                  .mode = "local",
                                                  .status = "pending",
                                                  .created_at = now,
                                                  .updated_at = now}));
  }

  std::shared_ptr<testing::JumpClock> jumps_ = std::make_shared<testing::JumpClock>();
  peers::WebsiteFake website_;
};

TEST_F(AppScheduler, TheStartedSchedulerSendsWithTheSharedStoresSecretUntilShutDown) {
  auto credentials = std::make_unique<quillory::testing::MemoryCredentialStore>();
  // Taken before ownership moves into the services; the pointer can be used only while they keep
  // the store alive.
  auto* store = credentials.get();
  auto opened =
      AppServices::open({.data_dir = dir_.path(),
                         .events = std::make_shared<quillory::testing::RecordingEventSink>(),
                         .supervise_servers = false,
                         .manage_models = false,
                         .credentials = std::move(credentials),
                         .program_dir = dir_ / "bin",
                         .clock = jumps_});
  ASSERT_TRUE(opened) << opened.error().error.text();
  AppServices& services = **opened;
  ASSERT_TRUE(services.secrets().set("site", "tok-site-0001"));
  ASSERT_TRUE(services.keys().set("groq", "gsk-0002", "open_ai https://api.groq.com:443/v1"));
  EXPECT_EQ(store->entries.size(), 2u);  // one store for both

  add_due("first");
  // The ids are taken just before the start, so the difference is the scheduler's single thread.
  // The check after the shut-down needs that thread's id.
  const auto threads = quillory::testing::thread_ids();
  // With no first wait the post goes out in real time, without a jump of the clock.
  ASSERT_TRUE(services.start_scheduler({.first_wait = 0s}));
  const auto scheduler = quillory::testing::new_threads(threads, quillory::testing::thread_ids());
  ASSERT_EQ(scheduler.size(), 1u);
  ASSERT_TRUE(testing::eventually([&] { return website_.requests().size() == 1; }));
  EXPECT_EQ(website_.requests()[0].header("Authorization"), "Bearer tok-site-0001");
  // The website can have the request before the row is updated, so the status needs a wait of its
  // own.
  ASSERT_TRUE(testing::eventually(
      [&] { return db::fetch_scheduled_post(pool_, "first").value().status == "sent"; }));

  services.shut_down();
  // This post is due but added only after the shut-down, so only a scheduler that is still running
  // could send it. When its thread has ended, jump_while_alive returns true without jumping.
  add_due("second");
  // Time enough for three passes, had the scheduler gone on.
  ASSERT_TRUE(testing::jump_while_alive(*jumps_, scheduler.front(), 3, 30s));
  // The one request is still the first post's.
  EXPECT_EQ(website_.requests().size(), 1u);
  EXPECT_EQ(db::fetch_scheduled_post(pool_, "second").value().status, "pending");
}

}  // namespace
}  // namespace quillory::app
