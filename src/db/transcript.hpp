// The database copies of a job's transcript segments and kept frames (the
// tables `transcript_segments` and `frames`); the files in the job folder
// are what later stages read, and nothing reads these rows back.
//
// Each operation replaces the whole set of one job's rows in one
// transaction: delete them all, insert the given list in order, commit.
// Segments go in a few hundred rows per statement (the full-text table
// writes its pending terms once per statement), frames one row each.
// On any failure (a duplicate frame id, a job id without a `jobs` row, a
// lock held beyond the busy timeout) the transaction is rolled back, so the
// job's earlier rows stay exactly as they were; the error is kind internal
// with SQLite's text. The transaction holds the write lock throughout, so
// two replacements never mix their rows. Segment words are not stored;
// `transcript_fts` follows the segment rows through its triggers.
// Blocking; any thread.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "db/pool.hpp"
#include "error.hpp"
#include "media/frame_record.hpp"
#include "media/transcript.hpp"

namespace quillory::db {

std::expected<void, AppError> replace_segments(const Pool& pool, std::string_view job_id,
                                               std::span<const media::Segment> segments);

std::expected<void, AppError> replace_frames(const Pool& pool, std::string_view job_id,
                                             std::span<const media::FrameRecord> frames);

}  // namespace quillory::db
