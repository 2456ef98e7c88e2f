/*
 * Replaces one job's stored segments or frames as a unit. Both public functions take a pooled
 * connection, begin a transaction, delete the job's rows, insert the new ones and commit; an early
 * return on an error leaves the rollback to the transaction's destructor. Segments go through
 * batched multi-row inserts, frames through one single-row statement reused per item.
 */
#include "db/transcript.hpp"

#include <string>

namespace quillory::db {
namespace {

// Segments go in as multi-row INSERTs: each statement makes the full-text
// table write out its pending terms, so one statement per row costs seconds
// for a long talk. 250 rows bind 751 values, well inside SQLite's limit.
constexpr size_t kSegmentBatch = 250;

// "INSERT … VALUES (?1, ?, ?, ?), (?1, ?, ?, ?), …" for `rows` rows: the job
// id is ?1 throughout, row i's start, end and text are ?(2+3i) … ?(4+3i).
std::string segment_insert_sql(size_t rows) {
  std::string sql = "INSERT INTO transcript_segments (job_id, start_ms, end_ms, text) VALUES ";
  // A bare ? takes the number after the highest used so far, and repeating ?1 does not raise it,
  // so two rows number their own values ?2 to ?4 and ?5 to ?7.
  for (size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?1, ?, ?, ?)" : ", (?1, ?, ?, ?)";
  return sql;
}

// Must follow the placeholder order of segment_insert_sql, and the batch must hold exactly as many
// segments as the statement has rows.
void bind_segments(Statement& insert, std::string_view job_id,
                   std::span<const media::Segment> batch) {
  insert.bind(1, job_id);
  int index = 1;
  for (const media::Segment& s : batch) {
    insert.bind(++index, s.start_ms);
    insert.bind(++index, s.end_ms);
    insert.bind(++index, s.text);
  }
}

std::expected<void, AppError> insert_batch(Statement& insert, std::string_view job_id,
                                           std::span<const media::Segment> batch) {
  insert.reset();
  bind_segments(insert, job_id, batch);
  if (auto inserted = insert.run(); !inserted) return std::unexpected(inserted.error());
  return {};
}

// In order, in whole batches and then one shorter batch for the rest.
std::expected<void, AppError> insert_segments(Connection& connection, std::string_view job_id,
                                              std::span<const media::Segment> segments) {
  // Integer division rounds down to full batches: 620 segments give 500, so two batches of 250 run
  // and a second, shorter statement takes the other 120. With exactly 500, or with none, nothing
  // is left over and that statement is not prepared.
  const size_t whole = segments.size() / kSegmentBatch * kSegmentBatch;
  if (whole > 0) {
    auto insert = connection.prepare(segment_insert_sql(kSegmentBatch));
    if (!insert) return std::unexpected(insert.error());
    for (size_t at = 0; at < whole; at += kSegmentBatch) {
      auto done = insert_batch(*insert, job_id, segments.subspan(at, kSegmentBatch));
      if (!done) return done;
    }
  }
  if (whole == segments.size()) return {};
  auto insert = connection.prepare(segment_insert_sql(segments.size() - whole));
  if (!insert) return std::unexpected(insert.error());
  return insert_batch(*insert, job_id, segments.subspan(whole));
}

// Delete the job's rows, then insert each item with one reused statement.
template <class T, class Bind>
std::expected<void, AppError> replace_rows(const Pool& pool, std::string_view delete_sql,
                                           std::string_view insert_sql, std::string_view job_id,
                                           std::span<const T> items, Bind&& bind) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // Declared after the connection and so destroyed before it, which means a rollback runs while
  // the connection is still held.
  auto tx = Transaction::begin(**connection);
  if (!tx) return std::unexpected(tx.error());
  if (auto deleted = execute(**connection, delete_sql, job_id); !deleted) {
    return std::unexpected(deleted.error());
  }
  auto insert = (*connection)->prepare(insert_sql);
  if (!insert) return std::unexpected(insert.error());
  for (const T& item : items) {
    // This clears the previous item's values, so `bind` has to set each parameter; one left out
    // would go in as NULL.
    insert->reset();
    bind(*insert, item);
    if (auto inserted = insert->run(); !inserted) return std::unexpected(inserted.error());
  }
  // With an empty list the loop does nothing and the delete alone is committed, leaving the job
  // without rows.
  return tx->commit();
}

}  // namespace

std::expected<void, AppError> replace_segments(const Pool& pool, std::string_view job_id,
                                               std::span<const media::Segment> segments) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto tx = Transaction::begin(**connection);
  if (!tx) return std::unexpected(tx.error());
  if (auto deleted =
          execute(**connection, "DELETE FROM transcript_segments WHERE job_id = ?1", job_id);
      !deleted) {
    return std::unexpected(deleted.error());
  }
  if (auto inserted = insert_segments(**connection, job_id, segments); !inserted)
    return std::unexpected(inserted.error());
  return tx->commit();
}

std::expected<void, AppError> replace_frames(const Pool& pool, std::string_view job_id,
                                             std::span<const media::FrameRecord> frames) {
  // The job id is ?1 in the delete but ?2 in the insert. bind_all numbers its arguments by
  // position, so their order must match the column list.
  return replace_rows(
      pool, "DELETE FROM frames WHERE job_id = ?1",
      "INSERT INTO frames (id, job_id, timestamp_ms, path, dhash, sharpness, caption, frame_type, "
      "visible_text, usefulness)\n"
      "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      job_id, frames, [&](Statement& stmt, const media::FrameRecord& f) {
        stmt.bind_all(f.id, job_id, f.timestamp_ms, f.path, f.dhash, f.sharpness, f.caption,
                      f.frame_type, f.visible_text, f.usefulness);
      });
}

}  // namespace quillory::db
