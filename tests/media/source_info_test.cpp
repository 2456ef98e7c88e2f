/*
 * Checks how video metadata becomes a SourceInfo by three routes: yt-dlp output, ffprobe output
 * and the program's own source.json. The two tool parsers are forgiving: a field of the wrong type
 * falls back to a default, and what fails is text that is not JSON or an ffprobe result without a
 * video track. The reader of source.json is strict and reports where the problem lies. The value a
 * tool parser returns is written by source_info_to_json and read back by parse_video_info, so the
 * tests send values through both. Parse errors are compared as whole texts, so a changed wording
 * or column shows up here.
 */
#include "media/source_info.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "support/comma_locale.hpp"
#include "support/temp_dir.hpp"

namespace quillory::media {
namespace source_info_test {

using quillory::testing::TempDir;

// Seconds become milliseconds, rounded to the nearest with halves away from zero: 12.3456 s is
// 12345.6 ms and gives 12346, and -0.0005 s is -0.5 ms and gives -1. A missing or non-string title
// becomes "Untitled video", but an empty string is a title and stays empty. A duration given as a
// string, such as "63", counts as 0 here, unlike in ffprobe output. A top-level array is read like
// an empty object.
TEST(ParseSourceInfo, FieldTable) {
  testing::CommaDecimalLocale german;  // "63.5" is 63.5 s whatever the locale
  struct Case {
    std::string_view json;
    std::string title;
    int64_t duration_ms;
  };
  // A duration too large for int64_t stops at this value instead of overflowing: 1e300 s is far
  // outside the range.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (const auto& c : std::to_array<Case>({
           {R"({})", "Untitled video", 0},
           {R"({"title":5,"duration":null})", "Untitled video", 0},
           {R"({"title":"","duration":"63"})", "", 0},
           {R"({"title":"Talk","duration":63.5})", "Talk", 63500},
           {R"({"title":"a","duration":12.3456})", "a", 12346},
           {R"({"title":"a","duration":-0.0005})", "a", -1},
           {R"({"title":"a","duration":42})", "a", 42000},
           {R"({"title":"a","duration":1e300})", "a", kMax},
           {R"(["not","an","object"])", "Untitled video", 0},
       })) {
    SCOPED_TRACE(c.json);
    auto info = parse_source_info(c.json);
    // ASSERT rather than EXPECT, because the lines below read through info, which holds no value
    // after a failure. It also ends the whole test, so later rows are not run.
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->title, c.title);
    EXPECT_EQ(info->duration_ms, c.duration_ms);
  }
}

// Only the first chapter survives: the second has no title, "junk" is not an object, and the last
// has its start time as a string. A bad entry is dropped without failing the rest.
TEST(ParseSourceInfo, ChaptersCaptionsAndTexts) {
  auto info = parse_source_info(R"({
    "title": "T", "duration": 30, "uploader": "Ana", "language": "en-US",
    "webpage_url": "https://example.com/v", "is_live": false,
    "chapters": [
      {"start_time": 0, "end_time": 12.3456, "title": "Intro"},
      {"start_time": 12.3456, "end_time": 30},
      "junk",
      {"start_time": "1", "end_time": 2, "title": "x"}
    ],
    "subtitles": {"live_chat": [{}], "en": [{}], "de": [], "zz": {}},
    "automatic_captions": {"fr": [{}], "en": [{}], "live_chat": [{}], "nl": null},
    "unrelated": {"deep": [1, 2, 3]}
  })");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->chapters, (std::vector<Chapter>{{0, 12346, "Intro"}}));
  // A language counts only when its value is a non-empty array, which rules out "de" and "zz".
  // "live_chat" is left out of the subtitles although its array has an entry.
  EXPECT_EQ(info->subtitle_langs, (std::vector<std::string>{"en"}));
  // Automatic captions keep "live_chat", unlike subtitles, and drop "nl" because it is null. The
  // result is in name order, so "en" comes before "fr" although the input has them the other way
  // round.
  EXPECT_EQ(info->auto_caption_langs, (std::vector<std::string>{"en", "fr", "live_chat"}));
  EXPECT_EQ(info->uploader, "Ana");
  EXPECT_EQ(info->language, "en-US");
  EXPECT_EQ(info->webpage_url, "https://example.com/v");
  EXPECT_FALSE(info->is_live);

  // Each field here has a type the parser does not accept. Comparing the whole struct shows that
  // they all end at their defaults and that none of them makes the parse fail.
  auto odd = parse_source_info(
      R"({"uploader":1,"language":null,"webpage_url":[],"is_live":"yes","chapters":{}})");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(*odd, SourceInfo{.title = "Untitled video"});
  // The cases above all expect false, which a parser that ignored the key would also give, so true
  // needs its own check.
  auto live = parse_source_info(R"({"is_live":true})");
  ASSERT_TRUE(live) << live.error();
  EXPECT_TRUE(live->is_live);
}

