// The post scheduler on a real database with a fake clock, against a
// loopback website and a loopback WordPress.
#include "scheduler/scheduler.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>

#include "db/scheduled.hpp"
#include "export/document_nodes.hpp"
#include "export/publish_fixture.hpp"
#include "export/secret_scrub.hpp"
#include "peers/website_fake.hpp"
#include "peers/wordpress_fake.hpp"
#include "support/eventually.hpp"
#include "support/login_echoes.hpp"
#include "support/threads.hpp"

namespace quillory::scheduler {
namespace {

using namespace std::chrono_literals;
using namespace exports::nodes;
using exports::testing::kJobId;
using peers::Reply;
using peers::WebsiteFake;
using peers::WordPressFake;

constexpr std::string_view kRemoved = "The post was removed from your site.";
constexpr std::string_view kByWordPress = "Published by WordPress.";

// A fake clock whose sleeps end the run: the `limit`-th sleep requests the stop.
class StoppingClock final : public util::Clock {
 public:
  StoppingClock(util::FakeClock& inner, std::stop_source& source, std::size_t limit)
      : inner_(inner), source_(source), limit_(limit) {}
  std::chrono::system_clock::time_point now() const override { return inner_.now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return inner_.steady_now(); }
  // The stop is requested before the inner sleep, and the inner sleep is still called, so the last
  // wait is recorded too: with a limit of 3, the fake clock lists three waits.
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) const override {
    if (++count_ >= limit_) source_.request_stop();
    return inner_.sleep_for(duration, stop);
  }

 private:
  // Both references are borrowed: the fake clock and the stop source must outlive this clock and
  // the scheduler that runs on it.
  util::FakeClock& inner_;
  std::stop_source& source_;
  std::size_t limit_;
  // Mutable because sleep_for is const in util::Clock. The counter is plain and unlocked, so one
  // instance serves one thread.
  mutable std::size_t count_ = 0;
};

class SchedulerTest : public exports::testing::PublishTest {
 protected:
  // Every test starts with one article and two connected targets. Their ids "site" and "wp" are
  // the ones local() and held() put into their rows, so the ids have to change together.
  SchedulerTest() {
    add_article(doc({paragraph("Body.")}));
    add_website("site", website_config());
    add_wordpress("wp", wordpress_.base_url(), "editor", "abcdefgh");
  }

  // The smallest mapping: only the title is sent, without a login or images. A test that needs a
  // login changes the returned copy.
  exports::WebsiteConfig website_config() const {
    return {.url = website_.url(),
            .method = "POST",
            .auth = "none",
            .auth_header = "",
            .images = "none",
            .fields = {{"title", "title"}}};
  }

  std::int64_t now() const { return util::now_secs(*clock_); }

  // A row that the scheduler sends itself. run_at is in seconds, while updated_at is in
  // milliseconds, so the default of 1000 lies one second after 1970 and any later stamp is easy to
  // tell from it.
  db::ScheduledPost local(std::string id, std::int64_t run_at, std::string status = "pending") {
    return {.id = std::move(id),
            .job_id = kJobId,
            .target_id = "site",
            .target_name = "Site",
            .target_kind = "website",
            .title = "Stored title",
            .run_at = run_at,
            .mode = "local",
            .status = std::move(status),
            .created_at = 1000,
            .updated_at = 1000};
  }
  // A row whose article WordPress already has, so a pass only asks for its state. It starts from
  // local() and replaces what differs. Without a remote id there is nothing to ask about, which
  // HeldPostsAreCheckedWhenNearOrStale relies on.
  db::ScheduledPost held(std::string id, std::int64_t run_at, std::optional<std::int64_t> remote,
                         std::int64_t updated_at = 1000) {
    db::ScheduledPost p = local(std::move(id), run_at, "scheduled");
    p.target_id = "wp";
    p.target_kind = "wordpress";
    p.mode = "wordpress";
    p.remote_id = remote;
    p.message = "WordPress has the article and publishes it at the chosen time.";
    p.updated_at = updated_at;
    return p;
  }
  // A failed ASSERT here leaves only this helper; the test itself goes on with the row missing.
  void add(const db::ScheduledPost& post) { ASSERT_TRUE(db::insert_scheduled_post(pool_, post)); }
  db::ScheduledPost stored(const std::string& id) {
    return db::fetch_scheduled_post(pool_, id).value();
  }

