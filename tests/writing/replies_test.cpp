/*
 * Checks how JSON replies are turned into typed structs: which keys are required, which fall back
 * to defaults, and the exact error for a value of the wrong type. A text is first parsed into a
 * generic JSON value and then read into the target type, so the errors carry no line or column.
 * Failure cases are table rows that pass through run, with outcome or value_outcome reducing the
 * result to a string. Tests that look at the values themselves use read_ok. Reading is all or
 * nothing, so one bad element deep in a list fails the whole reply.
 */
#include "writing/replies.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillory::writing {
namespace {

// "ok" or the reader's error, for a reply given as JSON text and parsed the
// way the structured call parses it (a generic value first).
template <class T>
std::string outcome(std::string_view text) {
  // The parse call throws on malformed JSON instead of returning an error, so rows must be valid
  // JSON; only their shape may be wrong.
  auto r = read_reply<T>(nlohmann::json::parse(text));
  return r ? std::string("ok") : r.error().text();
}

// Calls the generic value reader instead of read_reply. The Block tables use it, since a block is
// a part of a reply and not a reply of its own.
template <class T>
std::string value_outcome(std::string_view text) {
  auto r = util::json::read_json_value<T>(nlohmann::json::parse(text));
  return r ? std::string("ok") : r.error().text();
}

template <class T>
T read_ok(std::string_view text) {
  auto r = read_reply<T>(nlohmann::json::parse(text));
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded and
  // a default T is returned for the caller's own checks. The streamed message is evaluated only
  // when the check fails, so error() is not touched on a good result.
  EXPECT_TRUE(r) << text << ": " << r.error().text();
  return r ? *r : T{};
}

// Views are enough here because the rows are string literals. Each instantiation of outcome has
// the same signature, so one table can mix reply types.
struct Case {
  std::string_view text;
  std::string (*read)(std::string_view);
  std::string_view expected;
};

// The span does not own the rows. Callers pass a temporary array, which lives until the call ends,
// so the span must not be kept.
void run(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.expected);
  }
}

TEST(PlanningReplies, ReadOrFail) {
  // Numbers are strict: 1500.0 is refused although it is whole, "1500" is refused as a string, and
  // 9223372036854775808 is one above the largest i64. Unknown keys such as x are ignored. An
  // optional key may be absent but not null, as the angle row shows. In the three-topic row, two
  // good topics do not rescue the reply from a third without endMs.
  run(std::to_array<Case>({
      {R"({"topics":[]})", outcome<TopicsReply>, "ok"},
      {R"({"topics":[{"title":"a","summary":"b","startMs":-5,"endMs":9,"x":[{}]}]})",
       outcome<TopicsReply>, "ok"},
      {R"({"topics":[{"title":"a","summary":"b","startMs":1500.0,"endMs":9}]})",
       outcome<TopicsReply>, "invalid type: floating point `1500.0`, expected i64"},
      {R"({"topics":[{"title":"a","summary":"b","startMs":"1500","endMs":9}]})",
       outcome<TopicsReply>, "invalid type: string \"1500\", expected i64"},
      {R"({"topics":[{"title":"a","summary":"b","startMs":9223372036854775808,"endMs":9}]})",
       outcome<TopicsReply>, "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"topics":[{"endMs":1}]})", outcome<TopicsReply>, "missing field `title`"},
      {R"({"topics":{}})", outcome<TopicsReply>, "invalid type: map, expected a sequence"},
      {R"({"topics":[{"title":"a","summary":"b","startMs":0,"endMs":1},
                     {"title":"c","summary":"d","startMs":1,"endMs":2},
                     {"title":"e","summary":"f","startMs":2}]})",
       outcome<TopicsReply>, "missing field `endMs`"},
      {R"("x")", outcome<TopicsReply>, "invalid type: string \"x\", expected struct TopicsReply"},
      {R"({"title":"t","summary":"s","sections":[]})", outcome<OutlineReply>, "ok"},
      {R"({"title":"t","summary":"s","sections":[],"angle":null})", outcome<OutlineReply>,
       "invalid type: null, expected a string"},
      {R"({"title":"t","summary":"s"})", outcome<OutlineReply>, "missing field `sections`"},
      {R"({"title":"t","summary":"s","sections":[{"heading":"h","startMs":0,"endMs":1}]})",
       outcome<OutlineReply>, "missing field `keyPoints`"},
      {R"({"frameIds":[]})", outcome<FramePickReply>, "ok"},
      {R"({"frameIds":"f1"})", outcome<FramePickReply>,
       "invalid type: string \"f1\", expected a sequence"},
  }));
}