// Positions count from 1, so the stray x in "{} x" is column 4. Empty input is reported at column
// 0, before any character was read.
TEST(ParseSourceInfo, TextThatIsNotJsonFails) {
  EXPECT_EQ(parse_source_info("").error(),
            "unexpected yt-dlp output: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(parse_source_info("{} x").error(),
            "unexpected yt-dlp output: trailing characters at line 1 column 4");
}

// The container's duration is expected as a string, so the number 12.5 counts as absent and gives
// 0. Title keys are case-sensitive: "TITLE" is not found and the fallback is used, while an empty
// "title" is kept. When the video stream's length is unusable too, the longest stream decides: of
// 4.0 s and 3.5 s, 4000 ms is taken.
TEST(ParseFfprobeOutput, VideoTrackTitleAndDuration) {
  testing::CommaDecimalLocale german;  // "63.500000" is 63.5 s whatever the locale
  struct Case {
    std::string_view json;
    std::string title;
    int64_t duration_ms;
  };
  for (
      const auto& c : std::to_array<Case>({
          {R"({"streams":[{"codec_type":"audio"},{"codec_type":"video"}],
                "format":{"duration":"63.500000","tags":{"title":"Keynote"}}})",
           "Keynote", 63500},
          {R"({"streams":[{"codec_type":"video"}],"format":{"duration":"N/A","tags":{"title":""}}})",
           "", 0},
          {R"({"streams":[{"codec_type":"video"}],"format":{"duration":12.5,"tags":{"TITLE":"x"}}})",
           "fallback", 0},
          {R"({"streams":[{"codec_type":"video"}]})", "fallback", 0},
          // A length that says nothing gives way to the video stream's, then
          // to the longest stream's: unreadable, zero, negative, bogus.
          {R"({"streams":[{"codec_type":"video","duration":"6.000000"}],)"
           R"("format":{"duration":"nan"}})",
           "fallback", 6000},
          {R"({"streams":[{"codec_type":"video","duration":"2.5"}],"format":{"duration":"-5"}})",
           "fallback", 2500},
          {R"({"streams":[{"codec_type":"video","duration":"3.0"}],)"
           R"("format":{"duration":"1000000000.000000"}})",
           "fallback", 3000},
          {R"({"streams":[{"codec_type":"video","duration":"0.000000"},)"
           R"({"codec_type":"audio","duration":"4.0"},{"codec_type":"audio","duration":"3.5"}],)"
           R"("format":{"duration":"abc"}})",
           "fallback", 4000},
          {R"({"streams":[{"codec_type":"video","duration":"inf"}],"format":{"duration":"0"}})",
           "fallback", 0},
          // No container length: the picture's 10 s, not the longer sound's 12 s.
          {R"({"streams":[{"codec_type":"video","duration":"10.000000"},)"
           R"({"codec_type":"audio","duration":"12.000000"}],"format":{}})",
           "fallback", 10000},
      })) {
    SCOPED_TRACE(c.json);
    auto info = parse_ffprobe_output(c.json, "fallback");
    ASSERT_TRUE(info) << info.error();
    // The whole struct is compared, so the other fields must keep their defaults. That includes
    // the chosen video stream, which stays empty because no stream in this table has an "index".
    EXPECT_EQ(*info, (SourceInfo{.title = c.title, .duration_ms = c.duration_ms}));
  }
}

