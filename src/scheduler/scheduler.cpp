#include "scheduler/scheduler.hpp"

#include <fmt/format.h>

#include <array>

#include "export/website_publish.hpp"
#include "export/wordpress.hpp"
#include "util/clock.hpp"

namespace quillory::scheduler {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kLateAfter = 301;           // seconds past run_at
constexpr std::int64_t kCheckEveryPassFor = 120;   // seconds past run_at
constexpr std::int64_t kRecheckAfterMs = 300'000;  // since the last check
constexpr std::int64_t kNearest = 60;              // seconds ahead at least
constexpr std::int64_t kFarthest = 31'622'400;     // seconds ahead at most (366 days)
constexpr int kOutcomeAttempts = 4;                // writes of one outcome
constexpr auto kOutcomeRetryWait = 1s;

struct Outcome {
  std::string status;
  std::optional<std::string> link;  // none keeps the stored one
  std::string message;
};

Outcome delivery_outcome(const std::expected<exports::SendResult, AppError>& sent, bool late) {
  if (!sent) return {"failed", std::nullopt, sent.error().text()};
  if (!sent->ok) return {"failed", std::nullopt, sent->message};
  return {"sent", sent->link, late ? std::string(kSentLate) + sent->message : sent->message};
}

// The outcome of a claimed post, written while it is still "sending". A
// failed write is tried again; one that still fails leaves "sending", which
// the next start turns into a failure the user can see, never a resend.
void record_delivery(const exports::PublishContext& ctx, const db::ScheduledPost& post,
                     const Outcome& outcome) {
  for (int attempt = 0; attempt < kOutcomeAttempts; ++attempt) {
    if (attempt > 0) ctx.clock.sleep_for(kOutcomeRetryWait, std::stop_token());
    auto written = db::set_scheduled_post_status_if(ctx.pool, post.id, "sending", outcome.status,
                                                    outcome.link, outcome.message);
    if (written) return;
  }
}

bool check_due(const db::ScheduledPost& post, std::int64_t pass_time, std::int64_t now_ms) {
  return post.remote_id && (pass_time - post.run_at <= kCheckEveryPassFor ||
                            now_ms - post.updated_at >= kRecheckAfterMs);
}

}  // namespace

void Scheduler::run(std::stop_token stop) {
  // Shape: recover, wait, then pass and pause until a stop ends a wait.
  (void)db::fail_interrupted_sends(ctx_.pool, kInterrupted);
  if (!ctx_.clock.sleep_for(intervals_.first_wait, stop)) return;
  do {
    run_pass(util::now_secs(ctx_.clock));
  } while (ctx_.clock.sleep_for(intervals_.pause, stop));
}

void Scheduler::run_pass(std::int64_t pass_time) {
  // A failed query means no posts of that kind this pass; the next one reads again.
  auto local = db::fetch_due_local_posts(ctx_.pool, pass_time);
  for (const auto& post : local.value_or(std::vector<db::ScheduledPost>{}))
    (void)deliver_local_post(ctx_, post, DeliveryKind::due);
  auto held = db::fetch_due_wordpress_posts(ctx_.pool, pass_time);
  for (const auto& post : held.value_or(std::vector<db::ScheduledPost>{})) {
    if (check_due(post, pass_time, util::now_ms(ctx_.clock))) check_wordpress_post(ctx_, post);
  }
}

void run_scheduler(exports::PublishContext ctx, std::stop_token stop,
                   SchedulerIntervals intervals) {
  Scheduler(std::move(ctx), intervals).run(std::move(stop));
}

bool deliver_local_post(const exports::PublishContext& ctx, const db::ScheduledPost& post,
                        DeliveryKind kind) {
  static constexpr std::array<std::string_view, 1> kDue = {"pending"};
  static constexpr std::array<std::string_view, 2> kSendNow = {"pending", "failed"};
  std::span<const std::string_view> from = kind == DeliveryKind::due
                                               ? std::span<const std::string_view>(kDue)
                                               : std::span<const std::string_view>(kSendNow);
  const bool late = util::now_secs(ctx.clock) - post.run_at >= kLateAfter;
  auto claimed = db::claim_scheduled_post(ctx.pool, post.id, from);
  if (!claimed || !*claimed) return false;
  auto sent = exports::publish_job_to_website(ctx, post.job_id, post.target_id, "publish");
  record_delivery(ctx, post, delivery_outcome(sent, late));
  return true;
}

void check_wordpress_post(const exports::PublishContext& ctx, const db::ScheduledPost& post) {
  auto site = exports::load_export_target(ctx, post.target_id);
  if (!site) return;
  auto state =
      exports::fetch_wordpress_post_status(*site, post.remote_id.value_or(0), ctx.wordpress_limits);
  auto set = [&](std::string_view status, std::optional<std::string> link, std::string message) {
    (void)db::set_scheduled_post_status_if(ctx.pool, post.id, "scheduled", status, std::move(link),
                                           std::move(message));
  };
  // A reply without a status (a proxy's or plugin's page) counts as a failed check.
  if (!state || (*state && ((*state)->status.empty() || (*state)->status == "future"))) {
    (void)db::touch_scheduled_post(ctx.pool, post.id);
  } else if (!*state) {
    set("failed", std::nullopt, "The post was removed from your site.");
  } else if ((*state)->status == "publish") {
    set("sent", (*state)->link, "Published by WordPress.");
  } else {
    set("cancelled", std::nullopt,
        fmt::format("The post on your site is now \"{}\": it was changed there.",
                    (*state)->status));
  }
}

std::expected<void, AppError> validate_run_at(const util::Clock& clock, std::int64_t run_at) {
  const std::int64_t now = util::now_secs(clock);
  if (run_at < now + kNearest)
    return std::unexpected(AppError::invalid_input("Pick a time in the future."));
  if (run_at > now + kFarthest)
    return std::unexpected(AppError::invalid_input("Pick a date within the next year."));
  return {};
}

std::expected<db::ScheduledPost, AppError> get_scheduled_post(const db::Pool& pool,
                                                              std::string_view id) {
  return db::fetch_scheduled_post(pool, id);
}

}  // namespace quillory::scheduler