TEST(PlanningReplies, KeepOrderAndDefaults) {
  auto outline = read_ok<OutlineReply>(
      R"({"sections":[{"heading":"h","keyPoints":["b","a"],"startMs":5,"endMs":1}],
          "summary":"s","title":"t","focusKeyword":"k","secondaryKeywords":["x","y"]})");
  // The section starts at 5 and ends at 1, and still reads: the reader checks types, not whether a
  // time range makes sense. Key points keep their order, and the absent angle becomes an empty
  // string.
  EXPECT_EQ(outline, (OutlineReply{.title = "t",
                                   .summary = "s",
                                   .sections = {{"h", {"b", "a"}, 5, 1}},
                                   .focus_keyword = "k",
                                   .secondary_keywords = {"x", "y"},
                                   .angle = ""}));
  // Repeated ids are kept as given, so code that needs distinct frames has to remove the
  // duplicates itself.
  EXPECT_EQ(read_ok<FramePickReply>(R"({"frameIds":["f2","f1","f2"]})").frame_ids,
            (std::vector<std::string>{"f2", "f1", "f2"}));
}

TEST(WritingReplies, ReadOrFail) {
  // In the last row the seventh of ten blocks is a paragraph without text, and the whole section
  // fails instead of losing that one block. The row with a null quote fails only for its missing
  // blocks, because null is allowed for a quote, unlike for keywords.
  run(std::to_array<Case>({
      {R"({"title":"t","summary":"s","intro":"i"})", outcome<IntroConclusionReply>,
       "missing field `conclusion`"},
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c","keywords":null})",
       outcome<IntroConclusionReply>, "invalid type: null, expected a sequence"},
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c","keywords":[]})",
       outcome<IntroConclusionReply>, "ok"},
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c","metaTitle":5})",
       outcome<IntroConclusionReply>, "invalid type: integer `5`, expected a string"},
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c","faq":[{"question":"q"}]})",
       outcome<IntroConclusionReply>, "missing field `answer`"},
      {R"({"heading":"h","blocks":[],"quote":"text"})", outcome<SectionOutput>,
       "invalid type: string \"text\", expected struct QuoteOut"},
      {R"({"heading":"h","blocks":[],"quote":{"text":"q","timestampMs":"1000"}})",
       outcome<SectionOutput>, "invalid type: string \"1000\", expected i64"},
      {R"({"heading":"h","quote":null})", outcome<SectionOutput>, "missing field `blocks`"},
      {R"({"heading":"h","blocks":[{"kind":"paragraph","text":"1"},{"kind":"paragraph","text":"2"},
          {"kind":"list","items":[]},{"kind":"paragraph","text":"4"},{"kind":"heading","level":3,
          "text":"5"},{"kind":"paragraph","text":"6"},{"kind":"paragraph"},{"kind":"paragraph",
          "text":"8"},{"kind":"paragraph","text":"9"},{"kind":"paragraph","text":"10"}]})",
       outcome<SectionOutput>, "missing field `text`"},
  }));
}

TEST(WritingReplies, IntroConclusionDefaultsAndSectionQuote) {
  auto framing =
      read_ok<IntroConclusionReply>(R"({"conclusion":"c","intro":"i","summary":"s","title":"t"})");
  EXPECT_EQ(framing,
            (IntroConclusionReply{.title = "t", .summary = "s", .intro = "i", .conclusion = "c"}));
  // A null quote and an absent one both read as no quote, so later code has a single case to
  // handle.
  EXPECT_FALSE(read_ok<SectionOutput>(R"({"heading":"h","blocks":[],"quote":null})").quote);
  EXPECT_FALSE(read_ok<SectionOutput>(R"({"heading":"h","blocks":[]})").quote);
  auto quoted = read_ok<SectionOutput>(
      R"({"heading":"h","blocks":[],"quote":{"timestampMs":-1,"text":"q"}})");
  EXPECT_EQ(quoted.quote, (QuoteOut{"q", -1}));
}

