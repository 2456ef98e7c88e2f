/*
 * Checks that a job's transcript segments and video frames are replaced as a whole, and that the
 * full-text index follows the segment rows. The fixture reads the tables and the index with its
 * own SQL, so the functions under test do not judge themselves. One test runs the batched
 * replacement beside a row-by-row version on a second database and compares rows and searches
 * after each round. The rest covers what deleting a job removes and the JSON form of the records.
 */
#include "db/transcript.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/articles.hpp"
#include "db/jobs.hpp"
#include "db/scheduled.hpp"
#include "db_fixture.hpp"
#include "util/json_codec.hpp"

namespace quillory::db {
namespace {

using media::FrameRecord;
using media::Segment;
using testing::query_int;

// The id is the time padded to eight digits, so frame(500) is f00000500 with the path
// frames/f00000500.jpg. Two frames of the same time therefore collide on id. The description
// fields stay unset.
FrameRecord frame(std::int64_t ms) {
  const std::string id = fmt::format("f{:08}", ms);
  return FrameRecord{.id = id,
                     .timestamp_ms = ms,
                     .path = "frames/" + id + ".jpg",
                     .dhash = "0123456789abcdef",
                     .sharpness = 12.3};
}

class TranscriptTest : public testing::DbTest {
 protected:
  std::vector<std::int64_t> segment_ids(std::string_view job) {
    auto c = pool_.acquire();
    return fetch_all(
               **c, "SELECT id FROM transcript_segments WHERE job_id = ?1 ORDER BY id",
               [](Row& r) { return std::expected<std::int64_t, AppError>(r.integer("id")); }, job)
        .value();
  }
  // The rowids of the index are the ids of the segment rows, so the result can be compared
  // directly with segment_ids.
  std::vector<std::int64_t> fts_match(std::string_view words) {
    auto c = pool_.acquire();
    return fetch_all(
               **c, "SELECT rowid FROM transcript_fts WHERE transcript_fts MATCH ?1 ORDER BY rowid",
               [](Row& r) { return std::expected<std::int64_t, AppError>(r.integer("rowid")); },
               words)
        .value();
  }
  // In SQLite a NULL operand makes the whole || result NULL, so each optional column is replaced
  // by the word NULL before joining.
  std::vector<std::string> frame_lines(std::string_view job) {
    auto c = pool_.acquire();
    return fetch_all(
               **c,
               "SELECT id || '|' || timestamp_ms || '|' || path || '|' || IFNULL(caption, 'NULL') "
               "|| '|' || IFNULL(frame_type, 'NULL') || '|' || IFNULL(visible_text, 'NULL') || "
               "'|' || IFNULL(usefulness, 'NULL') AS line FROM frames WHERE job_id = ?1 ORDER BY "
               "timestamp_ms",
               [](Row& r) { return std::expected<std::string, AppError>(r.text("line")); }, job)
        .value();
  }
};

TEST_F(TranscriptTest, ReplacingSegmentsKeepsOnlyTheNewListAndItsIndex) {
  add_job("j");
  const std::vector<Segment> first = {{0, 1500, "hello old world", {}}, {1500, 3000, "bye", {}}};
  ASSERT_TRUE(replace_segments(pool_, "j", first).has_value());
  const auto first_ids = segment_ids("j");
  ASSERT_EQ(first_ids.size(), 2u);

  const std::vector<Segment> second = {{-20, 10, "fresh words", {{0, 5, "fresh"}}},
                                       {10, 20, "more fresh text", {}},
                                       {20, 30, "tail", {}}};
  ASSERT_TRUE(replace_segments(pool_, "j", second).has_value());
  const auto second_ids = segment_ids("j");
  ASSERT_EQ(second_ids.size(), 3u);
  // The job is the only one in the table, so this would fail if the numbering restarted once the
  // old rows were gone.
  EXPECT_GT(second_ids.front(), first_ids.back());  // rows inserted later get larger ids

  EXPECT_EQ(fts_match("fresh"), (std::vector<std::int64_t>{second_ids[0], second_ids[1]}));
  EXPECT_TRUE(fts_match("old").empty());
  EXPECT_EQ(query_int(pool_,
                      "SELECT COUNT(*) AS n FROM transcript_segments WHERE speaker IS NULL "
                      "AND start_ms = -20 AND end_ms = 10 AND text = 'fresh words'"),
            1);

  ASSERT_TRUE(replace_segments(pool_, "j", {}).has_value());
  EXPECT_TRUE(segment_ids("j").empty());
  EXPECT_TRUE(fts_match("fresh").empty());

  // The job row must exist before its segments: the foreign key refuses them, and SQLite's text
  // comes back as an internal error.
  auto orphan = replace_segments(pool_, "no-such-job", first);
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error(), AppError::internal("FOREIGN KEY constraint failed"));
}

// The rows and the full-text index a replacement leaves, compared with the
// one-statement-per-row way on a second database: lists that end on, just
// past and well past a batch boundary, replacing one another, beside
// another job's rows.
TEST_F(TranscriptTest, BatchedReplacementLeavesTheSameRowsAndIndexAsOneRowAtATime) {
  const Pool reference = testing::open_or_throw(dir_ / "reference.db", clock_);
  // Both databases need the same two jobs, since the segments refer to them. The cast gives the
  // two pointers one type, which the braced list requires.
  for (const Pool* pool : {static_cast<const Pool*>(&pool_), &reference}) {
    for (const char* job : {"j", "other"})
      ASSERT_TRUE(insert_job(*pool, testing::make_job(job)).has_value());
  }
  // The words mix accents, an apostrophe, quotes and Japanese, so both quoting and tokenising are
  // exercised. For i = 1 and the tag new, the picks are kWords[1] and kWords[3], giving "new
  // Wasser dough's step 1" from 1000 to 1900 ms.
  auto segments = [](size_t count, std::string_view tag) {
    static constexpr std::string_view kWords[] = {"flour",    "Wasser", "crème", "dough's",
                                                  "\"rise\"", "pâte",   "oven",  "パン"};
    std::vector<Segment> out;
    for (size_t i = 0; i < count; ++i) {
      out.push_back({static_cast<std::int64_t>(i) * 1000,
                     static_cast<std::int64_t>(i) * 1000 + 900,
                     fmt::format("{} {} {} step {}", tag, kWords[i % 8], kWords[(i * 3) % 8], i),
                     {}});
    }
    return out;
  };
  auto row_by_row = [&](std::string_view job, const std::vector<Segment>& list) {
    auto c = reference.acquire();
    // The delete and the inserts share one transaction and run in list order, so the ids handed
    // out here are the ones the batched version has to match.
    auto tx = Transaction::begin(**c);
    ASSERT_TRUE(execute(**c, "DELETE FROM transcript_segments WHERE job_id = ?1", job));
    for (const Segment& s : list) {
      ASSERT_TRUE(execute(**c,
                          "INSERT INTO transcript_segments (job_id, start_ms, end_ms, text) "
                          "VALUES (?1, ?2, ?3, ?4)",
                          job, s.start_ms, s.end_ms, s.text));
    }
    ASSERT_TRUE(tx->commit());
  };
  auto index_of = [](const Pool& pool) {
    auto c = pool.acquire();
    auto rows = [&](std::string_view sql, auto... args) {
      return fetch_all(
                 **c, sql,
                 [](Row& r) { return std::expected<std::string, AppError>(r.text("line")); },
                 args...)
          .value();
    };
    // Row ids are part of the line, so a batch that inserted in another order would differ here
    // even with the same texts.
    std::vector<std::vector<std::string>> seen = {
        rows("SELECT id || '|' || job_id || '|' || start_ms || '|' || end_ms || '|' || text AS "
             "line FROM transcript_segments ORDER BY id")};
    // The tags of the rounds are searched as well. After new has replaced old, the query old must
    // find the same as in the reference, so an index entry left from a deleted row shows up as a
    // difference.
    for (const char* query :
         {"flour", "crème", "pâte AND oven", "\"rise\"", "パン", "old", "new NOT Wasser", "step"}) {
      seen.push_back(
          rows("SELECT rowid || '|' || text AS line FROM transcript_fts WHERE "
               "transcript_fts MATCH ?1 ORDER BY rowid",
               query));
    }
    // Writing this word to the column named after the table is a command to SQLite's full-text
    // module, not data. It checks the index and makes the statement fail when the index is
    // damaged.
    EXPECT_TRUE(execute(**c, "INSERT INTO transcript_fts(transcript_fts) VALUES('integrity-check')")
                    .has_value());
    return seen;
  };

  // The rounds build on each other: j goes from 520 rows to 250, 251, 1, none and 777, while the
  // three rows of other must survive each step.
  const std::vector<std::pair<std::string, std::vector<Segment>>> rounds = {
      {"other", segments(3, "other")}, {"j", segments(520, "old")}, {"j", segments(250, "new")},
      {"j", segments(251, "new")},     {"j", segments(1, "new")},   {"j", {}},
      {"j", segments(777, "new")}};
  for (const auto& [job, list] : rounds) {
    SCOPED_TRACE(fmt::format("{} segments for {}", list.size(), job));
    ASSERT_TRUE(replace_segments(pool_, job, list).has_value());
    row_by_row(job, list);
    EXPECT_EQ(index_of(pool_), index_of(reference));
  }
}

TEST_F(TranscriptTest, ReplacingFramesIsAllOrNothingAndPerJob) {
  add_job("a");
  add_job("b");
  FrameRecord described = frame(500);
  described.caption = "a slide";
  described.frame_type = "slide";
  described.visible_text = "Q3 results";
  described.usefulness = 0.5;
  ASSERT_TRUE(replace_frames(pool_, "a", std::vector{described, frame(1000)}).has_value());
  const std::vector<std::string> a_rows = {
      "f00000500|500|frames/f00000500.jpg|a slide|slide|Q3 results|0.5",
      "f00001000|1000|frames/f00001000.jpg|NULL|NULL|NULL|NULL"};
  EXPECT_EQ(frame_lines("a"), a_rows);

  // The same ids for another job of the same video do not disturb job a.
  ASSERT_TRUE(replace_frames(pool_, "b", std::vector{frame(500)}).has_value());
  EXPECT_EQ(frame_lines("a"), a_rows);

  // Both frames have the id f00002000, so the second breaks the unique key of job and id. The
  // first must not stay behind either, which is why the complete listing is compared afterwards.
  auto twice = replace_frames(pool_, "a", std::vector{frame(2000), frame(2000)});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(),
            AppError::internal("UNIQUE constraint failed: frames.job_id, frames.id"));
  EXPECT_EQ(frame_lines("a"), a_rows);  // the earlier rows stay

