// Scheduling an article for one site at a chosen time, and the commands on
// the scheduled entries: list, move, cancel, send now, delete.
//
// A WordPress site gets the post at once as "future" (mode "wordpress",
// status "scheduled", or "sent" with its public link when the site
// published it at once); a website entry waits for the scheduler (mode
// "local", status "pending"). Cancel and delete refuse a post that is
// being sent (kSendingNow) and change nothing; a cancel of a post that went
// out, also one sent between its read and its write, is refused with
// kAlreadySent, never answered as success. Changes that reach a site come
// before the row that records them. The duplicate check and the insert are one
// transaction; a WordPress post whose entry could not be stored is set back
// to draft. Send-now takes the scheduler's claim first, so an entry is never
// delivered twice. Only targets of kind "wordpress" are treated as
// WordPress. Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "db/scheduled.hpp"
#include "error.hpp"

namespace quillory::commands {

inline constexpr std::string_view kAlreadyScheduled =
    "This article is already scheduled for that site. Change its time under Scheduled.";
// The refusal of cancel and delete while the post goes out ("sending").
inline constexpr std::string_view kSendingNow =
    "This post is being sent right now. Try again in a moment.";
// The refusal of a cancel that comes after the post went out.
inline constexpr std::string_view kAlreadySent =
    "This post was already sent to your site, so it can no longer be cancelled.";
// WordPress publishes a "future" post at once when its time is less than a
// minute ahead of the site's clock; the entry is then recorded as sent.
inline constexpr std::string_view kPublishedAtOnce =
    "WordPress published the article at once: by the site's clock the chosen time was less than a "
    "minute away.";
inline constexpr std::string_view kCancelledSiteGone =
    "Cancelled. The site is no longer connected, so remove the post on the site itself if it "
    "should not go live.";

// The entry as built and stored.
std::expected<db::ScheduledPost, AppError> schedule_post(const app::CallEnv& env,
                                                         std::string job_id, std::string target_id,
                                                         std::int64_t run_at);

std::expected<std::vector<db::ScheduledPost>, AppError> list_scheduled_posts(
    const app::CallEnv& env);

// The entry read back after the move.
std::expected<db::ScheduledPost, AppError> reschedule_post(const app::CallEnv& env, std::string id,
                                                           std::int64_t run_at);

std::expected<void, AppError> cancel_scheduled_post(const app::CallEnv& env, std::string id);

// The entry read back after the attempt; a failed delivery is stored in it.
// internal when its outcome could not be written (it stays "sending").
std::expected<db::ScheduledPost, AppError> send_scheduled_post_now(const app::CallEnv& env,
                                                                   std::string id);

std::expected<void, AppError> delete_scheduled_post(const app::CallEnv& env, std::string id);

}  // namespace quillory::commands