// A title, heading or caption a model broke over lines, or filled with
// controls and direction overrides, is read as one line; body texts keep
// their line breaks.
TEST(WritingReplies, LineTextsAreReadAsOneLine) {
  // \n---\n would end a front matter block; NUL and U+202E reshape what is shown.
  const std::string hostile = R"("  Sourdough\u0000 at\r\nhome\n---\ndraft: true\u202e\u2028x\t ")";
  // The expected result of cleaning the text above: each run of spaces, line breaks and control
  // characters between two words ends as one space, and both ends are trimmed. So
  // "at\r\nhome\n---\ndraft" becomes "at home --- draft". The escapes are still raw in the C++
  // string and turn into real characters when the JSON is parsed; its own quotes let it be spliced
  // in as a value.
  const std::string line = "Sourdough at home --- draft: true x";
  auto framing = read_ok<IntroConclusionReply>(
      R"({"title":)" + hostile + R"(,"summary":"s","intro":"a\nb","conclusion":"c","metaTitle":)" +
      hostile + R"(,"metaDescription":)" + hostile + "}");
  EXPECT_EQ(framing.title, line);
  EXPECT_EQ(framing.meta_title, line);
  EXPECT_EQ(framing.meta_description, line);
  EXPECT_EQ(framing.intro, "a\nb");

  // Cleaning depends on the field and not on the block list as a whole: heading text, caption and
  // alt become one line, while the paragraph in the same list keeps its break.
  auto section = read_ok<SectionOutput>(
      R"({"heading":)" + hostile + R"(,"blocks":[{"kind":"heading","level":3,"text":)" + hostile +
      R"(},{"kind":"figure","frameId":"f1","caption":)" + hostile + R"(,"alt":)" + hostile +
      R"(},{"kind":"paragraph","text":"one\ntwo"}]})");
  EXPECT_EQ(section.heading, line);
  // std::get throws if the block holds another kind, so this checks the variant as well as the
  // text.
  EXPECT_EQ(std::get<Heading>(section.blocks[0]).text, line);
  EXPECT_EQ(std::get<Figure>(section.blocks[1]), (Figure{"f1", line, line}));
  EXPECT_EQ(std::get<Paragraph>(section.blocks[2]).text, "one\ntwo");

  auto outline = read_ok<OutlineReply>(R"({"title":)" + hostile + R"(,"summary":"s","sections":[
      {"heading":)" + hostile + R"(,"keyPoints":[],"startMs":0,"endMs":1}]})");
  EXPECT_EQ(outline.title, line);
  EXPECT_EQ(outline.sections.at(0).heading, line);
  auto topics = read_ok<TopicsReply>(R"({"topics":[{"title":)" + hostile +
                                     R"(,"summary":"s","startMs":0,"endMs":1}]})");
  EXPECT_EQ(topics.topics.at(0).title, line);
  // Here the heading block sits two levels down, in a section's block list, and must be cleaned
  // just like the top-level title.
  auto fast = read_ok<FastArticle>(
      R"({"title":)" + hostile + R"(,"summary":"s","intro":"i","conclusion":"c","metaTitle":)" +
      hostile + R"(,"sections":[{"heading":)" + hostile +
      R"(,"blocks":[{"kind":"heading","level":4,"text":)" + hostile + "}]}]}");
  EXPECT_EQ(fast.title, line);
  EXPECT_EQ(fast.meta_title, line);
  EXPECT_EQ(fast.sections.at(0).heading, line);
  EXPECT_EQ(std::get<Heading>(fast.sections.at(0).blocks.at(0)).text, line);
}