  ASSERT_TRUE(replace_frames(pool_, "a", {}).has_value());
  EXPECT_TRUE(frame_lines("a").empty());
  EXPECT_EQ(frame_lines("b").size(), 1u);
}

TEST_F(TranscriptTest, DeletingAJobTakesItsRowsButNotItsScheduledPosts) {
  add_job("gone");
  add_job("stays");
  for (const char* job : {"gone", "stays"}) {
    ASSERT_TRUE(
        replace_segments(pool_, job, std::vector<Segment>{{0, 1, "unique words", {}}}).has_value());
    ASSERT_TRUE(replace_frames(pool_, job, std::vector{frame(0)}).has_value());
    ASSERT_TRUE(
        store_generated_article(pool_, job, "T", "en", "{\"type\":\"doc\"}", 1, "v1").has_value());
  }
  // The article is read now because its id is needed to look for revisions after the job, and the
  // article with it, has gone.
  const auto article = fetch_article_for_job(pool_, "gone").value().value();
  ASSERT_TRUE(update_article_document(pool_, article.id, "{}", 0, std::nullopt).has_value());
  ScheduledPost post{.id = "p1",
                     .job_id = "gone",
                     .target_id = "t",
                     .target_name = "Site",
                     .target_kind = "website",
                     .title = "T",
                     .run_at = 1,
                     .mode = "local",
                     .status = "pending"};
  ASSERT_TRUE(insert_scheduled_post(pool_, post).has_value());
  ASSERT_EQ(fts_match("unique").size(), 2u);

  ASSERT_TRUE(delete_job_row(pool_, "gone").has_value());
  EXPECT_TRUE(segment_ids("gone").empty());
  // Both jobs hold the same words, so the search finds two rows before the delete and just the one
  // of the remaining job afterwards.
  EXPECT_EQ(fts_match("unique"), segment_ids("stays"));
  EXPECT_TRUE(frame_lines("gone").empty());
  EXPECT_EQ(fetch_article_for_job(pool_, "gone").value(), std::nullopt);
  EXPECT_EQ(query_int(pool_, fmt::format("SELECT COUNT(*) AS n FROM article_revisions WHERE "
                                         "article_id = '{}'",
                                         article.id)),
            0);
  // The post still names the deleted job, so the job_id of a scheduled post may refer to a job
  // that no longer exists.
  EXPECT_EQ(fetch_scheduled_post(pool_, "p1").value(), post);
  EXPECT_EQ(frame_lines("stays").size(), 1u);
  EXPECT_TRUE(fetch_article_for_job(pool_, "stays").value().has_value());
}

