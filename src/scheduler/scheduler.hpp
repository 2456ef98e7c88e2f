// The post scheduler: sends website posts ("local" mode) when their time has
// come, or on the first pass after a later start, and follows the posts a
// WordPress site holds ("wordpress" mode) to their outcome. It meets the
// scheduling commands only in the table `scheduled_posts`; it logs nothing
// and emits no event.
//
// No post is published twice: every delivery first claims its row (status
// "sending") in one guarded update and sends only when the claim changed
// the row, so a pass and "send now" (or two passes) cannot both send. A row
// left "sending" by a stop becomes "failed" when the scheduler starts. Pass
// B writes its outcomes only while the post is still "scheduled", so a
// cancel that lands during a check stays.
//
// One thread runs Scheduler::run; deliver_local_post may be called at the
// same time from a command thread. All waiting and every time read go
// through the context's clock. Sends only to stored targets with their
// stored secrets, through the checks of the publishing code.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string_view>

#include "db/scheduled.hpp"
#include "error.hpp"
#include "export/publish_context.hpp"

namespace quillory::scheduler {

struct SchedulerIntervals {
  std::chrono::seconds first_wait{15};  // after start, before the first pass
  std::chrono::seconds pause{30};       // after each pass ends, before the next
};

inline constexpr std::string_view kSentLate = "Sent late: Quillory was closed at the chosen time. ";
inline constexpr std::string_view kInterrupted =
    "Quillory stopped while sending this post. Check your site before sending it again.";

// Who delivers: a pass takes only "pending" posts; "send now" also a failed one.
enum class DeliveryKind { due, send_now };

class Scheduler {
 public:
  explicit Scheduler(exports::PublishContext ctx, SchedulerIntervals intervals = {})
      : ctx_(std::move(ctx)), intervals_(intervals) {}

  // Fails the sends a stop interrupted, waits first_wait, then repeats a
  // pass and a pause until `stop` ends a wait.
  void run(std::stop_token stop);

  // Pass A (due local posts, each delivered), then pass B (due WordPress-held
  // posts, checked when their time is near or their last check is old),
  // one post after another, both for `pass_time` (Unix seconds).
  void run_pass(std::int64_t pass_time);

 private:
  const exports::PublishContext ctx_;
  const SchedulerIntervals intervals_;
};

// The thread body the desktop set-up starts once the shared services exist.
void run_scheduler(exports::PublishContext ctx, std::stop_token stop,
                   SchedulerIntervals intervals = {});

// One local post: claims it, publishes the job's article to its website
// target and records "sent" or "failed" with the sentence for the user (a
// late send, 301 s or more after run_at, says so). run_at never changes.
// The outcome write is retried a few times; if it still fails the row stays
// "sending". False when the claim changed nothing (another sender has it,
// or its status allows no delivery of this kind); nothing is sent then.
bool deliver_local_post(const exports::PublishContext& ctx, const db::ScheduledPost& post,
                        DeliveryKind kind);

// One status check of a WordPress-held post, its outcome recorded while the
// post is still "scheduled". A target that cannot be loaded is passed over
// (no request, no stamp); a failed check or "future" only stamps it.
void check_wordpress_post(const exports::PublishContext& ctx, const db::ScheduledPost& post);

// A chosen time must lie 60 s to 366 days ahead of the clock's now (0
// before 1970), both bounds included: invalid_input "Pick a time in the
// future." or "Pick a date within the next year.".
std::expected<void, AppError> validate_run_at(const util::Clock& clock, std::int64_t run_at);

// not_found "That scheduled post no longer exists." when no row has the id.
std::expected<db::ScheduledPost, AppError> get_scheduled_post(const db::Pool& pool,
                                                              std::string_view id);

}  // namespace quillory::scheduler
