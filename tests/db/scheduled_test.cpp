/*
 * Checks how scheduled posts are stored: inserting, listing, finding the due ones, changing
 * status, claiming and deleting. Helpers build a post from its few varying fields and reduce a
 * list to ids, so an expectation states content and order together. The due queries take the
 * moment as an argument, while updated_at comes from the fixture's settable clock. Two conditional
 * writes get the closest look: one needs the row to hold an expected status, the other needs the
 * job and target to have no live post.
 */
#include "db/scheduled.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/export.hpp"
#include "db_fixture.hpp"

namespace quillory::db {
namespace {

using namespace std::chrono_literals;

// Job and target are the same for every post made here, so two of them compete for the one live
// slot unless a test finishes the first. The timestamps are fixed at 10, which keeps a
// whole-struct comparison after a read predictable.
ScheduledPost post(std::string id, std::int64_t run_at, std::string mode = "local",
                   std::string status = "pending") {
  return ScheduledPost{.id = std::move(id),
                       .job_id = "job",
                       .target_id = "target",
                       .target_name = "My blog",
                       .target_kind = "website",
                       .title = "An article",
                       .run_at = run_at,
                       .mode = std::move(mode),
                       .status = std::move(status),
                       .created_at = 10,
                       .updated_at = 10};
}

std::vector<std::string> ids(const std::vector<ScheduledPost>& posts) {
  std::vector<std::string> out;
  for (const auto& p : posts) out.push_back(p.id);
  return out;
}

class ScheduledTest : public testing::DbTest {};

TEST_F(ScheduledTest, AnEmptyTableHasNothingDue) {
  EXPECT_TRUE(fetch_scheduled_posts(pool_).value().empty());
  EXPECT_TRUE(fetch_due_local_posts(pool_, 1'000'000).value().empty());
  EXPECT_TRUE(fetch_due_wordpress_posts(pool_, 1'000'000).value().empty());
  EXPECT_EQ(count_live_scheduled_posts(pool_, "job", "target").value(), 0);
  auto gone = fetch_scheduled_post(pool_, "nope");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), AppError::not_found("That scheduled post no longer exists."));
}

TEST_F(ScheduledTest, DuePostsMatchModeStatusAndTime) {
  const std::int64_t now = 5000;
  // With now at 5000, the local query must take run_at 5000 and 1 but not 5001, so the bound is
  // inclusive. A local post is due while pending, a wordpress one once it is scheduled, which
  // leaves wp-pending out although its time has passed.
  const std::vector<ScheduledPost> posts = {
      post("local-now", now),
      post("local-later", now + 1),
      post("local-long-ago", 1),
      post("local-sent", now - 10, "local", "sent"),
      post("wp-pending", now - 10, "wordpress", "pending"),
      post("wp-due", now, "wordpress", "scheduled"),
      post("wp-later", now + 1, "wordpress", "scheduled"),
  };
  for (const auto& p : posts) ASSERT_TRUE(insert_scheduled_post(pool_, p).has_value());
  EXPECT_EQ(ids(fetch_due_local_posts(pool_, now).value()),
            (std::vector<std::string>{"local-long-ago", "local-now"}));
  EXPECT_EQ(ids(fetch_due_wordpress_posts(pool_, now).value()), std::vector<std::string>{"wp-due"});
  EXPECT_EQ(fetch_scheduled_post(pool_, "wp-due").value(), posts[5]);

  auto duplicate = insert_scheduled_post(pool_, posts[0]);
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error(), AppError::internal("UNIQUE constraint failed: scheduled_posts.id"));
}

TEST_F(ScheduledTest, TheFullListIsByRunAtThenCreatedAt) {
  // a and b tie on run_at 100. b goes in first, yet a leads with created_at 5 against 20.
  ScheduledPost b = post("b", 100);
  b.created_at = 20;
  ScheduledPost a = post("a", 100);
  a.created_at = 5;
  for (const auto& p : {post("late", 200), b, a, post("early", 50)}) {
    ASSERT_TRUE(insert_scheduled_post(pool_, p).has_value());
  }
  EXPECT_EQ(ids(fetch_scheduled_posts(pool_).value()),
            (std::vector<std::string>{"early", "a", "b", "late"}));
}