// The two records' field tables: declared key order, optional values as null.
TEST(MediaRecords, WriteInDeclaredOrderAndReadBack) {
  const Segment segment{1500, 2000, "Hi \"you\"", {{1500, 1700, "Hi"}}};
  const std::string text = util::json::to_json(segment);
  EXPECT_EQ(text,
            "{\"start_ms\":1500,\"end_ms\":2000,\"text\":\"Hi \\\"you\\\"\",\"words\":[{\"start_"
            "ms\":1500,\"end_ms\":1700,\"text\":\"Hi\"}]}");
  EXPECT_EQ(util::json::read_json<Segment>(text).value(), segment);
  // Keys may come in any order and words may be left out, which gives an empty list, but an
  // explicit null for it is refused.
  EXPECT_EQ(util::json::read_json<Segment>("{\"text\":\"x\",\"end_ms\":2,\"start_ms\":1}")->words,
            std::vector<media::Word>{});
  EXPECT_FALSE(
      util::json::read_json<Segment>("{\"start_ms\":1,\"end_ms\":2,\"text\":\"x\",\"words\":null}")
          .has_value());

  const media::Transcript transcript{"whisper", std::nullopt, {segment}};
  EXPECT_TRUE(util::json::to_json(transcript)
                  .starts_with("{\"source\":\"whisper\",\"language\":null,\"segments\":[{"));

  const FrameRecord f = frame(500);
  const std::string frame_text = util::json::to_json(f);
  EXPECT_EQ(frame_text,
            "{\"id\":\"f00000500\",\"timestamp_ms\":500,\"path\":\"frames/f00000500.jpg\","
            "\"dhash\":\"0123456789abcdef\",\"sharpness\":12.3,\"caption\":null,\"frame_type\":"
            "null,\"visible_text\":null,\"usefulness\":null}");
  EXPECT_EQ(util::json::read_json<FrameRecord>(frame_text).value(), f);
  // The text is 53 characters long, so the error points at the closing brace, where it is certain
  // that dhash never came.
  auto no_dhash = util::json::read_json<FrameRecord>(
      "{\"id\":\"f0\",\"timestamp_ms\":0,\"path\":\"p\",\"sharpness\":1}");
  ASSERT_FALSE(no_dhash.has_value());
  EXPECT_EQ(no_dhash.error().text(), "missing field `dhash` at line 1 column 53");
}

}  // namespace
}  // namespace quillory::db
