/*
 * Checks how topics, outlines and verdicts are written as JSON, read back, and kept as files in a
 * job folder. The first tests compare exact output and the strict reader's error texts, positions
 * included. The later ones go through the save and load functions, whose files hold the same JSON,
 * and look at what a caller gets when a file is absent, malformed or cannot be written. Tests that
 * touch the disk make their own TempDir, so they do not depend on each other.
 */
#include "writing/planning.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace quillory::writing {
namespace {

using quillory::testing::TempDir;

TEST(PlanningFiles, TopicListGolden) {
  // Odd values on purpose: a negative start, curly quotes and empty strings all have to survive
  // writing and reading unchanged. The \n here is a real line break.
  std::vector<Topic> topics = {
      {"Café “basics”", "line\nbreak", -5, 1200},
      {"", "", 0, 0},
  };
  // In this raw string \n stays a backslash and an n, which is the JSON escape for the line break
  // in the first topic. The golden text also fixes the two-space indent, the key order and the
  // absence of a final newline.
  constexpr std::string_view kGolden = R"([
  {
    "title": "Café “basics”",
    "summary": "line\nbreak",
    "start_ms": -5,
    "end_ms": 1200
  },
  {
    "title": "",
    "summary": "",
    "start_ms": 0,
    "end_ms": 0
  }
])";
  EXPECT_EQ(topics_to_json(topics), kGolden);
  EXPECT_EQ(topics_to_json({}), "[]");
  EXPECT_EQ(verdicts_to_json({}), "[]");
  auto back = util::json::read_json<std::vector<Topic>>(kGolden);
  // Stops the test on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, topics);
}

TEST(PlanningFiles, OutlineDefaultsAndEveryKeyWritten) {
  // The keys come in another order than they are written in, and the optional ones are left out.
  // Output order therefore follows the type and not the input.
  auto outline = parse_outline(
      R"({"sections":[{"id":"s1","heading":"h","key_points":["a"],"start_ms":0,"end_ms":5}],)"
      R"("summary":"s","title":"t"})");
  ASSERT_TRUE(outline) << outline.error().text();
  EXPECT_EQ(*outline,
            (Outline{.title = "t", .summary = "s", .sections = {{"s1", "h", {"a"}, 0, 5, {}}}}));
  // Fields that were absent from the input are still written, as empty strings or empty lists, so
  // a saved outline shows its full set of keys.
  EXPECT_EQ(outline_to_json(*outline), R"({
  "title": "t",
  "summary": "s",
  "sections": [
    {
      "id": "s1",
      "heading": "h",
      "key_points": [
        "a"
      ],
      "start_ms": 0,
      "end_ms": 5,
      "frame_ids": []
    }
  ],
  "focus_keyword": "",
  "secondary_keywords": [],
  "angle": "",
  "source": ""
})");
}

TEST(PlanningFiles, ExtraKeysAreDroppedOnSave) {
  auto topics = util::json::read_json<std::vector<Topic>>(
      R"([{"n":1,"title":"a","summary":"b","start_ms":1,"end_ms":2,"l":[1,{}],"o":{"p":[null]}}])");
  ASSERT_TRUE(topics) << topics.error().text();
  EXPECT_EQ(topics_to_json(*topics), topics_to_json({{"a", "b", 1, 2}}));
  // Verdicts use the key timestampMs, while topics use start_ms and end_ms. Here timestamp_ms is
  // just an unknown key, so its 3 is dropped and -5 is kept. The kind "odd" passes too, as the
  // reader does not check kinds.
  auto verdicts = util::json::read_json<std::vector<Verdict>>(
      R"([{"kind":"odd","statement":"s","evidence":"e","timestampMs":-5,"timestamp_ms":3}])");
  ASSERT_TRUE(verdicts) << verdicts.error().text();
  EXPECT_EQ(*verdicts, (std::vector<Verdict>{{"odd", "s", "e", -5}}));
}