TEST(Blocks, ReadOrFail) {
  // The kind key selects the variant and may come after other keys, but its spelling is
  // case-sensitive. A level must be an integer from 0 to 255, so 300, -1 and 3.0 each fail with
  // their own message. The key frame_id counts as unknown, which leaves frameId missing.
  run(std::to_array<Case>({
      {R"({"text":"a","kind":"paragraph","id":7})", value_outcome<Block>, "ok"},
      {R"({"kind":"Paragraph","text":"a"})", value_outcome<Block>,
       "unknown variant `Paragraph`, expected one of `paragraph`, `figure`, `list`, `heading`, "
       "`quote`"},
      {R"({"text":"a"})", value_outcome<Block>, "missing field `kind`"},
      {R"({"kind":5,"text":"a"})", value_outcome<Block>,
       "invalid type: integer `5`, expected variant identifier"},
      {R"(["paragraph","a"])", value_outcome<Block>,
       "invalid type: sequence, expected internally tagged enum Block"},
      {R"({"kind":"heading","text":"a"})", value_outcome<Block>, "missing field `level`"},
      {R"({"kind":"heading","level":300,"text":"a"})", value_outcome<Block>,
       "invalid value: integer `300`, expected u8"},
      {R"({"kind":"heading","level":-1,"text":"a"})", value_outcome<Block>,
       "invalid value: integer `-1`, expected u8"},
      {R"({"kind":"heading","level":3.0,"text":"a"})", value_outcome<Block>,
       "invalid type: floating point `3.0`, expected u8"},
      {R"({"kind":"heading","level":2,"text":"a"})", value_outcome<Block>, "ok"},
      {R"({"kind":"quote","text":"a","timestampMs":1000})", value_outcome<Block>, "ok"},
      {R"({"kind":"quote","text":"a","timestampMs":9223372036854775808})", value_outcome<Block>,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"kind":"quote","text":"a","timestampMs":"1000"})", value_outcome<Block>,
       "invalid type: string \"1000\", expected i64"},
      {R"({"kind":"figure","frame_id":"f1","caption":"c","alt":"a"})", value_outcome<Block>,
       "missing field `frameId`"},
      {R"({"kind":"list","items":[1]})", value_outcome<Block>,
       "invalid type: integer `1`, expected a string"},
  }));
}

TEST(Blocks, EveryKindReadsIntoItsVariant) {
  auto blocks = util::json::read_json_value<std::vector<Block>>(nlohmann::json::parse(
      R"([{"text":"p","kind":"paragraph"},
          {"alt":"a","caption":"c","frameId":"f1","kind":"figure"},
          {"kind":"list","items":["x","y"]},
          {"level":4,"kind":"heading","text":"h"},
          {"timestampMs":-1,"text":"q","kind":"quote"}])"));
  ASSERT_TRUE(blocks) << blocks.error().text();
  // Kinds and fields are compared by position: a figure is frame id, caption, alt, although the
  // input lists alt first. Swapping two members of the same type would still compile and fail only
  // here.
  EXPECT_EQ(*blocks, (std::vector<Block>{Paragraph{"p"}, Figure{"f1", "c", "a"}, List{{"x", "y"}},
                                         Heading{4, "h"}, Quote{"q", -1}}));
}

TEST(FastArticleReply, ReadOrFail) {
  // The lists object may be left out but not set to null. Fact ids follow the same strict integer
  // rule as times, so "3" and 3.0 are both refused.
  run(std::to_array<Case>({
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c"})", outcome<FastArticle>,
       "missing field `sections`"},
      {R"({"summary":"s","intro":"i","conclusion":"c","sections":[]})", outcome<FastArticle>,
       "missing field `title`"},
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c","sections":[],"lists":null})",
       outcome<FastArticle>, "invalid type: null, expected struct ExtrasReply"},
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c",
          "sections":[{"heading":"h","factIds":["3"],"blocks":[]}]})",
       outcome<FastArticle>, "invalid type: string \"3\", expected i64"},
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c",
          "sections":[{"heading":"h","factIds":[3.0],"blocks":[]}]})",
       outcome<FastArticle>, "invalid type: floating point `3.0`, expected i64"},
      {R"({"title":"t","summary":"s","intro":"i","conclusion":"c",
          "sections":[{"heading":"h","factIds":[3]}]})",
       outcome<FastArticle>, "missing field `blocks`"},
  }));
}

TEST(FastArticleReply, DefaultsAndFactIds) {
  auto fast = read_ok<FastArticle>(R"({"title":"t","summary":"s","intro":"i","conclusion":"c",
      "sections":[{"heading":"a","blocks":[]},{"heading":"b","factIds":[3,7,-2,3],
      "blocks":[{"kind":"paragraph","text":"p"}]}]})");
  EXPECT_EQ(fast.focus_keyword, "");
  EXPECT_EQ(fast.lists, ExtrasReply{});
  // Must hold before the sections are indexed, since operator[] does no bounds check.
  ASSERT_EQ(fast.sections.size(), 2u);
  EXPECT_TRUE(fast.sections[0].fact_ids.empty());
  // Order, the repeated 3 and the negative id all come through, so the reader does not tell
  // whether an id belongs to a real fact. That is left to the code using the list.
  EXPECT_EQ(fast.sections[1].fact_ids, (std::vector<int64_t>{3, 7, -2, 3}));
  EXPECT_EQ(fast.sections[1].blocks, (std::vector<Block>{Paragraph{"p"}}));
}

