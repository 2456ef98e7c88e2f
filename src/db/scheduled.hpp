// Scheduled posts (the table `scheduled_posts`): articles set to go live on
// a publishing target at a chosen time.
//
// Mode "wordpress": WordPress holds the post and publishes it itself;
// mode "local": the program sends it when the time comes. Status and mode
// are stored as plain text; which moves are allowed is the scheduler's
// business, not this module's. `run_at` is Unix seconds, the two stamps
// Unix milliseconds from the pool's clock. The table has no foreign keys:
// a post outlives its job and target and still names them. Each operation
// is one statement, except insert_scheduled_post_unless_live, which runs
// its check and insert in one transaction. Errors of SQLite are kind
// internal with its text and change nothing; updates and the delete of an
// id without a row are no error. Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::db {

struct ScheduledPost {
  std::string id;  // random UUID v4
  std::string job_id;
  std::string target_id;
  std::string target_name;                // copied when scheduled
  std::string target_kind;                // "wordpress" or "website", copied when scheduled
  std::string title;                      // the article's title, copied when scheduled
  std::int64_t run_at = 0;                // Unix seconds
  std::string mode;                       // "wordpress" or "local"
  std::string status;  // "pending", "scheduled", "sending", "sent", "failed" or "cancelled"
  std::optional<std::int64_t> remote_id;  // the WordPress post id
  std::optional<std::string> link;        // address of the published or scheduled post
  std::optional<std::string> message;     // the last result sentence for the user
  std::int64_t created_at = 0;            // Unix milliseconds
  std::int64_t updated_at = 0;            // Unix milliseconds; also the last look-up on WordPress

  bool operator==(const ScheduledPost&) const = default;
};

inline constexpr std::string_view kScheduledPostGone = "That scheduled post no longer exists.";

// internal on a duplicate id.
std::expected<void, AppError> insert_scheduled_post(const Pool& pool, const ScheduledPost& post);

// Posts of that job and target that are live ("pending" or "scheduled").
std::expected<std::int64_t, AppError> count_live_scheduled_posts(const Pool& pool,
                                                                 std::string_view job_id,
                                                                 std::string_view target_id);

enum class ScheduleOutcome { inserted, already_live };

// The duplicate check and the insert of scheduling, in one BEGIN IMMEDIATE
// transaction so two requests at the same moment cannot both pass: inserts
// `post` unless a live post of its job and target exists.
std::expected<ScheduleOutcome, AppError> insert_scheduled_post_unless_live(
    const Pool& pool, const ScheduledPost& post);

// Every post by run_at, then created_at, earliest first.
std::expected<std::vector<ScheduledPost>, AppError> fetch_scheduled_posts(const Pool& pool);

// not_found kScheduledPostGone when no row has the id.
std::expected<ScheduledPost, AppError> fetch_scheduled_post(const Pool& pool, std::string_view id);

// Posts due at `now_secs` (run_at at or before it, however long ago),
// earliest first: mode "local" with status "pending", and mode "wordpress"
// with status "scheduled".
std::expected<std::vector<ScheduledPost>, AppError> fetch_due_local_posts(const Pool& pool,
                                                                          std::int64_t now_secs);
std::expected<std::vector<ScheduledPost>, AppError> fetch_due_wordpress_posts(
    const Pool& pool, std::int64_t now_secs);

// Sets status and message (none clears it) and stamps updated_at; run_at
// and link change only when given.
std::expected<void, AppError> set_scheduled_post_status(const Pool& pool, std::string_view id,
                                                        std::string_view status,
                                                        std::optional<std::int64_t> run_at,
                                                        std::optional<std::string> link,
                                                        std::optional<std::string> message);

// Stamps updated_at alone.
std::expected<void, AppError> touch_scheduled_post(const Pool& pool, std::string_view id);

// A sender's claim on a post, in one guarded update: the status becomes
// "sending" (updated_at stamped) only while it is one of `from`. True when
// this call changed the row, so of two callers at most one gets true.
std::expected<bool, AppError> claim_scheduled_post(const Pool& pool, std::string_view id,
                                                   std::span<const std::string_view> from);

// As set_scheduled_post_status, only while the stored status is `expected`
// (nothing written otherwise). True when the row changed.
std::expected<bool, AppError> set_scheduled_post_status_if(
    const Pool& pool, std::string_view id, std::string_view expected, std::string_view status,
    std::optional<std::string> link, std::optional<std::string> message,
    std::optional<std::int64_t> run_at = std::nullopt);

// Every post still "sending" (its sender stopped half-way) becomes "failed"
// with `message`; the number of posts changed.
std::expected<std::int64_t, AppError> fail_interrupted_sends(const Pool& pool,
                                                             std::string_view message);

std::expected<void, AppError> delete_scheduled_post_row(const Pool& pool, std::string_view id);
// The delete only while the stored status is `expected`; true when a row went.
std::expected<bool, AppError> delete_scheduled_post_row_if(const Pool& pool, std::string_view id,
                                                           std::string_view expected);

// One row read by name; remote_id, link and message alone may be null.
std::expected<ScheduledPost, AppError> scheduled_post_from_row(Row& row);

}  // namespace quillory::db

namespace quillory::util::json {

template <>
struct Record<db::ScheduledPost> {
  static constexpr std::string_view doc =
      " An article that is set to go live later (Post Scheduler). See "
      "`migrations/0005_scheduled_posts.sql`.";
  static constexpr auto where = std::source_location::current();
  using T = db::ScheduledPost;
  static constexpr std::string_view name = "ScheduledPost";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("job_id", &T::job_id),
      field("target_id", &T::target_id),
      field("target_name", &T::target_name),
      field("target_kind", &T::target_kind, " \"wordpress\" or \"website\"."),
      field("title", &T::title),
      field("run_at", &T::run_at, " When it goes live (Unix seconds)."),
      field("mode", &T::mode,
            " \"wordpress\" (WordPress publishes it itself) or \"local\" (Quillory sends it at "
            "that time)."),
      field("status", &T::status,
            " \"pending\" (waiting for Quillory to send it), \"scheduled\" (WordPress has it), "
            "\"sending\" (Quillory is sending it now), \"sent\", \"failed\", \"cancelled\"."),
      field("remote_id", &T::remote_id),
      field("link", &T::link),
      field("message", &T::message),
      field("created_at", &T::created_at, " Unix milliseconds."),
      field("updated_at", &T::updated_at),
  };
};

}  // namespace quillory::util::json