  // Each call builds a new scheduler, so two passes in a test share nothing but the database rows.
  // What stops a second send or check must therefore be stored there.
  Scheduler scheduler() const { return Scheduler(context()); }

  // The context on another clock.
  exports::PublishContext context_on(const util::Clock& clock) const {
    // The fields are given by position, so their order must follow PublishContext. The clock is
    // the only one replaced, and it must live as long as the context is used.
    exports::PublishContext ctx = context();
    return {ctx.pool, ctx.projects, ctx.secrets, clock, ctx.website_limits, ctx.wordpress_limits};
  }
  // Runs the loop on the fake clock until its `sleeps`-th wait.
  void run_until(std::size_t sleeps) {
    // The loop runs on the calling thread and returns after the stop, so a test can read the rows
    // without further waiting. Time moves only on the fake clock.
    std::stop_source stop;
    StoppingClock clock(*clock_, stop, sleeps);
    Scheduler(context_on(clock)).run(stop.get_token());
  }

  WebsiteFake website_;
  WordPressFake wordpress_;
};

TEST_F(SchedulerTest, LoopWaitsThenPassesAndPauses) {
  add(local("due", now() + 10));  // due once the first wait has passed
  run_until(3);
  // The first wait is 15 s, which brings the clock past the due time at 10 s, so the first pass
  // sends the post. A pause of 30 s follows each pass, and the stop comes in the third wait. The
  // single request shows that the second pass did not send the post again.
  EXPECT_EQ(clock_->sleeps(), (std::vector<std::chrono::nanoseconds>{15s, 30s, 30s}));
  EXPECT_EQ(stored("due").status, "sent");
  EXPECT_EQ(website_.requests().size(), 1u);
}

TEST_F(SchedulerTest, AStopEndsAWaitAtOnce) {
  // A real clock is needed here: the loop has to be truly blocked in its wait for the stop to have
  // something to end.
  util::SystemClock clock;
  std::chrono::steady_clock::time_point asked;
  {
    // Written by the loop's thread and polled by the test, hence atomic. Zero means the thread has
    // not started yet, and only a real id can be checked for a futex wait.
    std::atomic<pid_t> tid{0};
    std::jthread thread([&](std::stop_token stop) {
      tid = gettid();
      run_scheduler(context_on(clock), stop, {.first_wait = 600s});
    });
    // The stop comes while the loop sleeps in its first wait.
    ASSERT_TRUE(quillory::testing::eventually(
        [&] { return tid != 0 && quillory::testing::waits_on_futex(tid); }));
    asked = std::chrono::steady_clock::now();
  }  // the jthread asks for the stop and joins
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);  // the wait was ten minutes
}

