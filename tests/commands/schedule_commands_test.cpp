// Scheduling a post and the commands on scheduled entries, on a real
// database with an injected clock, against the loopback WordPress and
// website fakes.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/command_fixture.hpp"
#include "commands/publish_context.hpp"
#include "commands/schedule.hpp"
#include "commands/wordpress.hpp"
#include "db/db_fixture.hpp"
#include "export/document_nodes.hpp"
#include "export/secret_scrub.hpp"
#include "export/website_fields.hpp"
#include "peers/website_fake.hpp"
#include "peers/wordpress_fake.hpp"
#include "scheduler/scheduler.hpp"
#include "support/eventually.hpp"
#include "support/login_echoes.hpp"
#include "util/clock.hpp"

namespace quillory::commands {
namespace {

using namespace exports::nodes;
using namespace std::chrono_literals;
using db::ScheduledPost;
using nlohmann::json;
using peers::Reply;
using peers::WebsiteFake;
using peers::WordPressFake;
using testing::CommandTest;
using testing::kJobId;

constexpr std::string_view kPasswordMissing =
    "The application password for this site is missing. Edit the site and paste it again.";

// A site that needs no login and takes no pictures, so a delivery is a single request. The tests
// below rely on that when they count requests.
exports::WebsiteConfig open_website(const WebsiteFake& fake) {
  return {.url = fake.url(),
          .method = "POST",
          .auth = "none",
          .auth_header = "",
          .images = "none",
          .fields = {{"title", "title"}}};
}

class ScheduleTest : public CommandTest {
 protected:
  // The article has a picture, so scheduling for WordPress also goes through the picture step. The
  // website and the WordPress site are both connected up front, and most tests just name "wp" or
  // "site".
  ScheduleTest() {
    add_article(doc({paragraph("Body."), picture("frames/f1.jpg")}));
    add_wordpress("wp", wordpress_.base_url(), "editor", "abcdefgh");
    add_website("site", open_website(website_));
  }
  // Reads the injected clock, which moves only when a test advances it. That makes a time of now()
  // + 60 exact, with no second lost while the test runs.
  std::int64_t now() const { return util::now_secs(*clock_); }
  // Takes the time as seconds from now, one hour unless a test says otherwise, and calls the
  // function directly and not through the command table.
  std::expected<ScheduledPost, AppError> schedule(std::string target, std::int64_t ahead = 3600,
                                                  std::string job = kJobId) {
    return schedule_post(env(), std::move(job), std::move(target), now() + ahead);
  }
  // value() throws if the read fails, so a database error ends the test and cannot pass for an
  // empty list.
  std::vector<ScheduledPost> rows() { return db::fetch_scheduled_posts(pool_).value(); }
  // Counts the updates that put post 77, the id the fake gives new posts, back to draft. The
  // comparison adds 1 or 0 for each update, so moving the post to another time is not counted.
  std::size_t drafts() {
    std::size_t n = 0;
    for (const auto& r : wordpress_.requests("POST", "posts/77"))
      n += WordPressFake::json_body(r)["status"] == "draft";
    return n;
  }

