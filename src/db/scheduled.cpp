/*
 * Runs the SQL for the scheduled_posts table, writing a ScheduledPost as one row and reading rows
 * back into the same type. The operations borrow a connection from the pool, run on it and give it
 * back on return; a failed acquire or statement goes to the caller as the error. Selects that
 * return posts share one column list and one row reader, so the two must change together. Updates
 * and deletes that depend on a status name it in their WHERE clause and learn from the number of
 * changed rows whether they took effect. Time stamps for updates come from the pool's clock.
 */
#include "db/scheduled.hpp"

#include <fmt/format.h>

namespace quillory::db {
namespace {

// scheduled_post_from_row looks up each of these names, so a column removed here would be missing
// from the rows it reads. The order does not matter for reading; kInsert carries its own list.
constexpr std::string_view kColumns =
    "id, job_id, target_id, target_name, target_kind, title, run_at, mode, status, remote_id, "
    "link, message, created_at, updated_at";

// `rest` is joined straight onto the last column name, so it must begin with a space: " FROM
// scheduled_posts" gives "... updated_at FROM scheduled_posts".
std::string select(std::string_view rest) { return fmt::format("SELECT {}{}", kColumns, rest); }

// The placeholder numbers follow the column list and the argument order in insert_post, for
// example ?7 for run_at and ?10 for remote_id. A new column needs a change in all three places.
constexpr std::string_view kInsert =
    "INSERT INTO scheduled_posts (id, job_id, target_id, target_name, target_kind, title, run_at, "
    "mode, status, remote_id, link, message, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// A post that is "sending", "sent", "failed" or "cancelled" is not counted, so it does not block
// scheduling the same job and target again.
constexpr std::string_view kCountLive =
    "SELECT COUNT(*) FROM scheduled_posts WHERE job_id = ?1 AND target_id = ?2 AND status IN "
    "('pending', 'scheduled')";

// Takes a connection, not the pool, so that insert_scheduled_post_unless_live can run it inside
// its transaction. Both time stamps are stored as the caller filled them in.
std::expected<std::int64_t, AppError> insert_post(Connection& c, const ScheduledPost& p) {
  return execute(c, kInsert, p.id, p.job_id, p.target_id, p.target_name, p.target_kind, p.title,
                 p.run_at, p.mode, p.status, p.remote_id, p.link, p.message, p.created_at,
                 p.updated_at);
}

// Works on the caller's connection, so inside a transaction the count belongs to the same unit of
// work as the insert that follows.
std::expected<std::int64_t, AppError> count_live(Connection& c, std::string_view job_id,
                                                 std::string_view target_id) {
  auto count = fetch_optional(
      c, kCountLive,
      [](Row& row) -> std::expected<std::int64_t, AppError> {
        std::int64_t n = row.integer("COUNT(*)");  // the column is named by its expression
        // Reading a column returns a plain number, so a failed read shows only in the row's
        // failure and must be checked before `n` is used.
        if (row.failure()) return std::unexpected(*row.failure());
        return n;
      },
      job_id, target_id);
  if (!count) return std::unexpected(count.error());
  // COUNT(*) without GROUP BY yields one row even when nothing matches; the 0 only covers the
  // empty case of the optional.
  return count->value_or(0);
}

// `rest` must use ?1 exactly when `time` is given, because that is the only value bound here. The
// rows are gathered before the connection goes back to the pool.
std::expected<std::vector<ScheduledPost>, AppError> fetch_list(const Pool& pool,
                                                               std::string_view rest,
                                                               std::optional<std::int64_t> time) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  if (time) return fetch_all(**connection, select(rest), scheduled_post_from_row, *time);
  return fetch_all(**connection, select(rest), scheduled_post_from_row);
}

// For statements whose number of changed rows does not matter to the caller. The count is dropped,
// so an id without a row ends in success.
template <class... A>
std::expected<void, AppError> run(const Pool& pool, std::string_view sql, const A&... args) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto changed = execute(**connection, sql, args...);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace

std::expected<ScheduledPost, AppError> scheduled_post_from_row(Row& row) {
  ScheduledPost p{.id = row.text("id"),
                  .job_id = row.text("job_id"),
                  .target_id = row.text("target_id"),
                  .target_name = row.text("target_name"),
                  .target_kind = row.text("target_kind"),
                  .title = row.text("title"),
                  .run_at = row.integer("run_at"),
                  .mode = row.text("mode"),
                  .status = row.text("status"),
                  .remote_id = row.optional_integer("remote_id"),
                  .link = row.optional_text("link"),
                  .message = row.optional_text("message"),
                  .created_at = row.integer("created_at"),
                  .updated_at = row.integer("updated_at")};
  // One check after all the reads is enough: a failure in any column refuses the whole row, and no
  // half-filled post gets out.
  if (row.failure()) return std::unexpected(*row.failure());
  return p;
}

// Does not look for a live post of the same job and target; insert_scheduled_post_unless_live does
// that.
std::expected<void, AppError> insert_scheduled_post(const Pool& pool, const ScheduledPost& post) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto inserted = insert_post(**connection, post);
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

// The number can be out of date as soon as it is returned, since no transaction outlasts the call.
// A decision to insert belongs in insert_scheduled_post_unless_live.
std::expected<std::int64_t, AppError> count_live_scheduled_posts(const Pool& pool,
                                                                 std::string_view job_id,
                                                                 std::string_view target_id) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return count_live(**connection, job_id, target_id);
}