// The stream every ffmpeg run of the job reads: the one with the most
// pixels, a cover picture only when nothing else is there, the first of
// equals; it goes into "source.json" and back.
TEST(ParseFfprobeOutput, ChoosesOneVideoStream) {
  struct Case {
    std::string_view streams;
    std::optional<int64_t> chosen;
    std::optional<int64_t> width = std::nullopt;  // the chosen stream's, and its height
    std::optional<int64_t> height = std::nullopt;
  };
  // Size is compared by area: 320x240 is 76800 pixels and beats 160x120 with 19200. A 1000x1000
  // cover still loses to a 16x16 video. The result is the stream's own "index", not its place in
  // the list: the last cover is second in its list but gives 2. A stream without an index leaves
  // the choice empty, and a width of 0 with a height of -4 is not recorded, though the stream is
  // still chosen.
  for (const auto& c : std::to_array<Case>({
           {R"({"index":0,"codec_type":"audio"},{"index":1,"codec_type":"video"})", 1},
           {R"({"index":0,"codec_type":"video","width":160,"height":120},)"
            R"({"index":1,"codec_type":"video","width":320,"height":240})",
            1, 320, 240},
           {R"({"index":0,"codec_type":"video","width":640,"height":360},)"
            R"({"index":1,"codec_type":"video","width":640,"height":360})",
            0, 640, 360},
           {R"({"index":0,"codec_type":"video","width":1000,"height":1000,)"
            R"("disposition":{"attached_pic":1}},)"
            R"({"index":1,"codec_type":"video","width":16,"height":16})",
            1, 16, 16},
           {R"({"index":0,"codec_type":"video","width":0,"height":-4})", 0},
           {R"({"index":0,"codec_type":"audio"},{"index":2,"codec_type":"video",)"
            R"("disposition":{"attached_pic":1}})",
            2},
           {R"({"codec_type":"video"})", std::nullopt},
       })) {
    SCOPED_TRACE(c.streams);
    auto info = parse_ffprobe_output(
        R"({"format":{"duration":"1.0"},"streams":[)" + std::string(c.streams) + "]}", "t");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->video_stream, c.chosen);
    // Width and height are checked only on the copy read back, so these checks cover both the
    // parsing of ffprobe output and the trip through JSON.
    auto back = parse_video_info(source_info_to_json(*info));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->video_stream, c.chosen);
    EXPECT_EQ(back->video_width, c.width);
    EXPECT_EQ(back->video_height, c.height);
  }
  // The first number is the ffmpeg input, 0 unless given. With no known stream the map falls back
  // to V, which in ffmpeg selects video streams that are not attached pictures.
  EXPECT_EQ(video_stream_map(3), "0:3");
  EXPECT_EQ(video_stream_map(3, 2), "2:3");
  EXPECT_EQ(video_stream_map(std::nullopt, 2), "2:V:0");
}

// A missing "streams" key gives the same error as a list holding only audio, so callers see one
// message for both.
TEST(ParseFfprobeOutput, Failures) {
  EXPECT_EQ(
      parse_ffprobe_output(R"({"streams":[{"codec_type":"audio"}],"format":{}})", "t").error(),
      "this file has no video track");
  EXPECT_EQ(parse_ffprobe_output(R"({"format":{}})", "t").error(), "this file has no video track");
  EXPECT_EQ(parse_ffprobe_output("oops", "t").error(),
            "unexpected ffprobe output: expected value at line 1 column 1");
}

// Only the last extension is cut, and the leading dot of ".hidden" does not start one. A path
// without a file name, or a name that is not valid UTF-8 such as the bytes ff fe, gives "Video".
TEST(DefaultVideoTitle, FileStem) {
  EXPECT_EQ(default_video_title("videos/My talk.final.mp4"), "My talk.final");
  EXPECT_EQ(default_video_title("/home/u/.hidden"), ".hidden");
  EXPECT_EQ(default_video_title("clip"), "clip");
  EXPECT_EQ(default_video_title("/home/u/"), "Video");
  EXPECT_EQ(default_video_title("/tmp/\xff\xfe.mp4"), "Video");
}

// The exact bytes of source.json: two-space indent, non-ASCII text unescaped and no line feed at
// the end. An unset uploader is written as null and an empty list as [], but an unset video stream
// has no key at all.
constexpr std::string_view kGolden = R"({
  "title": "Café “live”",
  "duration_ms": 63500,
  "uploader": null,
  "language": "en",
  "chapters": [
    {
      "start_ms": 0,
      "end_ms": 12346,
      "title": "Intro"
    }
  ],
  "subtitle_langs": [],
  "auto_caption_langs": [
    "en-orig"
  ],
  "webpage_url": null,
  "is_live": false
})";