// The two limits of a pass, each tested on both sides. A post is due when run_at equals the pass
// time but not one second later, and it counts as late from 301 seconds, not at 300.
TEST_F(SchedulerTest, PassSendsDuePostsWithTheirOutcome) {
  const std::int64_t t = now();
  db::ScheduledPost with_link = local("kept-link", t - 5);
  // The fake's default reply carries no link, so this row shows that a reply without one keeps the
  // link already stored instead of clearing it.
  with_link.link = "https://old.example/p";
  for (const auto& post : {local("on-time", t), local("next-second", t + 1),
                           local("late-300", t - 300), local("late-301", t - 301), with_link}) {
    add(post);
  }
  scheduler().run_pass(t);

  EXPECT_EQ(stored("next-second").status, "pending");
  struct Case {
    std::string id;
    std::string message;
    std::optional<std::string> link;
  };
  // The late notice is put in front of the normal outcome message, so "late-301" has both texts
  // while "late-300" has only "Published.".
  for (const auto& c : std::to_array<Case>({
           {"on-time", "Published.", std::nullopt},
           {"late-300", "Published.", std::nullopt},
           {"late-301", "Sent late: Quillory was closed at the chosen time. Published.",
            std::nullopt},
           {"kept-link", "Published.", "https://old.example/p"},
       })) {
    SCOPED_TRACE(c.id);
    db::ScheduledPost post = stored(c.id);
    EXPECT_EQ(post.status, "sent");
    EXPECT_EQ(post.message, c.message);
    EXPECT_EQ(post.link, c.link);
  }
  EXPECT_EQ(stored("on-time").run_at, t);
  // Five rows were added and four were due; "next-second" caused no request.
  EXPECT_EQ(website_.requests().size(), 4u);
}