  // Both fakes are built before the constructor body runs, which needs their addresses.
  WordPressFake wordpress_;
  WebsiteFake website_;
};

TEST_F(ScheduleTest, TimeSiteAndArticleInThatOrder) {
  const std::string future = "Pick a time in the future.";
  struct Case {
    std::string target;
    std::int64_t ahead;
    std::string job;
    std::string error;  // "" when accepted
  };
  // An article can have one live entry for a site, so the second accepted time needs a site of its
  // own, and "s3" stays free for the refusals.
  add_website("s2", open_website(website_));
  add_website("s3", open_website(website_));
  // The limits are exact: 60 seconds ahead is accepted and 59 is not, 31'622'400 seconds (366 days
  // of 86'400) is accepted and one more is not. The last three rows show the order: a past time is
  // reported before a missing site, and a missing site before a missing article.
  const Case cases[] = {
      {"site", 59, kJobId, future},
      {"site", 60, kJobId, ""},
      {"s2", 31'622'400, kJobId, ""},
      {"s3", 31'622'401, kJobId, "Pick a date within the next year."},
      {"gone", -5, kJobId, future},
      {"gone", 3600, "0b1d0a2e-8c3f-4d6a-9e7b-2f4c6a8d0e13", "That site is no longer connected."},
      {"s3", 3600, "0b1d0a2e-8c3f-4d6a-9e7b-2f4c6a8d0e13", "This video has no article yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + std::to_string(c.ahead));
    auto scheduled = schedule(c.target, c.ahead, c.job);
    if (c.error.empty()) {
      EXPECT_TRUE(scheduled) << scheduled.error().text();
    } else {
      ASSERT_FALSE(scheduled);
      EXPECT_EQ(scheduled.error().message(), c.error);
    }
  }
  // The two accepted rows, for "site" and "s2"; no refusal left an entry.
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(ScheduleTest, AWebsiteEntryWaitsWithoutReadingTheSite) {
  // The configuration is a lone brace that cannot be parsed. Scheduling must still succeed,
  // because a website's settings are not read until the post is sent.
  ASSERT_TRUE(db::save_export_target(pool_, {.id = "broken",
                                             .kind = "website",
                                             .name = "Broken",
                                             .base_url = "x",
                                             .username = "",
                                             .config_json = "{"}));
  // Taken after the setup, so the check below shows that scheduling for a website reads nothing
  // from the store.
  const int reads = store_.reads;
  auto entry = schedule("broken");
  ASSERT_TRUE(entry) << entry.error().text();
  EXPECT_EQ(store_.reads, reads);
  EXPECT_EQ(entry->id.size(), 32u);
  EXPECT_EQ(entry->mode, "local");
  EXPECT_EQ(entry->status, "pending");
  EXPECT_EQ(entry->target_kind, "website");
  EXPECT_EQ(entry->target_name, "Broken");
  EXPECT_EQ(entry->title, "Stored title");
  EXPECT_EQ(entry->remote_id, std::nullopt);
  EXPECT_EQ(entry->link, std::nullopt);
  EXPECT_EQ(entry->message, "Quillory sends it at the chosen time. Keep Quillory open until then.");
  EXPECT_EQ(entry->created_at, util::now_ms(*clock_));
  EXPECT_EQ(entry->updated_at, entry->created_at);
  // The returned entry is compared with the row field by field, so the caller sees what the
  // scheduler will later find.
  EXPECT_EQ(rows(), std::vector<ScheduledPost>{*entry});
}

TEST_F(ScheduleTest, AWordPressEntryIsAFuturePostOnTheSite) {
  const std::int64_t run_at = now() + 7200;
  // Goes through the command table, so this also covers the argument names jobId, targetId and
  // runAt and the field names of the reply.
  auto outcome =
      call("schedule_post", json{{"jobId", kJobId}, {"targetId", "wp"}, {"runAt", run_at}}.dump());
  ASSERT_TRUE(outcome.ok) << outcome.json;
  const json entry = json::parse(outcome.json);
  EXPECT_EQ(entry["mode"], "wordpress");
  EXPECT_EQ(entry["status"], "scheduled");
  EXPECT_EQ(entry["remote_id"], 77);
  // The post is not public yet, so the link leads to its edit page.
  EXPECT_TRUE(entry["link"].get<std::string>().ends_with("&action=edit"));
  EXPECT_EQ(entry["message"], "WordPress has the article and publishes it at the chosen time.");
  auto posts = wordpress_.requests("POST", "posts");
  ASSERT_EQ(posts.size(), 1u);
  const json post = WordPressFake::json_body(posts[0]);
  EXPECT_EQ(post["status"], "future");
  // date_gmt is in UTC and written without a zone letter, so the expected text is the ISO time
  // without its last character.
  std::string date = exports::format_iso_utc(run_at);
  date.pop_back();  // no "Z"
  EXPECT_EQ(post["date_gmt"], date);
  EXPECT_EQ(post["slug"], "the-slug");
}

TEST_F(ScheduleTest, WordPressPreparationFailuresAndAMissingArticleFile) {
  // A site without a saved password is refused with the sentence that tells the user how to mend
  // it.
  add_wordpress("nopass", wordpress_.base_url(), "editor", std::nullopt);
  EXPECT_EQ(schedule("nopass").error(), AppError::invalid_state(std::string(kPasswordMissing)));
  // Has a working address and a password, so its kind is the one thing left to refuse.
  ASSERT_TRUE(db::save_export_target(pool_, {.id = "other",
                                             .kind = "blogger",
                                             .name = "Other",
                                             .base_url = wordpress_.base_url(),
                                             .username = "editor"}));
  ASSERT_TRUE(secrets_.set("other", "abcdefgh"));
  EXPECT_EQ(schedule("other").error(), AppError::invalid_input(std::string(kNotWordPress)));
  // Both refusals come before the site is contacted, so no half-made post can be left there.
  EXPECT_TRUE(wordpress_.requests().empty());

  // The excerpt, slug and tags come from this file. Without it the post still goes out with an
  // empty excerpt and no tags, and the slug is left out altogether.
  std::filesystem::remove(job_dir() / "article.json");
  ASSERT_TRUE(schedule("wp"));
  const json post = WordPressFake::json_body(wordpress_.requests("POST", "posts").back());
  EXPECT_EQ(post["excerpt"], "");
  EXPECT_FALSE(post.contains("slug"));
  EXPECT_EQ(post["tags"], json::array());
}

// WordPress publishes a "future" post at once when its time is less than a
// minute ahead of the site's clock: the entry records it as sent, with the
// public link and the sentence that says why.
TEST_F(ScheduleTest, APostWordPressPublishedAtOnceIsSent) {
  const std::string live = wordpress_.base_url() + "/live-post/";
  // Answers one request; the next post gets the fake's usual reply with id 77 again, which the
  // second part of the test needs.
  wordpress_.reply(
      "POST", "posts",
      Reply::json(201, json{{"id", 78}, {"link", live}, {"status", "publish"}}.dump()));
  // 61 seconds passes the check of at least 60, so the early publishing is learned from the site's
  // reply and not from the clock here.
  auto scheduled = schedule("wp", 61);
  ASSERT_TRUE(scheduled) << scheduled.error().text();
  EXPECT_EQ(scheduled->status, "sent");
  EXPECT_EQ(scheduled->mode, "wordpress");
  EXPECT_EQ(scheduled->remote_id, 78);
  EXPECT_EQ(scheduled->link, live);
  EXPECT_EQ(scheduled->message, kPublishedAtOnce);
  EXPECT_EQ(rows(), std::vector<ScheduledPost>{*scheduled});
  // Not live, so the article may be planned again for that site.
  auto again = schedule("wp");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->status, "scheduled");

  // Moved to a time the site already reached: sent as well.
  wordpress_.reply(
      "POST", "posts/77",
      Reply::json(200, json{{"id", 77}, {"link", live}, {"status", "publish"}}.dump()));
  // 60 seconds is the shortest time a move accepts. The reply says "publish", so the moved entry
  // must end as sent and not stay scheduled for a post that is already public.
  auto moved = reschedule_post(env(), again->id, now() + 60);
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(moved->status, "sent");
  EXPECT_EQ(moved->link, live);
  EXPECT_EQ(moved->message, kPublishedAtOnce);
}

// A site that echoes the password, in any encoding: the entry's message
// and the error say the reply was left out, and no form of the password
// reaches the database file or its journal.
TEST_F(ScheduleTest, AnEchoedPasswordIsNeverStored) {
  const std::string left_out(exports::kReplyLeftOut);
  // The password in the encodings a site might send back, each with the text to put in a reply.
  const auto echoes = quillory::testing::login_echoes("abcdefgh");
  for (const auto& echo : echoes) {
    SCOPED_TRACE(echo.name);
    wordpress_.reply(
        "POST", "posts",
        Reply::json(201, quillory::testing::echoed(
                             {{"id", 78}, {"status", "future"}, {"link", echo.text}}, echo)
                             .dump()));
    auto scheduled = schedule("wp");
    ASSERT_TRUE(scheduled) << scheduled.error().text();
    EXPECT_EQ(scheduled->status, "scheduled");
    EXPECT_EQ(scheduled->remote_id, 78);
    // The link in the reply held the password, so the entry gets one built from the site's own
    // address and the post's id.
    EXPECT_EQ(scheduled->link, wordpress_.base_url() + "/wp-admin/post.php?post=78&action=edit");
    EXPECT_EQ(scheduled->message,
              "WordPress has the article and publishes it at the chosen time. " + left_out);
    EXPECT_EQ(rows(), std::vector<ScheduledPost>{*scheduled});
    // Clears the live entry; otherwise the next schedule would be refused as already scheduled
    // before the error reply could be seen.
    ASSERT_TRUE(db::delete_scheduled_post_row(pool_, scheduled->id));

    wordpress_.reply(
        "POST", "posts",
        Reply::json(500,
                    quillory::testing::echoed({{"message", "refused " + echo.text}}, echo).dump()));
    EXPECT_EQ(schedule("wp").error(),
              AppError::invalid_input("WordPress returned an error (500 Internal Server Error). " +
                                      left_out));
    // A failed post leaves no entry, so the next encoding starts with an empty table again.
    EXPECT_TRUE(rows().empty());
  }
  // Searches the raw bytes after the rows are deleted: a deleted row can leave its text in the
  // file, so looking at the rows would not be enough.
  const std::string bytes = database_bytes();
  for (const auto& echo : echoes) {
    for (const std::string& piece : quillory::testing::stored_pieces(echo))
      EXPECT_EQ(bytes.find(piece), std::string::npos) << echo.name;
  }
}

TEST_F(ScheduleTest, PicturesLeftOutAreNamedInTheEntry) {
  // Keeps the file in place but makes it undecodable. The post goes out without the picture,
  // nothing is uploaded as media, and the entry's message names the file so that the user can
  // tell.
  quillory::testing::write_file(job_dir() / "frames/f1.jpg", "not a picture");
  auto scheduled = schedule("wp");
  ASSERT_TRUE(scheduled) << scheduled.error().text();
  EXPECT_EQ(scheduled->message,
            "WordPress has the article and publishes it at the chosen time. The picture "
            "\"f1.jpg\" could not be read as a picture and was left out.");
  EXPECT_TRUE(wordpress_.requests("POST", "media").empty());
}

TEST_F(ScheduleTest, OneLiveEntryPerArticleAndSite) {
  auto first = schedule("site");
  ASSERT_TRUE(first);
  ASSERT_TRUE(schedule("wp"));
  // A live entry blocks a second one for the same site, whether it waits here or on the WordPress
  // site. The entries for "site" and "wp" do not block each other.
  for (std::string target : {"site", "wp"}) {
    auto again = schedule(target);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), AppError::invalid_state(std::string(kAlreadyScheduled)));
  }
  // A cancelled, sent or failed entry no longer counts as live. The new entry is marked sent at
  // the end of the turn, or it would block the next one.
  for (std::string status : {"cancelled", "sent", "failed"}) {
    ASSERT_TRUE(db::set_scheduled_post_status(pool_, first->id, status, std::nullopt, std::nullopt,
                                              std::nullopt));
    auto next = schedule("site");
    ASSERT_TRUE(next) << status;
    ASSERT_TRUE(db::set_scheduled_post_status(pool_, next->id, "sent", std::nullopt, std::nullopt,
                                              std::nullopt));
  }
  // The first website entry, the WordPress entry and one more for each of the three statuses.
  EXPECT_EQ(rows().size(), 5u);
}

TEST_F(ScheduleTest, OverlappingCallsLeaveOneLivePost) {
  // Both start as errors, so a call that never stored its result could not be taken for a success.
  std::expected<ScheduledPost, AppError> a = std::unexpected(AppError::internal("")), b = a;
  {
    // The threads are joined at the end of this block, so both results are complete before they
    // are read.
    std::jthread one([&] { a = schedule("wp"); });
    std::jthread two([&] { b = schedule("wp"); });
  }
  // One call wins and the other is told that the article is already scheduled, whichever comes
  // first.
  EXPECT_NE(a.has_value(), b.has_value());
  EXPECT_EQ((a ? b : a).error().message(), kAlreadyScheduled);
  EXPECT_EQ(rows().size(), 1u);
  // The loser may have reached the site before it was refused. It must then turn its post back
  // into a draft, so 2 posts less 1 draft, or 1 post less none, leaves one to be published.
  EXPECT_EQ(wordpress_.requests("POST", "posts").size() - drafts(), 1u);
}

TEST_F(ScheduleTest, APostWithoutItsEntryGoesBackToDraft) {
  // Lets the site accept the post and then refuses the entry. Without the step back to draft,
  // WordPress would publish an article that this program has no record of and the user could not
  // cancel.
  db::testing::exec_sql(pool_,
                        "CREATE TRIGGER refuse BEFORE INSERT ON scheduled_posts "
                        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  auto scheduled = schedule("wp");
  ASSERT_FALSE(scheduled);
  EXPECT_EQ(scheduled.error().kind(), AppError::Kind::internal);
  EXPECT_EQ(drafts(), 1u);
  EXPECT_TRUE(rows().empty());
}

class EntryCommandsTest : public ScheduleTest {
 protected:
  // An entry as the scheduler and the commands leave them.
  ScheduledPost add_entry(const std::string& id, const std::string& mode, const std::string& status,
                          std::string target = "") {
    const bool wordpress = mode == "wordpress";
    ScheduledPost post{.id = id,
                       .job_id = kJobId,
                       .target_id = target.empty() ? (wordpress ? "wp" : "site") : target,
                       .target_name = "Site",
                       .target_kind = wordpress ? "wordpress" : "website",
                       .title = "Stored title",
                       .run_at = now() + 600,
                       .mode = mode,
                       .status = status,
                       .remote_id = wordpress ? std::optional<std::int64_t>(77) : std::nullopt,
                       .link = "https://old.example/link",
                       .message = "Old.",
                       .created_at = 1000,
                       .updated_at = 1000};
    EXPECT_TRUE(db::insert_scheduled_post(pool_, post));
    return post;
  }
  // Throws when the row is missing, so a test that expects a deleted entry has to call
  // fetch_scheduled_post itself.
  ScheduledPost stored(const std::string& id) {
    return db::fetch_scheduled_post(pool_, id).value();
  }
};

// Runs the four commands on seven pairs of mode and status. The row is deleted and added again
// before the next command, so what one command does to the entry cannot affect the answer of
// another.
TEST_F(EntryCommandsTest, EachCommandByModeAndStatus) {
  struct Row {
    std::string mode, status;
    std::string reschedule;  // the new status, or the refusal
    std::string cancel;      // the stored message, "unchanged", or the refusal
    std::string send;        // "sent", or the refusal
    std::string remove;      // "removed", or the refusal
  };
  const std::string moved = "This post can no longer be moved.";
  const std::string not_here = "This post cannot be sent from here.";
  const std::string first = "Cancel the post first.";
  const std::string draft = "Cancelled. The article stays on your site as a draft.";
  // Only a local entry that is pending or failed can be sent from here. An entry in "sending"
  // refuses all four commands, and a live one, pending or scheduled, has to be cancelled before it
  // can be deleted.
  const Row table[] = {
      {"local", "pending", "pending", "Cancelled.", "sent", first},
      {"local", "failed", "pending", "Cancelled.", "sent", "removed"},
      {"wordpress", "scheduled", "scheduled", draft, not_here, first},
      {"wordpress", "failed", moved, draft, not_here, "removed"},
      {"local", "sent", moved, std::string(kAlreadySent), not_here, "removed"},
      {"wordpress", "cancelled", moved, "unchanged", not_here, "removed"},
      {"local", "sending", moved, std::string(kSendingNow), not_here, std::string(kSendingNow)},
  };
  const std::int64_t run_at = now() + 7200;
  int n = 0;
  for (const Row& row : table) {
    SCOPED_TRACE(row.mode + " " + row.status);
    const std::string id = "e" + std::to_string(++n);
    const ScheduledPost before = add_entry(id, row.mode, row.status);

    auto rescheduled = reschedule_post(env(), id, run_at);
    if (row.reschedule == moved) {
      EXPECT_EQ(rescheduled.error(), AppError::invalid_state(moved));
      // A refusal must leave the whole row as it was, the time of its last update included.
      EXPECT_EQ(stored(id), before);
    } else {
      ASSERT_TRUE(rescheduled) << rescheduled.error().text();
      EXPECT_EQ(rescheduled->status, row.reschedule);
      EXPECT_EQ(rescheduled->run_at, run_at);
      // Moving a post keeps its link, since the reply of the site may have none to offer.
      EXPECT_EQ(rescheduled->link, before.link);
      EXPECT_EQ(*rescheduled, stored(id));
    }

    ASSERT_TRUE(db::delete_scheduled_post_row(pool_, id));
    add_entry(id, row.mode, row.status);
    auto sent = send_scheduled_post_now(env(), id);
    if (row.send == not_here) {
      EXPECT_EQ(sent.error(), AppError::invalid_state(not_here));
    } else {
      ASSERT_TRUE(sent) << sent.error().text();
      EXPECT_EQ(sent->status, "sent");
    }

    ASSERT_TRUE(db::delete_scheduled_post_row(pool_, id));
    add_entry(id, row.mode, row.status);
    // Moved after the row is added, so run_at still equals the one in "before" and the whole rows
    // can be compared. The seven rows advance the clock by 35 seconds in total, which leaves the
    // new time of 7200 seconds ahead valid.
    clock_->advance(5s);
    const std::size_t requests = website_.requests().size() + wordpress_.requests().size();
    auto cancelled = cancel_scheduled_post(env(), id);
    if (row.cancel == kSendingNow || row.cancel == kAlreadySent) {
      EXPECT_EQ(cancelled.error(), AppError::invalid_state(row.cancel));
      EXPECT_EQ(stored(id), before);
    } else if (row.cancel == "unchanged") {
      // Cancelling a cancelled entry succeeds and changes nothing, so a repeated click does no
      // harm and the first message stays.
      ASSERT_TRUE(cancelled) << cancelled.error().text();
      EXPECT_EQ(stored(id), before);
    } else {
      ASSERT_TRUE(cancelled) << cancelled.error().text();
      EXPECT_EQ(stored(id).status, "cancelled");
      EXPECT_EQ(stored(id).message, row.cancel);
    }
    // True counts as one request. Only the post that waits on the WordPress site needs a call to
    // take it back; the failed WordPress entry gets the same message without one.
    const bool on_site = row.status == "scheduled";
    EXPECT_EQ(website_.requests().size() + wordpress_.requests().size(), requests + on_site);

    ASSERT_TRUE(db::delete_scheduled_post_row(pool_, id));
    // Takes a new copy to compare with, because the clock has moved and run_at is five seconds
    // later than in "before".
    const ScheduledPost kept = add_entry(id, row.mode, row.status);
    auto removed = delete_scheduled_post(env(), id);
    if (row.remove != "removed") {
      EXPECT_EQ(removed.error(), AppError::invalid_state(row.remove));
      EXPECT_EQ(stored(id), kept);
    } else {
      EXPECT_TRUE(removed);
      EXPECT_FALSE(db::fetch_scheduled_post(pool_, id));
    }
    // Also succeeds when the command has already removed the row, so the loop needs no special
    // case.
    ASSERT_TRUE(db::delete_scheduled_post_row(pool_, id));
  }
  // The site was asked to move the post, then to take it back to draft.
  auto updates = wordpress_.requests("POST", "posts/77");
  // Both come from the one scheduled WordPress row. The entries with other statuses caused no
  // update, though several of them carry the same remote id.
  ASSERT_EQ(updates.size(), 2u);
  std::string date = exports::format_iso_utc(run_at);
  date.pop_back();
  EXPECT_EQ(WordPressFake::json_body(updates[0]), (json{{"status", "future"}, {"date_gmt", date}}));
  EXPECT_EQ(WordPressFake::json_body(updates[1]), (json{{"status", "draft"}}));
}

TEST_F(EntryCommandsTest, UnknownIdsAndTheList) {
  EXPECT_EQ(list_scheduled_posts(env()).value(), std::vector<ScheduledPost>{});
  // The four commands give the same answer for an id that does not exist, also where the status
  // would decide otherwise.
  const AppError gone = AppError::not_found("That scheduled post no longer exists.");
  EXPECT_EQ(reschedule_post(env(), "x", now() + 3600).error(), gone);
  EXPECT_EQ(cancel_scheduled_post(env(), "x").error(), gone);
  EXPECT_EQ(send_scheduled_post_now(env(), "x").error(), gone);
  EXPECT_EQ(delete_scheduled_post(env(), "x").error(), gone);

  ScheduledPost later = add_entry("later", "local", "sent");
  // This row was inserted first but is now the newer one, so the expected order can only come from
  // created_at and not from the order of insertion.
  db::testing::exec_sql(pool_, "UPDATE scheduled_posts SET created_at = 2000 WHERE id = 'later'");
  add_entry("earlier", "local", "sent");
  auto listed = call("list_scheduled_posts", "{}");
  ASSERT_TRUE(listed.ok);
  const json list = json::parse(listed.json);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "earlier");
  EXPECT_EQ(list[1]["id"], "later");
  // The time is checked before the state.
  EXPECT_EQ(reschedule_post(env(), "later", now() + 30).error().message(),
            "Pick a time in the future.");
}

TEST_F(EntryCommandsTest, PostsAndSitesThatAreGone) {
  add_entry("held", "wordpress", "scheduled");
  // The post was deleted on the site. Moving it has to fail and leave the entry scheduled, but a
  // cancel, given the same reply below, succeeds: a post that is gone can no longer be published.
  wordpress_.reply("POST", "posts/77", Reply::json(404, R"({"code":"rest_post_invalid_id"})"));
  EXPECT_EQ(reschedule_post(env(), "held", now() + 3600).error(),
            AppError::not_found("That post no longer exists on the site."));
  EXPECT_EQ(stored("held").status, "scheduled");
  wordpress_.reply("POST", "posts/77", Reply::json(404, R"({"code":"rest_post_invalid_id"})"));
  ASSERT_TRUE(cancel_scheduled_post(env(), "held"));
  EXPECT_EQ(stored("held").status, "cancelled");

  // The entry outlived its site. It cannot be moved, but it can be cancelled and then deleted, or
  // it would stay in the list for good. With no site to ask, its own message says so and no
  // request is made.
  add_entry("orphan", "wordpress", "scheduled", "removed-site");
  const std::size_t requests = wordpress_.requests().size();
  EXPECT_EQ(reschedule_post(env(), "orphan", now() + 3600).error(),
            AppError::not_found("That site is no longer connected."));
  EXPECT_EQ(stored("orphan").status, "scheduled");
  ASSERT_TRUE(cancel_scheduled_post(env(), "orphan"));
  EXPECT_EQ(stored("orphan").status, "cancelled");
  EXPECT_EQ(stored("orphan").message, kCancelledSiteGone);
  EXPECT_EQ(wordpress_.requests().size(), requests);
  EXPECT_TRUE(delete_scheduled_post(env(), "orphan"));
}

TEST_F(EntryCommandsTest, SendNowLateFailedAndOnce) {
  // A post counts as late when more than 300 seconds have passed: 301 gets the late note in front
  // of its message and 300 does not.
  for (auto [late, prefixed] : {std::pair{301, true}, std::pair{300, false}}) {
    const std::string id = "late" + std::to_string(late);
    add_entry(id, "local", "failed");
    // add_entry puts the time in the future, so it is moved into the past here.
    db::testing::exec_sql(pool_, "UPDATE scheduled_posts SET run_at = " +
                                     std::to_string(now() - late) + " WHERE id = '" + id + "'");
    auto sent = send_scheduled_post_now(env(), id);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->message.value_or("").starts_with(scheduler::kSentLate), prefixed) << late;
  }