TEST_F(ScheduledTest, StatusUpdatesKeepRunAtAndLinkButReplaceTheMessage) {
  ASSERT_TRUE(insert_scheduled_post(pool_, post("p", 100)).has_value());
  // The clock is set in milliseconds and updated_at is read back as 123456, so the column holds
  // milliseconds since the epoch.
  clock_->set_now(std::chrono::system_clock::time_point(123'456ms));
  ASSERT_TRUE(
      set_scheduled_post_status(pool_, "p", "scheduled", 300, "https://x.test/p", "Scheduled.")
          .has_value());
  // An absent run_at or link keeps the stored value, here 300 and the address, while an absent
  // message clears the column. A caller that wants to keep the old message has to pass it again.
  ASSERT_TRUE(
      set_scheduled_post_status(pool_, "p", "failed", std::nullopt, std::nullopt, std::nullopt)
          .has_value());
  ScheduledPost p = fetch_scheduled_post(pool_, "p").value();
  EXPECT_EQ(p.status, "failed");
  EXPECT_EQ(p.run_at, 300);
  EXPECT_EQ(p.link, "https://x.test/p");
  EXPECT_EQ(p.message, std::nullopt);
  EXPECT_EQ(p.updated_at, 123'456);

  clock_->advance(1s);
  ASSERT_TRUE(touch_scheduled_post(pool_, "p").has_value());
  ScheduledPost touched = fetch_scheduled_post(pool_, "p").value();
  EXPECT_EQ(touched.updated_at, 124'456);
  // Levelling updated_at before the full comparison shows that the touch changed no other field.
  touched.updated_at = p.updated_at;
  EXPECT_EQ(touched, p);

  // An unknown id is still a success, so the result does not tell a caller whether a row was
  // changed.
  EXPECT_TRUE(set_scheduled_post_status(pool_, "ghost", "sent", {}, {}, {}).has_value());
  ASSERT_TRUE(delete_scheduled_post_row(pool_, "p").has_value());
  EXPECT_EQ(fetch_scheduled_post(pool_, "p").error(),
            AppError::not_found("That scheduled post no longer exists."));
}

// A write guarded by the status read earlier leaves a claim taken in
// between alone, so a sender's "sending" is never replaced by a move.
TEST_F(ScheduledTest, GuardedWritesChangeRunAtOnlyWhileTheStatusHolds) {
  ASSERT_TRUE(insert_scheduled_post(pool_, post("p", 100)).has_value());
  // Both statuses are pending here, so the write moves run_at and leaves the status in place. The
  // returned bool tells whether the guard matched.
  EXPECT_EQ(set_scheduled_post_status_if(pool_, "p", "pending", "pending", {}, "Moved.", 500),
            true);
  EXPECT_EQ(fetch_scheduled_post(pool_, "p").value().run_at, 500);

  // The claim takes a list of statuses it may start from and puts the row in sending. The second
  // guarded write then finds no pending row, returns false and leaves run_at at 500 instead of
  // 900.
  const std::string_view from[] = {"pending"};
  ASSERT_EQ(claim_scheduled_post(pool_, "p", from), true);
  EXPECT_EQ(set_scheduled_post_status_if(pool_, "p", "pending", "pending", {}, "Moved.", 900),
            false);
  ScheduledPost p = fetch_scheduled_post(pool_, "p").value();
  EXPECT_EQ(p.status, "sending");
  EXPECT_EQ(p.run_at, 500);
}

TEST_F(ScheduledTest, OnlyPendingAndScheduledPostsAreLive) {
  ASSERT_EQ(insert_scheduled_post_unless_live(pool_, post("first", 100)).value(),
            ScheduleOutcome::inserted);
  EXPECT_EQ(insert_scheduled_post_unless_live(pool_, post("second", 200)).value(),
            ScheduleOutcome::already_live);
  EXPECT_EQ(fetch_scheduled_posts(pool_).value().size(), 1u);  // nothing written

  for (const char* done : {"failed", "sent", "cancelled"}) {
    SCOPED_TRACE(done);
    ASSERT_TRUE(set_scheduled_post_status(pool_, "first", done, {}, {}, {}).has_value());
    EXPECT_EQ(count_live_scheduled_posts(pool_, "job", "target").value(), 0);
  }
  EXPECT_EQ(insert_scheduled_post_unless_live(pool_, post("again", 300)).value(),
            ScheduleOutcome::inserted);
  EXPECT_EQ(count_live_scheduled_posts(pool_, "job", "target").value(), 1);
  EXPECT_EQ(count_live_scheduled_posts(pool_, "job", "other-target").value(), 0);
}

// Two schedule requests at the same moment must not both pass the check.
TEST_F(ScheduledTest, ConcurrentScheduleRequestsInsertOnePost) {
  std::mutex mu;
  std::vector<ScheduleOutcome> outcomes;
  {
    // The inner scope matters: jthread joins in its destructor, so the five requests are over
    // before outcomes is read without the lock.
    std::vector<std::jthread> requests;
    for (int i = 0; i < 5; ++i) {
      requests.emplace_back([&, i] {
        auto outcome = insert_scheduled_post_unless_live(pool_, post("p" + std::to_string(i), 9));
        std::lock_guard lock(mu);
        // A failed assertion in here only leaves the lambda, so the size check after the join is
        // what stops the test when an outcome is missing.
        ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
        outcomes.push_back(*outcome);
      });
    }
  }
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ScheduleOutcome::inserted), 1);
  EXPECT_EQ(fetch_scheduled_posts(pool_).value().size(), 1u);
}

TEST_F(ScheduledTest, PostsOutliveTheirTarget) {
  ASSERT_TRUE(save_export_target(pool_, ExportTarget{.id = "target",
                                                     .kind = "website",
                                                     .name = "My blog",
                                                     .base_url = "https://example.com",
                                                     .username = "me"})
                  .has_value());
  ASSERT_TRUE(insert_scheduled_post(pool_, post("p", 100)).has_value());
  ASSERT_TRUE(delete_export_target(pool_, "target").has_value());
  // The name and kind are stored on the post itself, so they can still be read once the target row
  // is gone.
  const ScheduledPost kept = fetch_scheduled_post(pool_, "p").value();
  EXPECT_EQ(kept.target_name, "My blog");
  EXPECT_EQ(kept.target_kind, "website");
}

}  // namespace
}  // namespace quillory::db