TEST(ReviewReplies, ReadOrFail) {
  // An empty object is a valid ExtrasReply because its lists are optional, but GroundReply needs
  // unsupported and QuoteReply needs complete. Unsigned fields accept 0 and refuse -1, whereas a
  // verdict's timestamp is signed and accepts -5. Booleans are not converted from 1 or "true". An
  // empty text is still a text, so TranscriptFix accepts it.
  run(std::to_array<Case>({
      {R"({})", outcome<ExtrasReply>, "ok"},
      {R"({"cons":null})", outcome<ExtrasReply>, "invalid type: null, expected a sequence"},
      {R"({"unsupported":[2,5]})", outcome<GroundReply>, "ok"},
      {R"({"repeated":[1]})", outcome<GroundReply>, "missing field `unsupported`"},
      {R"({"unsupported":[0]})", outcome<GroundReply>, "ok"},
      {R"({"unsupported":[-1]})", outcome<GroundReply>,
       "invalid value: integer `-1`, expected u64"},
      {R"({"unsupported":[2.0]})", outcome<GroundReply>,
       "invalid type: floating point `2.0`, expected u64"},
      {R"({"verdicts":[{"kind":"odd","statement":"s","evidence":"e","timestampMs":-5}]})",
       outcome<VerdictsReply>, "ok"},
      {R"({"verdicts":[{"kind":"price","statement":"s","evidence":"e","timestampMs":12.5}]})",
       outcome<VerdictsReply>, "invalid type: floating point `12.5`, expected i64"},
      {R"({"verdicts":[{"kind":"price","statement":"s","evidence":"e"}]})", outcome<VerdictsReply>,
       "missing field `timestampMs`"},
      {R"({"complete":"true"})", outcome<QuoteReply>,
       "invalid type: string \"true\", expected a boolean"},
      {R"({"complete":1})", outcome<QuoteReply>, "invalid type: integer `1`, expected a boolean"},
      {R"({})", outcome<QuoteReply>, "missing field `complete`"},
      {R"({"complete":true,"reason":"x"})", outcome<QuoteReply>, "ok"},
      {R"({"corrections":[{"id":"3","find":"a","replace":"b"}]})", outcome<ProofreadReply>,
       "invalid type: string \"3\", expected u64"},
      {R"({"faq":[]})", outcome<FaqReply>, "ok"},
      {R"({"faq":[{"question":"q","answer":"a"},{"question":"q2"}]})", outcome<FaqReply>,
       "missing field `answer`"},
      {R"({"text":""})", outcome<TranscriptFix>, "ok"},
      {R"({"picks":[{"line":1.5,"kind":"fact"}]})", outcome<Picks>,
       "invalid type: floating point `1.5`, expected i64"},
  }));
}

TEST(ReviewReplies, ExtrasTwelveListsByCamelCaseKey) {
  EXPECT_EQ(read_ok<ExtrasReply>("{}"), ExtrasReply{});
  EXPECT_EQ(read_ok<ExtrasReply>(R"({"pros":["fast"]})"), ExtrasReply{.pros = {"fast"}});
  // Each list gets its own number, so two keys mapped to each other's field would show up. The
  // extra best_for is an unknown key; if it were read, "x" would appear in the third list.
  auto all = read_ok<ExtrasReply>(
      R"({"pros":["1"],"cons":["2"],"bestFor":["3"],"notFor":["4"],"objectives":["5"],
          "recap":["6"],"takeaways":["7"],"mentions":["8"],"requirements":["9"],
          "troubleshooting":["10"],"guest":["11"],"whatsNew":["12"],"best_for":["x"]})");
  // Filled by position, so the numbers also fix the order in which the twelve members are
  // declared.
  EXPECT_EQ(
      all,
      (ExtrasReply{
          {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}, {"9"}, {"10"}, {"11"}, {"12"}}));
  EXPECT_EQ(read_ok<GroundReply>(R"({"unsupported":[2,5]})"), (GroundReply{{2, 5}, {}}));
  // Any integer reads, so one wrong pick is skipped later on its own.
  EXPECT_EQ(read_ok<Picks>(
                R"({"picks":[{"kind":"step","line":18446744073709551615},{"kind":"fact","line":-4},
                             {"kind":"fact","line":3}]})"),
            (Picks{{{INT64_MAX, "step"}, {-4, "fact"}, {3, "fact"}}}));
}

}  // namespace
}  // namespace quillory::writing