  add_entry("orphan", "local", "pending", "removed-site");
  // The call itself succeeds and returns the entry with status "failed" and the reason in its
  // message. Callers have to look at the status, not just at whether there was an error.
  auto failed = send_scheduled_post_now(env(), "orphan");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, "failed");
  EXPECT_EQ(failed->message, "not found: That website is no longer connected.");

  // A scheduler pass and send-now on the same due entry: one delivery.
  add_entry("due", "local", "pending");
  // A time long past makes the entry due, so the scheduler pass picks it up as well.
  db::testing::exec_sql(pool_, "UPDATE scheduled_posts SET run_at = 5 WHERE id = 'due'");
  const std::size_t before = website_.requests().size();
  {
    // Either thread may claim the entry first. The result of send-now is ignored, since it may
    // find the entry already taken; what counts is one request and the status "sent".
    std::jthread pass([&] { scheduler::Scheduler(publish_context(*state_)).run_pass(now()); });
    std::jthread now_too([&] { (void)send_scheduled_post_now(env(), "due"); });
  }
  EXPECT_EQ(website_.requests().size(), before + 1);
  EXPECT_EQ(stored("due").status, "sent");
}

// A website that holds its reply until the test lets it go: the entry is
// "sending" all that time, and cancel and delete refuse it and change
// nothing, so what the site gets is recorded.
TEST_F(EntryCommandsTest, CancelAndDeleteRefuseAPostBeingSent) {
  add_entry("p", "local", "pending");
  // Shared between the test and the held reply, so the gate lives as long as either of them needs
  // it.
  auto gate = std::make_shared<peers::StallGate>();
  Reply held = Reply::json(201, R"({"url":"https://site.example/p"})");
  held.stall_after = 0;
  held.gate = gate;
  website_.reply(held);
  std::jthread sender([&] { (void)send_scheduled_post_now(env(), "p"); });
  // Destroyed before the sender, so a failed check never leaves it waiting.
  const std::unique_ptr<peers::StallGate, void (*)(peers::StallGate*)> opened_at_end(
      gate.get(), [](peers::StallGate* g) { g->open(); });
  // The entry must be marked "sending" before the request leaves, so once the site has a request
  // the status can be checked without a race.
  ASSERT_TRUE(quillory::testing::eventually([&] { return !website_.requests().empty(); }));
  ASSERT_EQ(stored("p").status, "sending");
  const ScheduledPost sending = stored("p");
  EXPECT_EQ(cancel_scheduled_post(env(), "p").error(),
            AppError::invalid_state(std::string(kSendingNow)));
  EXPECT_EQ(delete_scheduled_post(env(), "p").error(),
            AppError::invalid_state(std::string(kSendingNow)));
  // The refused commands did not touch the row; the sender still owns it and will write the
  // outcome.
  EXPECT_EQ(stored("p"), sending);

  gate->open();
  // Waits for the sender to store the outcome. Reading the row right after opening the gate could
  // still find "sending".
  sender.join();
  EXPECT_EQ(stored("p").status, "sent");
  EXPECT_EQ(stored("p").link, "https://site.example/p");
  // It went out: a cancel now says so and changes nothing.
  EXPECT_EQ(cancel_scheduled_post(env(), "p").error(),
            AppError::invalid_state(std::string(kAlreadySent)));
  EXPECT_EQ(stored("p").status, "sent");
  EXPECT_EQ(website_.requests().size(), 1u);
}

// "Send now" and a cancel, the cancel at once, once the site has the
// request, or once the send has ended, again and again: whichever wins, a
// cancel that answers success stopped the post before anything went out,
// and one that did not stop it says so.
TEST_F(EntryCommandsTest, ACancelRacingSendNowNeverHidesAPostThatWentOut) {
  enum class Moment { at_once, site_has_it, send_ended };
  for (int race = 0; race < 15; ++race) {
    // Goes round the three moments, so 15 races give five of each.
    const auto moment = static_cast<Moment>(race % 3);
    const std::string id = "race" + std::to_string(race);
    add_entry(id, "local", "pending");
    // The fake keeps the requests of earlier races, so a delivery shows as growth over this count.
    const std::size_t before = website_.requests().size();
    std::atomic<bool> ended = false;
    std::expected<void, AppError> cancelled;
    {
      std::jthread sender([&] {
        (void)send_scheduled_post_now(env(), id);
        // Set after the call returns, so a cancel that waits for it meets a finished send.
        ended = true;
      });
      if (moment == Moment::site_has_it) {
        ASSERT_TRUE(
            quillory::testing::eventually([&] { return website_.requests().size() > before; }));
      } else if (moment == Moment::send_ended) {
        ASSERT_TRUE(quillory::testing::eventually([&] { return ended.load(); }));
      }
      // Runs while the sender may be at any step. The end of the block joins the sender, so the
      // request count and the status read afterwards are final.
      cancelled = cancel_scheduled_post(env(), id);
    }
    const bool went_out = website_.requests().size() > before;
    SCOPED_TRACE(id + (went_out ? " went out" : " stayed"));
    // Only the cancel made at once can win. In the other two cases the site had the request before
    // the cancel began.
    if (moment != Moment::at_once) {
      EXPECT_TRUE(went_out);
    }
    if (cancelled) {
      EXPECT_FALSE(went_out);
      EXPECT_EQ(stored(id).status, "cancelled");
    } else {
      EXPECT_TRUE(went_out);
      // A cancel that comes too late may meet the entry while it is being sent or after it has
      // been stored, so both refusals are right. Either way the entry ends as "sent".
      EXPECT_TRUE(cancelled.error() == AppError::invalid_state(std::string(kAlreadySent)) ||
                  cancelled.error() == AppError::invalid_state(std::string(kSendingNow)))
          << cancelled.error().text();
      EXPECT_EQ(stored(id).status, "sent");
    }
  }
}

TEST_F(EntryCommandsTest, AnOutcomeThatCannotBeStored) {
  add_entry("p", "local", "pending");
  // Lets the entry be marked "sending" but refuses any other change of status, so the post goes
  // out and its outcome cannot be written.
  db::testing::exec_sql(pool_,
                        "CREATE TRIGGER refuse BEFORE UPDATE OF status ON scheduled_posts "
                        "WHEN NEW.status <> 'sending' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto sent = send_scheduled_post_now(env(), "p");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), AppError::Kind::internal);
  // The entry stays in "sending" and does not go back to pending. The site already has the post,
  // and an entry that looked unsent could be delivered a second time.
  EXPECT_EQ(stored("p").status, "sending");
  EXPECT_EQ(website_.requests().size(), 1u);
}

}  // namespace
}  // namespace quillory::commands