TEST_F(SchedulerTest, PassGoesInRunAtOrderAndStoresTheReplysLink) {
  const std::int64_t t = now();
  // Inserted against their time order, so a pass that followed insertion order would fail. The
  // fake hands out its queued replies in turn: the post due at t - 20 must get link 1 and the one
  // due at t - 10 link 2.
  add(local("second", t - 10));
  add(local("first", t - 20));
  website_.reply(Reply::json(201, R"({"url":"https://blog.example/1"})"));
  website_.reply(Reply::json(201, R"({"url":"https://blog.example/2"})"));
  scheduler().run_pass(t);
  EXPECT_EQ(stored("first").link, "https://blog.example/1");
  EXPECT_EQ(stored("second").link, "https://blog.example/2");
}

// Three ways to fail: the website refuses the content, the target is gone, or the article is gone.
// Each stores "failed" with its reason, and later passes leave such rows alone.
TEST_F(SchedulerTest, FailuresAreStoredAndNeverResent) {
  const std::int64_t t = now();
  add(local("refused", t - 1));
  website_.reply(Reply::json(422, R"({"errors":{"title":["Too short."]}})"));
  scheduler().run_pass(t);
  EXPECT_EQ(stored("refused").status, "failed");
  EXPECT_EQ(stored("refused").message,
            "The website rejected the content: title: Too short.. Adjust the field names below.");

  db::ScheduledPost gone_target = local("gone-target", t - 1);
  gone_target.target_id = "deleted";
  add(gone_target);
  scheduler().run_pass(t);
  EXPECT_EQ(stored("gone-target").status, "failed");
  EXPECT_EQ(stored("gone-target").message, "not found: That website is no longer connected.");

  // The target comes back: a failed post stays failed.
  add_website("deleted", website_config());
  scheduler().run_pass(t + 60);
  EXPECT_EQ(stored("gone-target").status, "failed");
  // Still only the request that was refused with 422. A missing target fails before anything goes
  // over the network, and the later pass did not try the failed row again.
  EXPECT_EQ(website_.requests().size(), 1u);

  // The article goes while its scheduled row is added, so the failure shows up at send time. The
  // website is connected, yet the request count below stays at 1.
  db::testing::exec_sql(pool_, "DELETE FROM articles");
  add(local("no-article", t - 1));
  scheduler().run_pass(t);
  EXPECT_EQ(stored("no-article").status, "failed");
  EXPECT_EQ(stored("no-article").message, "not found: This video has no article yet.");
  EXPECT_EQ(website_.requests().size(), 1u);
}

// A site that echoes the token, in any encoding, on a failure and on a
// success: the stored message says the reply was left out, and no form of
// the token reaches the database file or its journal.
TEST_F(SchedulerTest, AnEchoedTokenIsNeverStored) {
  // The slash, plus sign, space, quote and brackets make the encoded forms differ from the plain
  // token, so a search for the plain text alone would not find them.
  const std::string token = "tok/3c5+A9e_1 f!*'(7)";
  const std::string left_out(exports::kReplyLeftOut);
  exports::WebsiteConfig config = website_config();
  config.auth = "bearer";
  // A second target with a bearer login; the fixture's "site" sends none and so has no token to
  // echo.
  add_website("echo", config, token);
  const auto echoes = quillory::testing::login_echoes(token);
  int n = 0;
  for (const auto& echo : echoes) {
    SCOPED_TRACE(echo.name);
    struct Sent {
      Reply reply;
      std::string status, message;
    };
    // Each form is echoed twice: in the error message of a 502, which ends as "failed", and in the
    // link of a 201, which ends as "sent". Both must replace the reply's text with the same
    // notice.
    for (const Sent& sent :
         {Sent{Reply::json(502, quillory::testing::echoed(
                                    {{"message", "upstream refused " + echo.text}}, echo)
                                    .dump()),
               "failed", "The website had an error (502). " + left_out},
          Sent{Reply::json(201, quillory::testing::echoed(
                                    {{"url", "https://site.example/" + echo.text}}, echo)
                                    .dump()),
               "sent", "Published. " + left_out}}) {
      const std::string id = "echoed-" + std::to_string(++n);
      website_.reply(sent.reply);
      db::ScheduledPost post = local(id, now() - 1);
      post.target_id = "echo";
      add(post);
      scheduler().run_pass(now());
      EXPECT_EQ(stored(id).status, sent.status);
      EXPECT_EQ(stored(id).message, sent.message);
      // The 201 reply does name a link, but it contains the token, so the row is stored without
      // any link.
      EXPECT_EQ(stored(id).link, std::nullopt);
    }
  }
  // Two requests for each form prove that every case reached the site. This is an ASSERT because
  // the next line reads the first request.
  ASSERT_EQ(website_.requests().size(), 2 * echoes.size());
  // The token really went out in the header. Without this check, its absence from the database
  // would prove nothing.
  EXPECT_EQ(website_.requests()[0].header("Authorization"), "Bearer " + token);
  const std::string bytes = database_bytes();
  for (const auto& echo : echoes) {
    for (const std::string& piece : quillory::testing::stored_pieces(echo))
      EXPECT_EQ(bytes.find(piece), std::string::npos) << echo.name;
  }
}

TEST_F(SchedulerTest, HeldPostsAreCheckedWhenNearOrStale) {
  const std::int64_t t = now();
  // run_at is compared in seconds and updated_at in milliseconds, so the test needs the same
  // moment in both units.
  const std::int64_t now_ms = util::now_ms(*clock_);
  add(held("near", t - 100, 1));
  // Both rows are 600 seconds past their time, too far to be checked on every pass, so the age of
  // the last check decides. 240,000 ms is four minutes and too recent; 300,000 ms is five minutes
  // and just old enough.
  add(held("fresh", t - 600, 2, now_ms - 240'000));
  add(held("stale", t - 600, 3, now_ms - 300'000));
  add(held("no-remote", t - 10, std::nullopt));
  scheduler().run_pass(t);
  // The fake clock does not move between the passes. "near" is asked about in both, while "stale"
  // is asked about once, because the first check sets its updated_at to now and its age to zero.
  scheduler().run_pass(t);
  auto checks = [&](std::string_view path) {
    return wordpress_.requests("GET", std::string(path)).size();
  };
  EXPECT_EQ(checks("posts/1"), 2u);
  EXPECT_EQ(checks("posts/2"), 0u);
  EXPECT_EQ(checks("posts/3"), 1u);  // stamped by the first check, so not again
  // The row without a remote id must be skipped, not asked about as post 0.
  EXPECT_EQ(checks("posts/0"), 0u);
  EXPECT_EQ(stored("stale").updated_at, now_ms);
  EXPECT_EQ(stored("fresh").updated_at, now_ms - 240'000);
  EXPECT_EQ(stored("no-remote").status, "scheduled");
}

// Which answers end a held post. "publish", a missing post and a changed status are final;
// "future", a server error and an unreadable page leave the row scheduled with its old message, so
// a later pass can ask again.
TEST_F(SchedulerTest, HeldPostOutcomes) {
  const std::int64_t t = now();
  const std::string waiting = "WordPress has the article and publishes it at the chosen time.";
  struct Case {
    Reply reply;
    std::string status;
    std::optional<std::string> link;
    std::string message;
  };
  const auto cases = std::to_array<Case>({
      {Reply::json(200, R"({"status":"publish","link":"https://blog.example/p"})"), "sent",
       "https://blog.example/p", std::string(kByWordPress)},
      {Reply::json(200, R"({"status":"publish"})"), "sent", "", std::string(kByWordPress)},
      {Reply::json(404, R"({"code":"rest_post_invalid_id"})"), "failed", std::nullopt,
       std::string(kRemoved)},
      {Reply::json(200, R"({"status":"draft"})"), "cancelled", std::nullopt,
       "The post on your site is now \"draft\": it was changed there."},
      {Reply::json(200, R"({"status":"future"})"), "scheduled", std::nullopt, waiting},
      {Reply::json(500, R"({"message":"down"})"), "scheduled", std::nullopt, waiting},
      {Reply::text(200, "<html>a proxy page</html>", "text/html"), "scheduled", std::nullopt,
       waiting},
  });
  // Each row has its own remote id, and its reply is tied to that path. The outcomes therefore do
  // not depend on the order in which the pass visits rows that share one run_at.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    add(held("p" + std::to_string(i), t - 30, static_cast<std::int64_t>(i + 1)));
    wordpress_.reply("GET", "posts/" + std::to_string(i + 1), cases[i].reply);
  }
  scheduler().run_pass(t);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    db::ScheduledPost post = stored("p" + std::to_string(i));
    EXPECT_EQ(post.status, cases[i].status);
    EXPECT_EQ(post.link, cases[i].link);
    EXPECT_EQ(post.message, cases[i].message);
    // Every answered check stamps the row, even one that decided nothing. Otherwise a far-off post
    // would look stale again on the next pass.
    EXPECT_EQ(post.updated_at, util::now_ms(*clock_));
    EXPECT_EQ(post.run_at, t - 30);
  }
}

TEST_F(SchedulerTest, HeldPostsWithoutTheirSiteAreLeftAlone) {
  const std::int64_t t = now();
  {
    // The fake lives only inside this block. Its address stays connected as a target, but nothing
    // listens there when the pass runs.
    WordPressFake gone;
    add_wordpress("closed", gone.base_url(), "editor", "abcdefgh");
  }
  add_wordpress("no-password", wordpress_.base_url(), "editor", std::nullopt);
  db::ScheduledPost closed = held("closed-port", t - 30, 5);
  closed.target_id = "closed";
  db::ScheduledPost no_password = held("no-password", t - 30, 6);
  no_password.target_id = "no-password";
  db::ScheduledPost deleted = held("deleted", t - 30, 7);
  deleted.target_id = "deleted";
  for (const auto& post : {closed, no_password, deleted}) add(post);
  scheduler().run_pass(t);

  EXPECT_EQ(stored("closed-port").status, "scheduled");
  EXPECT_EQ(stored("closed-port").updated_at, util::now_ms(*clock_));  // a failed check stamps
  // Without a password or a connected site no check is attempted, so updated_at keeps its first
  // value of 1000, unlike the row whose check failed.
  for (std::string id : {"no-password", "deleted"}) {
    EXPECT_EQ(stored(id).status, "scheduled") << id;
    EXPECT_EQ(stored(id).updated_at, 1000) << id;
  }
  // "no-password" points at this running fake, so an empty list proves that the scheduler did not
  // ask without a login.
  EXPECT_TRUE(wordpress_.requests().empty());
}

// The check reads "publish" while the user cancels. The cancel is written after the request
// arrived and before its reply, so the check's late result must not overwrite a row that is no
// longer scheduled.
TEST_F(SchedulerTest, ACancelDuringACheckStays) {
  const std::int64_t t = now();
  add(held("cancelled-meanwhile", t - 30, 9));
  auto gate = std::make_shared<peers::StallGate>();
  Reply published = Reply::json(200, R"({"status":"publish","link":"https://blog.example/p"})");
  published.stall_after = 0;
  published.gate = gate;
  wordpress_.reply("GET", "posts/9", published);

  // The pass blocks until its reply is released, so it needs its own thread. The order below
  // matters: wait for the request, cancel, open the gate, join, and only then read the row.
  std::thread pass([&] { scheduler().run_pass(t); });
  ASSERT_TRUE(wordpress_.server().wait_for_requests(1, quillory::testing::kWaitLimit));
  ASSERT_TRUE(db::set_scheduled_post_status(
      pool_, "cancelled-meanwhile", "cancelled", std::nullopt, std::nullopt,
      "Cancelled. The article stays on your site as a draft."));
  gate->open();
  pass.join();
  EXPECT_EQ(stored("cancelled-meanwhile").status, "cancelled");
  EXPECT_EQ(stored("cancelled-meanwhile").message,
            "Cancelled. The article stays on your site as a draft.");
}

// Both bounds are inclusive: at least 60 seconds ahead and at most 31,622,400, which is 366 days
// of 86,400 seconds.
TEST_F(SchedulerTest, RunAtBoundsAndLookUp) {
  const std::int64_t t = now();
  struct Case {
    std::int64_t run_at;
    std::string outcome;
  };
  for (const auto& c : std::to_array<Case>({
           {t + 59, "invalid input: Pick a time in the future."},
           {t + 60, "ok"},
           {t + 31'622'400, "ok"},
           {t + 31'622'401, "invalid input: Pick a date within the next year."},
       })) {
    auto r = validate_run_at(*clock_, c.run_at);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.outcome) << c.run_at - t;
  }
  // A clock before 1970 counts as zero. At -100 s, the time 59 would be 159 seconds ahead and pass
  // if the negative value were used; it is refused, and 60 is the first accepted.
  util::FakeClock before_1970(std::chrono::system_clock::time_point(-100s));
  EXPECT_TRUE(validate_run_at(before_1970, 60));
  EXPECT_FALSE(validate_run_at(before_1970, 59));

  EXPECT_EQ(get_scheduled_post(pool_, "nope").error(),
            AppError::not_found("That scheduled post no longer exists."));
  add(local("here", t));
  EXPECT_EQ(get_scheduled_post(pool_, "here").value(), stored("here"));
}

// The row's status decides who may send. The pass sets "sending" before its request, so a "send
// now" that comes while the reply is held back finds the post taken and returns false without a
// second request.
TEST_F(SchedulerTest, APassAndSendNowSendOnce) {
  const std::int64_t t = now();
  add(local("both", t - 1));
  auto gate = std::make_shared<peers::StallGate>();
  Reply held_reply = Reply::json(201, R"({"url":"https://blog.example/once"})");
  held_reply.stall_after = 0;
  held_reply.gate = gate;
  website_.reply(held_reply);

  std::thread pass([&] { scheduler().run_pass(t); });
  ASSERT_TRUE(website_.server().wait_for_requests(1, quillory::testing::kWaitLimit));
  EXPECT_EQ(stored("both").status, "sending");
  EXPECT_FALSE(deliver_local_post(context(), stored("both"), DeliveryKind::send_now));
  gate->open();
  pass.join();

  EXPECT_EQ(website_.requests().size(), 1u);
  EXPECT_EQ(stored("both").status, "sent");
  EXPECT_EQ(stored("both").link, "https://blog.example/once");
  // Once sent, neither a pass nor "send now" sends it again.
  scheduler().run_pass(t + 60);
  EXPECT_FALSE(deliver_local_post(context(), stored("both"), DeliveryKind::send_now));
  EXPECT_EQ(website_.requests().size(), 1u);
}

TEST_F(SchedulerTest, SendNowTakesAFailedPostAndIsNotLateBeforeItsTime) {
  const std::int64_t t = now();
  add(local("early", t + 3600));
  add(local("failed", t - 400, "failed"));
  EXPECT_TRUE(deliver_local_post(context(), stored("early"), DeliveryKind::send_now));
  EXPECT_EQ(stored("early").message, "Published.");
  // A due delivery takes only a pending post, whereas "send now" may also retry a failed one. The
  // refused call must leave the row as it was, or the next call could not succeed.
  EXPECT_FALSE(deliver_local_post(context(), stored("failed"), DeliveryKind::due));
  EXPECT_TRUE(deliver_local_post(context(), stored("failed"), DeliveryKind::send_now));
  EXPECT_EQ(stored("failed").status, "sent");
  // The late notice depends on run_at alone: this post is 400 seconds past its time, over the
  // limit of 300, while "early" went out an hour ahead and has no notice.
  EXPECT_EQ(stored("failed").message,
            "Sent late: Quillory was closed at the chosen time. Published.");
}

TEST_F(SchedulerTest, OutcomeWritesAreRetried) {
  const std::int64_t t = now();
  add(local("retried", t - 1));
  // The first two outcome writes fail; RAISE(FAIL) keeps the count going down.
  db::testing::exec_sql(pool_, R"(
    CREATE TABLE fail_writes (n INTEGER);
    INSERT INTO fail_writes VALUES (2);
    CREATE TRIGGER fail_outcomes BEFORE UPDATE OF status ON scheduled_posts
    WHEN NEW.status <> 'sending' AND (SELECT n FROM fail_writes) > 0
    BEGIN
      UPDATE fail_writes SET n = n - 1;
      SELECT RAISE(FAIL, 'injected');
    END;)");
  // The trigger lets the change to "sending" through and blocks only outcomes. The count goes from
  // 2 to 0 over two failed writes and the third succeeds. One request shows that the write is
  // repeated, not the send.
  scheduler().run_pass(t);
  EXPECT_EQ(website_.requests().size(), 1u);
  EXPECT_EQ(stored("retried").status, "sent");
  EXPECT_EQ(db::testing::query_int(pool_, "SELECT n AS n FROM fail_writes"), 0);

  // Writes that keep failing leave "sending": never "pending", so never a resend.
  db::testing::exec_sql(pool_, "UPDATE fail_writes SET n = 100");
  add(local("stuck", t - 1));
  scheduler().run_pass(t);
  scheduler().run_pass(t + 60);
  EXPECT_EQ(stored("stuck").status, "sending");
  // One request for "retried" and one for "stuck". The second pass came a minute later and did not
  // touch the row left in "sending".
  EXPECT_EQ(website_.requests().size(), 2u);
}

// A row found in "sending" when the loop starts belongs to a run that ended mid-send. Whether the
// site got the post is unknown, so it becomes "failed" and is not sent again.
TEST_F(SchedulerTest, ASendCutShortFailsAtStart) {
  add(local("cut", now() - 1, "sending"));
  // The run stops in its first wait, before any pass, so the change must come from the start of
  // the loop itself.
  run_until(1);
  EXPECT_EQ(stored("cut").status, "failed");
  EXPECT_EQ(stored("cut").message, kInterrupted);
  scheduler().run_pass(now() + 60);
  EXPECT_TRUE(website_.requests().empty());
}

}  // namespace
}  // namespace quillory::scheduler