TEST(SourceInfoFile, GoldenAndRoundTrip) {
  SourceInfo info{.title = "Café “live”",
                  .duration_ms = 63500,
                  .language = "en",
                  .chapters = {{0, 12346, "Intro"}},
                  .auto_caption_langs = {"en-orig"}};
  EXPECT_EQ(source_info_to_json(info), kGolden);
  auto back = parse_video_info(kGolden);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, info);
  // Writing the parsed value again must give the same bytes, so loading and saving a file does not
  // alter it.
  EXPECT_EQ(source_info_to_json(*back), kGolden);
}

TEST(SourceInfoFile, StrictReading) {
  // Holds only the keys that must be present, out of their usual order, plus the unknown key "x",
  // which is skipped. A negative duration is accepted as it stands.
  constexpr std::string_view kMinimal =
      R"({"is_live":false,"subtitle_langs":["en"],"chapters":[],"duration_ms":-5,"title":"t","x":1})";
  auto minimal = parse_video_info(std::string(kMinimal) + "\n ");
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_EQ(*minimal, (SourceInfo{.title = "t", .duration_ms = -5, .subtitle_langs = {"en"}}));

  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // The column is where the parser noticed the problem. For a wrong type that is the last
  // character of the value: 12.5 ends at column 31. For a repeated key it is the end of the second
  // key, and for a missing field the closing brace of the object that lacks it, so a chapter
  // without a title reports column 66, inside the line. Null does not stand for an empty list.
  for (
      const auto& c : std::to_array<Case>({
          {R"({"title":"t","duration_ms":12.5,"chapters":[],"subtitle_langs":[],"is_live":false})",
           "invalid type: floating point `12.5`, expected i64 at line 1 column 31"},
          {R"({"title":"t","duration_ms":1,"chapters":[],"subtitle_langs":[],"is_live":null})",
           "invalid type: null, expected a boolean at line 1 column 77"},
          {R"({"title":"t","duration_ms":1,"chapters":[],"subtitle_langs":[],"is_live":false,"auto_caption_langs":null})",
           "invalid type: null, expected a sequence at line 1 column 104"},
          {R"({"title":"t","title":"u","duration_ms":1,"chapters":[],"subtitle_langs":[],"is_live":false})",
           "duplicate field `title` at line 1 column 20"},
          {R"({"duration_ms":1,"chapters":[],"subtitle_langs":[],"is_live":false})",
           "missing field `title` at line 1 column 67"},
          {R"({"title":"t","duration_ms":1,"chapters":[{"start_ms":0,"end_ms":1}],"subtitle_langs":[],"is_live":false})",
           "missing field `title` at line 1 column 66"},
          {R"({"title":"t","duration_ms":1,"chapters":[],"subtitle_langs":[],"is_live":false} {})",
           "trailing characters at line 1 column 81"},
      })) {
    SCOPED_TRACE(c.json);
    auto info = parse_video_info(c.json);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().text(), c.error);
  }
}

// A file that does not exist has its own error kind, so a caller can tell it from a file that is
// there but cannot be parsed.
TEST(SourceInfoFile, LoadAndSave) {
  TempDir dir;
  auto missing = load_source_info(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppError::Kind::not_found);

  SourceInfo info{.title = "t", .duration_ms = 7, .webpage_url = "https://example.com"};
  ASSERT_TRUE(save_source_info(dir.path(), info));
  EXPECT_EQ(quillory::testing::read_file(dir / "source.json"), source_info_to_json(info));
  auto loaded = load_source_info(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, info);

  // Replaces the good file with one that is valid JSON but lacks required keys. The parser's
  // message comes back behind "internal error: ", with column 13 being the closing brace.
  quillory::testing::write_file(dir / "source.json", R"({"title":"t"})");
  auto broken = load_source_info(dir.path());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(),
            "internal error: missing field `duration_ms` at line 1 column 13");
}

}  // namespace source_info_test
}  // namespace quillory::media