// Folds success and failure into one string. The three helpers share this signature so that a
// table row can name its reader by function pointer.
std::string topics_error(std::string_view text) {
  auto r = util::json::read_json<std::vector<Topic>>(text);
  return r ? std::string("ok") : r.error().text();
}
std::string outline_error(std::string_view text) {
  auto r = parse_outline(text);
  return r ? std::string("ok") : r.error().text();
}
std::string verdicts_error(std::string_view text) {
  auto r = util::json::read_json<std::vector<Verdict>>(text);
  return r ? std::string("ok") : r.error().text();
}

// An outline around one section whose keys after "id" are given.
std::string outline_with_section(std::string_view id, std::string_view rest = "") {
  // The id is inserted as raw JSON, so a caller passes the quotes itself, or a bare 7 to get a
  // number. Extra keys in rest must begin with a comma. The id value starts at column 46, which
  // the expected error columns build on.
  return std::string(R"({"title":"t","summary":"s","sections":[{"id":)") + std::string(id) +
         R"(,"heading":"h","key_points":[],"start_ms":0,"end_ms":1)" + std::string(rest) + "}]}";
}

TEST(PlanningFiles, ReaderFailures) {
  struct Case {
    // Owns its text because some rows are built at run time by outline_with_section; a view of
    // such a temporary would dangle once the table is made.
    std::string text;
    std::string (*read)(std::string_view);
    std::string error;
  };
  // Columns count from 1 and point at the last character of the offending token. In the first
  // number case 1200.0 fills columns 40 to 45, so 45 is reported. A missing field is reported at
  // the closing brace of its object, and a wrong outermost type at column 0. For the section id,
  // 64 letters pass and 65 fail: with its quotes the value is 67 characters long, from column 46
  // to 112.
  for (const auto& c : std::to_array<Case>({
           {"[]", topics_error, "ok"},
           {"[]\n", topics_error, "ok"},
           {"[]x", topics_error, "trailing characters at line 1 column 3"},
           {R"([{"title":"a","summary":"b","start_ms":1200.0,"end_ms":2}])", topics_error,
            "invalid type: floating point `1200.0`, expected i64 at line 1 column 45"},
           {R"([{"title":"a","summary":"b","start_ms":"1200","end_ms":2}])", topics_error,
            "invalid type: string \"1200\", expected i64 at line 1 column 45"},
           {R"([{"title":"a","summary":"b","start_ms":9223372036854775808,"end_ms":2}])",
            topics_error,
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 58"},
           {R"([{"title":"a","title":"a","summary":"b","start_ms":1,"end_ms":2}])", topics_error,
            "duplicate field `title` at line 1 column 21"},
           {R"([{"title":"a","summary":"b","startMs":1,"end_ms":2}])", topics_error,
            "missing field `start_ms` at line 1 column 51"},
           {R"({"title":"a"})", topics_error,
            "invalid type: map, expected a sequence at line 1 column 0"},
           {outline_with_section(R"("s1")"), outline_error, "ok"},
           {outline_with_section(R"("s1")", R"(,"frame_ids":null)"), outline_error,
            "invalid type: null, expected a sequence at line 1 column 120"},
           {outline_with_section(R"("s1")", R"(,"frame_ids":["f1",2])"), outline_error,
            "invalid type: integer `2`, expected a string at line 1 column 123"},
           {R"({"title":"t","summary":"s","focus_keyword":"k","secondary_keywords":[],)"
            R"("angle":"a","source":"model"})",
            outline_error, "missing field `sections` at line 1 column 100"},
           {R"({"title":"t","summary":"s","sections":[],"source":null})", outline_error,
            "invalid type: null, expected a string at line 1 column 54"},
           {outline_with_section(R"("../s1")"), outline_error,
            "invalid value: string \"../s1\", expected a section id of 1 to 64 ASCII letters, "
            "digits, `_` or `-` at line 1 column 52"},
           {outline_with_section(R"("")"), outline_error,
            "invalid value: string \"\", expected a section id of 1 to 64 ASCII letters, "
            "digits, `_` or `-` at line 1 column 47"},
           {outline_with_section("\"s 1\""), outline_error,
            "invalid value: string \"s 1\", expected a section id of 1 to 64 ASCII letters, "
            "digits, `_` or `-` at line 1 column 50"},
           {outline_with_section('"' + std::string(64, 'a') + '"'), outline_error, "ok"},
           {outline_with_section('"' + std::string(65, 'a') + '"'), outline_error,
            "invalid value: string \"" + std::string(65, 'a') +
                "\", expected a section id of 1 to 64 ASCII letters, digits, `_` or `-` at line 1 "
                "column 112"},
           {outline_with_section("7"), outline_error,
            "invalid type: integer `7`, expected a string at line 1 column 46"},
           {R"([{"kind":"price","statement":"s","evidence":"e","timestamp_ms":1}])", verdicts_error,
            "missing field `timestampMs` at line 1 column 65"},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.error);
  }
}

TEST(PlanningFiles, SaveAndLoadInJobFolder) {
  TempDir dir;
  std::vector<Topic> topics = {{"a", "b", 1, 2}};
  ASSERT_TRUE(save_topics(dir.path(), topics));
  EXPECT_EQ(testing::read_file(dir / "topics.json"), topics_to_json(topics));
  EXPECT_EQ(load_topics(dir.path()), topics);

  // The frame ids are not in sorted order, so a load that sorted them would fail the comparison.
  Outline outline{.title = "t", .sections = {{.id = "s1", .frame_ids = {"f2", "f1"}}}};
  ASSERT_TRUE(save_outline(dir.path(), outline));
  EXPECT_EQ(load_outline(dir.path()), outline);

  std::vector<Verdict> facts = {{"fact", "s", "e", 5}};
  ASSERT_TRUE(save_verdicts(dir.path(), VerdictFile::facts, facts));
  // An empty list still writes a file holding "[]". Saving it before the facts are loaded also
  // shows that the two VerdictFile values do not overwrite each other.
  ASSERT_TRUE(save_verdicts(dir.path(), VerdictFile::verdicts, {}));
  EXPECT_EQ(load_verdicts(dir.path(), VerdictFile::facts), facts);
  EXPECT_EQ(testing::read_file(dir / "verdicts.json"), "[]");
  EXPECT_EQ(load_verdicts(dir.path(), VerdictFile::verdicts), std::vector<Verdict>{});
}

TEST(PlanningFiles, LoadFailuresCarryTheReason) {
  TempDir dir;
  auto missing = load_outline(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "not found: no file \"" + (dir / "outline.json").string() + "\"");

  // The object closes at column 13, where the missing field is noticed. The loader puts "internal
  // error: " before the reader's text, while an absent file is reported as "not found: ".
  testing::write_file(dir / "verdicts.json", R"([{"kind":"k"}])");
  auto broken = load_verdicts(dir.path(), VerdictFile::verdicts);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "internal error: missing field `statement` at line 1 column 13");

  // The folder "gone" was never made, and saving does not create it. Only the kind of error is
  // compared, not its wording.
  auto unwritable = save_topics(dir / "gone", {});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().kind(), AppError::Kind::internal);
}

TEST(SerializeVerdicts, OnlyKindAndStatement) {
  const std::vector<Verdict> verdicts = {{"price", "It costs 9 dollars", "on screen", 1200},
                                         {"negative", "Exports fail", "said", 0}};
  EXPECT_EQ(serialize_verdicts(verdicts).dump(),
            R"([{"kind":"price","statement":"It costs 9 dollars"},)"
            R"({"kind":"negative","statement":"Exports fail"}])");
  // A default nlohmann::json value is null and would dump as "null", so the result has to be an
  // array even without verdicts.
  EXPECT_EQ(serialize_verdicts({}).dump(), "[]");
}

}  // namespace
}  // namespace quillory::writing
