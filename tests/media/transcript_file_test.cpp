/*
 * Checks the JSON form of transcripts, from the exact bytes written to the errors for input that
 * does not fit. One sample transcript and its golden text are shared by the byte test and the file
 * test, so a change to either must be made in both. Reading is lenient about key order, unknown
 * keys and a missing "words" list, but strict about types, repeated keys and anything after the
 * closing brace. load_transcript and save_transcript use the same format in transcript.json inside
 * a directory.
 */
#include "media/transcript_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace quillory::media {
namespace transcript_file_test {

using quillory::testing::TempDir;
using namespace std::string_view_literals;

constexpr std::string_view kGolden = R"({
  "source": "whisper",
  "language": null,
  "segments": [
    {
      "start_ms": -20,
      "end_ms": 1500,
      "text": "Café \"quoted\" \\ tab\t nul\u0000\u0000\u0000\u0000 “ok”",
      "words": [
        {
          "start_ms": -20,
          "end_ms": 400,
          "text": "Café"
        }
      ]
    },
    {
      "start_ms": 1500,
      "end_ms": 900,
      "text": "",
      "words": []
    }
  ]
})";

// The sv literal carries its length, so the text keeps its four NUL bytes. Built from a plain C
// string it would end at the first one.
Transcript golden_transcript() {
  return {.source = "whisper",
          .segments = {
              {-20,
               1500,
               std::string("Café \"quoted\" \\ tab\t nul\0\0\0\0 “ok”"sv),
               {{-20, 400, "Café"}}},
              {1500, 900, "", {}},
          }};
}

TEST(TranscriptFile, GoldenBytesAndRoundTrip) {
  Transcript transcript = golden_transcript();
  // Guards the sample itself: 38 bytes with the NULs and the multi-byte characters, but only 25 if
  // the text were cut at the first NUL. A cut sample could not match the golden text.
  ASSERT_EQ(transcript.segments[0].text.size(), 38u);
  EXPECT_EQ(serialize_transcript(transcript), kGolden);
  auto back = parse_transcript(kGolden);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, transcript);
  EXPECT_EQ(serialize_transcript(*back), kGolden);

  // An empty segment list stays on one line as [], and no line feed follows the last brace.
  EXPECT_EQ(serialize_transcript({.source = "subtitles", .language = "en"}),
            "{\n  \"source\": \"subtitles\",\n  \"language\": \"en\",\n  \"segments\": []\n}");
}

// Omitted optional parts become empty: no "language" equals null, and a segment without "words"
// has none. White space after the document is accepted, including a carriage return.
TEST(TranscriptFile, LenientWhereTheFormatAllows) {
  struct Case {
    std::string_view name;
    std::string_view json;
    Transcript expected;
  };
  for (
      const auto& c : std::to_array<Case>({
          {"no segments", R"({"source":"s","segments":[]})", {.source = "s"}},
          {"language null, trailing line feed",
           "{\"source\":\"s\",\"language\":null,\"segments\":[]}\r\n\t ",
           {.source = "s"}},
          {"keys in any order, unknown keys skipped",
           R"({"segments":[{"speaker":"A","text":"hi","end_ms":2,"start_ms":1,"x":{"y":[]}}],"extra":1,"source":"any text"})",
           {.source = "any text", .segments = {{1, 2, "hi", {}}}}},
      })) {
    SCOPED_TRACE(c.name);
    auto transcript = parse_transcript(c.json);
    ASSERT_TRUE(transcript) << transcript.error().text();
    EXPECT_EQ(*transcript, c.expected);
  }
}

// Times must be written as integers: 1500.0 is refused although it is whole, and 1e3 is reported
// as 1000.0. The value 9223372036854775808 is one above the largest int64_t. "words" may be left
// out but not be null. For trailing text the column is that of the first extra character: the
// document is 28 characters long, so x directly after it is column 29, and a brace after a space
// is column 30.
TEST(TranscriptFile, StrictRefusals) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  for (
      const auto& c : std::to_array<Case>({
          {R"({"source":"s","segments":[{"start_ms":1500.0,"end_ms":1,"text":""}]})",
           "invalid type: floating point `1500.0`, expected i64 at line 1 column 44"},
          {R"({"source":"s","segments":[{"start_ms":1e3,"end_ms":1,"text":""}]})",
           "invalid type: floating point `1000.0`, expected i64 at line 1 column 41"},
          {R"({"source":"s","segments":[{"start_ms":9223372036854775808,"end_ms":1,"text":""}]})",
           "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 57"},
          {R"({"source":"s","segments":[{"start_ms":1,"end_ms":1,"text":"","words":null}]})",
           "invalid type: null, expected a sequence at line 1 column 73"},
          {R"({"source":"s","segments":null})",
           "invalid type: null, expected a sequence at line 1 column 29"},
          {R"({"source":"s","source":"t","segments":[]})",
           "duplicate field `source` at line 1 column 22"},
          {R"({"source":"s","segments":[{"start_ms":1,"start_ms":2,"end_ms":1,"text":""}]})",
           "duplicate field `start_ms` at line 1 column 50"},
          {R"({"segments":[]})", "missing field `source` at line 1 column 15"},
          {R"({"source":"s","segments":[{"start_ms":1,"end_ms":1,"text":"","words":[{"start_ms":1,"end_ms":2}]}]})",
           "missing field `text` at line 1 column 95"},
          {R"({"source":"s","segments":[]} {})", "trailing characters at line 1 column 30"},
          {R"({"source":"s","segments":[]}x)", "trailing characters at line 1 column 29"},
          {R"("text")",
           "invalid type: string \"text\", expected struct Transcript at line 1 column 6"},
      })) {
    SCOPED_TRACE(c.json);
    auto transcript = parse_transcript(c.json);
    ASSERT_FALSE(transcript);
    EXPECT_EQ(transcript.error().text(), c.error);
  }
}

// Covers three states of the directory in turn: no file, a good file and a broken one. Only the
// first gives not_found; a broken file gives an internal error with the parser's message.
TEST(TranscriptFile, LoadAndSave) {
  TempDir dir;
  EXPECT_EQ(load_transcript(dir.path()).error().kind(), AppError::Kind::not_found);
  ASSERT_TRUE(save_transcript(dir.path(), golden_transcript()));
  EXPECT_EQ(quillory::testing::read_file(dir / "transcript.json"), kGolden);
  auto loaded = load_transcript(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, golden_transcript());
  quillory::testing::write_file(dir / "transcript.json", "{");
  EXPECT_EQ(load_transcript(dir.path()).error().text(),
            "internal error: EOF while parsing an object at line 1 column 1");
}

}  // namespace transcript_file_test
}  // namespace quillory::media