std::expected<ScheduleOutcome, AppError> insert_scheduled_post_unless_live(
    const Pool& pool, const ScheduledPost& post) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // The transaction must begin before the count. Of two simultaneous requests, the second can
  // count only after the first has finished, and then finds 1 live post instead of 0. `tx` is
  // declared after `connection`, so it is destroyed first and can still roll back on the leased
  // connection.
  auto tx = Transaction::begin(**connection);
  if (!tx) return std::unexpected(tx.error());
  auto live = count_live(**connection, post.job_id, post.target_id);
  if (!live) return std::unexpected(live.error());
  if (*live > 0) return ScheduleOutcome::already_live;  // rolled back with `tx`, nothing written
  if (auto inserted = insert_post(**connection, post); !inserted) {
    return std::unexpected(inserted.error());
  }
  // The insert becomes lasting only here, so `inserted` is reported after the commit has
  // succeeded. Each earlier return leaves the transaction to roll back.
  if (auto done = tx->commit(); !done) return std::unexpected(done.error());
  return ScheduleOutcome::inserted;
}

std::expected<std::vector<ScheduledPost>, AppError> fetch_scheduled_posts(const Pool& pool) {
  // Posts with the same run_at are ordered by created_at. The statement has no placeholder, hence
  // no time.
  return fetch_list(pool, " FROM scheduled_posts ORDER BY run_at ASC, created_at ASC",
                    std::nullopt);
}

std::expected<ScheduledPost, AppError> fetch_scheduled_post(const Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto post = fetch_optional(**connection, select(" FROM scheduled_posts WHERE id = ?1"),
                             scheduled_post_from_row, id);
  // The outer layer tells whether the query worked, the inner one whether a row was found; only
  // the second case becomes not_found.
  if (!post) return std::unexpected(post.error());
  if (!*post) return std::unexpected(AppError::not_found(std::string(kScheduledPostGone)));
  return std::move(**post);
}

// With now_secs 1000, posts with run_at 400 and 1000 are returned in that order, and one with 1001
// is not. A claimed post has status "sending" and so no longer appears.
std::expected<std::vector<ScheduledPost>, AppError> fetch_due_local_posts(const Pool& pool,
                                                                          std::int64_t now_secs) {
  return fetch_list(pool,
                    " FROM scheduled_posts WHERE mode = 'local' AND status = 'pending' AND run_at "
                    "<= ?1 ORDER BY run_at ASC",
                    now_secs);
}

// Reading does not mark the posts: the same ones come back on each call until their status or
// run_at changes.
std::expected<std::vector<ScheduledPost>, AppError> fetch_due_wordpress_posts(
    const Pool& pool, std::int64_t now_secs) {
  return fetch_list(pool,
                    " FROM scheduled_posts WHERE mode = 'wordpress' AND status = 'scheduled' AND "
                    "run_at <= ?1 ORDER BY run_at ASC",
                    now_secs);
}

