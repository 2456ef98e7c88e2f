/*
 * Checks that frame records and scene cuts survive the trip to JSON text and back, and to a folder
 * on disk and back. Malformed text is matched against exact error messages, so wording and column
 * numbers are part of what these tests hold fixed. The frame tests build their records with one
 * shared helper, and the tests that touch the disk each make their own temporary folder.
 */
#include "media/frames_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quillory::media {
namespace frames_file_test {

// Id and path both derive from `ms`, so a record agrees with itself: 500 gives f00000500 and
// frames/f00000500.jpg. The fields after sharpness are left at their defaults, which are written
// as null.
FrameRecord still(int64_t ms, double sharpness = 12.3) {
  return {frame_id_for(ms), ms, frame_path_for(frame_id_for(ms)), "00ff00ff00ff00ff", sharpness};
}

// Ids pad the milliseconds with zeros to eight digits; a ninth digit widens the id instead of
// being cut off.
TEST(FramesFile, IdsAndPaths) {
  EXPECT_EQ(frame_id_for(0), "f00000000");
  EXPECT_EQ(frame_id_for(83412), "f00083412");
  EXPECT_EQ(frame_id_for(123456789), "f123456789");
  EXPECT_EQ(frame_path_for("f00000000"), "frames/f00000000.jpg");
}

TEST(FramesFile, WritesNineKeysAndReadsBack) {
  std::vector<FrameRecord> frames{still(500)};
  const std::string text = frame_records_to_json(frames);
  EXPECT_EQ(text,
            "[\n  {\n    \"id\": \"f00000500\",\n    \"timestamp_ms\": 500,\n    \"path\": "
            "\"frames/f00000500.jpg\",\n    \"dhash\": \"00ff00ff00ff00ff\",\n    \"sharpness\": "
            "12.3,\n    \"caption\": null,\n    \"frame_type\": null,\n    \"visible_text\": "
            "null,\n    \"usefulness\": null\n  }\n]");
  EXPECT_EQ(parse_frame_records(text).value(), frames);
  EXPECT_EQ(frame_records_to_json({}), "[]");
}

// Columns count from 1 and point at the last character read: the missing `dhash` is reported at
// the closing brace, column 66, since only there is the object known to lack it. The bad frame id
// carries no position.
TEST(FramesFile, ReadingRules) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: reads
  };
  for (auto c : std::to_array<Case>({
           {"[]", ""},
           {"[]x", "trailing characters at line 1 column 3"},
           {R"([{"id":"f1","timestamp_ms":1,"path":"frames/f1.jpg","sharpness":1}])",
            "missing field `dhash` at line 1 column 66"},
           {R"([{"id":"f1","timestamp_ms":1,"path":"p","dhash":"0","sharpness":1,"extra":[1]}])",
            ""},
           {R"([{"id":"f1","timestamp_ms":1.0,"path":"p","dhash":"0","sharpness":1}])",
            "invalid type: floating point `1.0`, expected i64 at line 1 column 30"},
           {R"([{"id":"f1","id":"f2","timestamp_ms":1,"path":"p","dhash":"0","sharpness":1}])",
            "duplicate field `id` at line 1 column 16"},
           {R"([{"id":"../x","timestamp_ms":1,"path":"p","dhash":"0","sharpness":1}])",
            "invalid frame id \"../x\""},
       })) {
    SCOPED_TRACE(c.text);
    auto r = parse_frame_records(c.text);
    // Success maps to an empty string, so one comparison covers both outcomes and a mismatch
    // prints the actual error.
    EXPECT_EQ(r ? std::string() : r.error().text(), c.error);
  }
}

TEST(FramesFile, PicturesOnlyInsideTheFramesFolder) {
  testing::TempDir dir;
  auto ok = frame_picture_path(dir.path(), still(500));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, dir.path() / "frames" / "f00000500.jpg");
  // A prefix test alone would not do: two of these start with "frames/" and then climb out through
  // "..", and the last names no file.
  for (const char* bad : {"frames/../../etc/passwd", "/etc/passwd", "frames_original/f1.jpg",
                          "frames/../frames_original/f1.jpg", "frames/"}) {
    SCOPED_TRACE(bad);
    FrameRecord f = still(1);
    f.path = bad;
    EXPECT_FALSE(frame_picture_path(dir.path(), f));
  }
}

TEST(FramesFile, SaveAndLoad) {
  testing::TempDir dir;
  // Has to run before the save, while the folder is still empty.
  EXPECT_EQ(load_frames(dir.path()).error().kind(), AppError::Kind::not_found);
  std::vector<FrameRecord> frames{still(0), still(1500)};
  frames[1].caption = "A chart";
  frames[1].usefulness = 0.75;
  ASSERT_TRUE(save_frames(dir.path(), frames));
  EXPECT_EQ(load_frames(dir.path()).value(), frames);
}

}  // namespace frames_file_test
}  // namespace quillory::media

#include "media/scenes_file.hpp"

namespace quillory::media {
namespace frames_file_test {

TEST(ScenesFile, IntegersOnly) {
  EXPECT_EQ(parse_scene_cuts("[0, 1500, 3000]").value(), (std::vector<int64_t>{0, 1500, 3000}));
  EXPECT_EQ(parse_scene_cuts("[0, 1500.5]").error().text(),
            "invalid type: floating point `1500.5`, expected i64 at line 1 column 10");
  // One above the largest int64_t, so it must fail rather than wrap.
  EXPECT_FALSE(parse_scene_cuts("[9223372036854775808]"));
  EXPECT_EQ(scene_cuts_to_json({0, 20000}), "[0,20000]");
  testing::TempDir dir;
  ASSERT_TRUE(save_scene_cuts(dir.path(), {0, 10000}));
  EXPECT_EQ(load_scene_cuts(dir.path()).value(), (std::vector<int64_t>{0, 10000}));
}

}  // namespace frames_file_test
}  // namespace quillory::media
