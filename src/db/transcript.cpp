#include "db/transcript.hpp"

namespace quillory::db {
namespace {

// Delete the job's rows, then insert each item with one reused statement.
template <class T, class Bind>
std::expected<void, AppError> replace_rows(const Pool& pool, std::string_view delete_sql,
                                           std::string_view insert_sql, std::string_view job_id,
                                           std::span<const T> items, Bind&& bind) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto tx = Transaction::begin(**connection);
  if (!tx) return std::unexpected(tx.error());
  if (auto deleted = execute(**connection, delete_sql, job_id); !deleted) {
    return std::unexpected(deleted.error());
  }
  auto insert = (*connection)->prepare(insert_sql);
  if (!insert) return std::unexpected(insert.error());
  for (const T& item : items) {
    insert->reset();
    bind(*insert, item);
    if (auto inserted = insert->run(); !inserted) return std::unexpected(inserted.error());
  }
  return tx->commit();
}

}  // namespace

std::expected<void, AppError> replace_segments(const Pool& pool, std::string_view job_id,
                                               std::span<const media::Segment> segments) {
  return replace_rows(
      pool, "DELETE FROM transcript_segments WHERE job_id = ?1",
      "INSERT INTO transcript_segments (job_id, start_ms, end_ms, text) VALUES (?1, ?2, ?3, ?4)",
      job_id, segments, [&](Statement& stmt, const media::Segment& s) {
        stmt.bind_all(job_id, s.start_ms, s.end_ms, s.text);
      });
}

std::expected<void, AppError> replace_frames(const Pool& pool, std::string_view job_id,
                                             std::span<const media::FrameRecord> frames) {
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