std::expected<void, AppError> set_scheduled_post_status(const Pool& pool, std::string_view id,
                                                        std::string_view status,
                                                        std::optional<std::int64_t> run_at,
                                                        std::optional<std::string> link,
                                                        std::optional<std::string> message) {
  // COALESCE keeps the stored run_at or link when the argument is none, while message is assigned
  // directly and so is cleared by none. The row is matched by id alone, whatever its present
  // status; set_scheduled_post_status_if adds that guard.
  return run(pool,
             "UPDATE scheduled_posts SET status = ?2, run_at = COALESCE(?3, run_at), link = "
             "COALESCE(?4, link), message = ?5, updated_at = ?6 WHERE id = ?1",
             id, status, run_at, link, message, util::now_ms(pool.clock()));
}

std::expected<void, AppError> touch_scheduled_post(const Pool& pool, std::string_view id) {
  return run(pool, "UPDATE scheduled_posts SET updated_at = ?2 WHERE id = ?1", id,
             util::now_ms(pool.clock()));
}

std::expected<bool, AppError> claim_scheduled_post(const Pool& pool, std::string_view id,
                                                   std::span<const std::string_view> from) {
  // With no permitted status no row could match, so the answer is known without taking a
  // connection.
  if (from.empty()) return false;
  std::string sql =
      "UPDATE scheduled_posts SET status = 'sending', updated_at = ?2 WHERE id = ?1 "
      "AND status IN (";
  // Only placeholder numbers are added to the SQL text; the statuses themselves are bound below.
  // ?1 and ?2 are taken by the id and the stamp, so two statuses give "IN (?3, ?4)".
  for (size_t i = 0; i < from.size(); ++i) sql += fmt::format("{}?{}", i ? ", " : "", i + 3);
  sql += ")";
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto stmt = (*connection)->prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, id);
  stmt->bind(2, util::now_ms(pool.clock()));
  // The offset must equal the one used to build the list: from[0] goes to ?3, from[1] to ?4.
  for (size_t i = 0; i < from.size(); ++i) stmt->bind(static_cast<int>(i + 3), from[i]);
  auto changed = stmt->run();
  if (!changed) return std::unexpected(changed.error());
  // Test and change are one statement, so a second caller finds "sending" and changes 0 rows. This
  // holds only as long as `from` does not itself contain "sending".
  return *changed > 0;
}

std::expected<bool, AppError> set_scheduled_post_status_if(
    const Pool& pool, std::string_view id, std::string_view expected, std::string_view status,
    std::optional<std::string> link, std::optional<std::string> message,
    std::optional<std::int64_t> run_at) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // Here ?2 is the status required and ?3 the new one, and run_at comes last as ?7, unlike in
  // set_scheduled_post_status.
  auto changed = execute(**connection,
                         "UPDATE scheduled_posts SET status = ?3, link = COALESCE(?4, link), "
                         "message = ?5, updated_at = ?6, run_at = COALESCE(?7, run_at) "
                         "WHERE id = ?1 AND status = ?2",
                         id, expected, status, link, message, util::now_ms(pool.clock()), run_at);
  if (!changed) return std::unexpected(changed.error());
  // False means that the id has no row or that its status was a different one; the two are not
  // told apart.
  return *changed > 0;
}

// Matches by status alone, so a send still under way would be marked failed too. Call it only
// while no sender is at work.
std::expected<std::int64_t, AppError> fail_interrupted_sends(const Pool& pool,
                                                             std::string_view message) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return execute(**connection,
                 "UPDATE scheduled_posts SET status = 'failed', message = ?1, updated_at = ?2 "
                 "WHERE status = 'sending'",
                 message, util::now_ms(pool.clock()));
}

// Deletes whatever the status is, even "sending"; use delete_scheduled_post_row_if where that
// matters.
std::expected<void, AppError> delete_scheduled_post_row(const Pool& pool, std::string_view id) {
  return run(pool, "DELETE FROM scheduled_posts WHERE id = ?1", id);
}

std::expected<bool, AppError> delete_scheduled_post_row_if(const Pool& pool, std::string_view id,
                                                           std::string_view expected) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // The status is tested by the delete itself, so a post claimed just before stays in place and
  // the result is false.
  auto changed = execute(**connection, "DELETE FROM scheduled_posts WHERE id = ?1 AND status = ?2",
                         id, expected);
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

}  // namespace quillory::db
