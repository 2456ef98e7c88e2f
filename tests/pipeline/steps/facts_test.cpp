// The facts step against a scripted completer; its final pass and the
// router-driven cases are tested with the verdicts step's.
#include "pipeline/steps/facts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/plan/plan_stage_fixture.hpp"

namespace quillory::pipeline {
namespace facts_test {

using jobs::StageError;
using plan_test::finding;
using plan_test::findings_reply;
using writing::Verdict;
using writing::VerdictFile;
using Verdicts = std::vector<Verdict>;

// The facts step logs under the verdicts step's target, so the log lines are looked up by that
// name and not by one of its own.
constexpr std::string_view kTarget = "quillory_lib::pipeline::verdicts";
// A well-formed answer that picks nothing. It is accepted at once, while an answer of the wrong
// structure is asked for again and then logged.
const std::string kNoPicks = R"({"picks":[]})";
const std::string kNone = findings_reply({});

TEST(SameKindGroup, GroupsCompareBytes) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // "fact" and "step" form one group, "positive" and "price" one each, and an unknown kind such as
  // "whatever" counts with "negative". Case matters: "Fact" does not match "step".
  for (const Case& c : std::to_array<Case>({{"fact", "step", true},
                                            {"positive", "positive", true},
                                            {"price", "price", true},
                                            {"negative", "limitation", true},
                                            {"negative", "whatever", true},
                                            {"fact", "positive", false},
                                            {"price", "negative", false},
                                            {"Fact", "step", false},
                                            {"positive", "price", false}})) {
    SCOPED_TRACE(std::string(c.a) + " " + std::string(c.b));
    EXPECT_EQ(same_kind_group(c.a, c.b), c.same);
  }
}

// ---- the step, with a scripted completer ----

class FactsStepTest : public plan_test::ScriptedStepTest {
 protected:
  // frames_ is read from the fixture, so a test that wants on-screen text sets it before the call.
  std::expected<Verdicts, StageError> extract(const std::vector<media::Segment>& segments,
                                              uint32_t cap = 6000) {
    return with_context([&](const jobs::StageContext& context) {
      return extract_facts(completer_, context, segments, frames_, cap, text::Language::english());
    });
  }
  // Needed between runs in one job directory, since a facts.json left behind would be taken as the
  // answer and nothing would be asked. remove_all also clears the directory one test puts in the
  // file's place, and does nothing when the path is missing.
  void fresh() {
    std::filesystem::remove_all(job_dir() / "facts.json");
    completer_ = {};
  }
};

// `n` "fact" items backed by the first n segments, three words each.
Verdicts backed_items(const std::vector<media::Segment>& segments, std::size_t n) {
  Verdicts out;
  for (std::size_t i = 0; i < n; ++i) {
    // The cut is at the first space from index 18 on, so the evidence ends with a whole word. With
    // no such space, find gives npos and the whole text is used. There must be at least n
    // segments, as the index is not checked.
    std::string evidence = segments[i].text.substr(0, segments[i].text.find(' ', 18));
    out.push_back(finding("fact", "Point " + std::to_string(i), evidence));
  }
  return out;
}

TEST_F(FactsStepTest, AReadableFileIsTheAnswerAndAnythingElseIsExtractedAgain) {
  const std::vector<media::Segment> segments = plan_test::spoken(2, 6);
  // The times 5 and 1 are out of order, so a step that sorted the stored items when reading them
  // would fail the comparison.
  const std::string stored = writing::verdicts_to_json(
      {finding("fact", "One.", "a b c", 5), finding("price", "Two.", "d e f", 1)});
  // An empty list is an answer like any other: "[]" must not be taken for a missing file and
  // extracted again.
  for (const std::string& text : {std::string("[]"), stored}) {
    SCOPED_TRACE(text);
    quillory::testing::write_file(job_dir() / "facts.json", text);
    // The second run shows that the first one left the file readable and unchanged.
    for (int run = 0; run < 2; ++run) {
      auto extracted = extract(segments);
      ASSERT_TRUE(extracted.has_value());
      EXPECT_EQ(*extracted, util::json::read_json<std::vector<writing::Verdict>>(text).value());
    }
    EXPECT_EQ(file("facts.json"), text);
  }
  EXPECT_TRUE(completer_.requests.empty());

  // Broken files, and one the fast article removed because it held too few.
  const Verdicts item = backed_items(segments, 1);
  for (std::string_view text :
       {"[] x", R"([{"kind":"fact","statement":"s","evidence":"e","timestamp_ms":1}])", ""}) {
    SCOPED_TRACE(text);
    fresh();
    // The empty text stands for no file at all, so nothing is written for it.
    if (!text.empty()) quillory::testing::write_file(job_dir() / "facts.json", text);
    // The replies go out in the order of the calls: the facts, the second call for what is
    // missing, then the picks, which are asked because one item is too few.
    script(findings_reply(item));
    script(kNone);
    script(kNoPicks);
    auto extracted = extract(segments);
    ASSERT_TRUE(extracted.has_value());
    EXPECT_EQ(*extracted, item);
    EXPECT_EQ(writing::load_verdicts(job_dir(), VerdictFile::facts).value(), item);
    EXPECT_EQ(completer_.requests.size(), 3u);
  }

  // Nothing said: nothing asked, an empty list stored.
  fresh();
  ASSERT_TRUE(extract({}).has_value());
  EXPECT_EQ(file("facts.json"), "[]");
  EXPECT_TRUE(completer_.requests.empty());

  // A file that cannot be written: the save's own text.
  fresh();
  // A directory with something in it stands where the file should go, so the save fails after the
  // answers have come in.
  std::filesystem::create_directories(job_dir() / "facts.json" / "inside");
  script(findings_reply(item));
  script(kNone);
  script(kNoPicks);
  auto failed = extract(segments);
  // The same save is made directly to get the expected message, because its text may depend on the
  // system the test runs on.
  auto save = writing::save_verdicts(job_dir(), VerdictFile::facts, item);
  ASSERT_FALSE(save.has_value());
  EXPECT_EQ(failed, std::unexpected(StageError::permanent(save.error().message())));
}

TEST_F(FactsStepTest, TheSecondCallAsksForMissingProblemsLimitsAndPrices) {
  std::vector<media::Segment> segments = plan_test::spoken(10, 6);  // 60 words: six items needed
  // The new text has six words like the one it replaces, so the total stays at 60, and it holds
  // the words the price item quotes as evidence.
  segments[1].text = "the pro plan costs 20 dollars";
  // One frame has only white space as its text and the other has none. Both count as unreadable,
  // so the prompt says so instead of listing empty lines.
  frames_ = {{"f1", 1'000, "p", "0", 1.0, std::nullopt, std::nullopt, " \t", std::nullopt},
             {"f2", 2'000, "p", "0", 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  struct Case {
    std::string label;
    Verdicts first;
    std::vector<std::string> names;
    std::string found;  // what the second facts prompt lists; "" for none
  };
  const Verdict price = finding("price", "Pro costs 20 dollars.", "pro plan costs 20");
  // In the first row the evidence was not said, so the item is dropped and the step goes straight
  // to the picks. A plain fact is kept and brings the second call, but is not listed there; of the
  // two items in the last row only the price is.
  const Case cases[] = {
      {"nothing kept: no second call",
       {finding("positive", "Made up.", "never said at all")},
       {"facts", "picks"},
       ""},
      {"only facts: nothing found", backed_items(segments, 1), {"facts", "facts", "picks"}, ""},
      {"a price is shown",
       {backed_items(segments, 1)[0], price},
       {"facts", "facts", "picks"},
       "These items were found already:\r\n- price: Pro costs 20 dollars.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    // The first facts call gets the row's items, a later one gets none, and the picks come back
    // empty. The script must match c.names one for one.
    for (std::size_t i = 0; i < c.names.size(); ++i)
      script(c.names[i] == "picks" ? kNoPicks : i == 0 ? findings_reply(c.first) : kNone);
    ASSERT_TRUE(extract(segments).has_value());
    EXPECT_EQ(names(), c.names);
    const std::vector<std::string> sent = prompts();
    EXPECT_NE(sent[0].find("On-screen text (each with its time in milliseconds):\r\n(nothing "
                           "readable)"),
              std::string::npos);
    EXPECT_EQ(sent[0].find("found already"), std::string::npos);
    // In the first row sent[1] is the prompt of the picks, so there is no second facts prompt to
    // look at.
    if (c.names[1] == "facts") {
      EXPECT_EQ(sent[1].find("found already") != std::string::npos, !c.found.empty());
      if (!c.found.empty()) {
        EXPECT_NE(sent[1].find(c.found), std::string::npos);
      }
    }
  }
  // fresh() runs at the start of a row, so the requests of the last row are still here to be
  // checked.
  const ai::ChatRequest& request = completer_.requests[0].second;
  EXPECT_EQ(completer_.requests[0].first, ai::RouteStep::outline);
  EXPECT_EQ(request.max_tokens, 5000u);
  EXPECT_EQ(request.temperature, 0.0f);
  EXPECT_FALSE(request.system.has_value());
  EXPECT_FALSE(request.light);
}

TEST_F(FactsStepTest, FewItemsForTheChunksLengthBringTheLinePicks) {
  struct Case {
    std::size_t segments;  // of ten words each
    std::size_t items;
    uint64_t max;  // of the picks asked for; 0: none asked
  };
  // The rows fit a need of one item per 60 words and at least six: 600 words need 10, 1500 need
  // 25, and 100 still need 6. One item fewer brings the picks. Their limit does not grow evenly
  // with the length: 10, 24 and 40 lines for 100, 600 and 1500 words.
  for (const Case& c : std::to_array<Case>(
           {{60, 10, 0}, {60, 9, 24}, {150, 25, 0}, {150, 24, 40}, {10, 6, 0}, {10, 5, 10}})) {
    SCOPED_TRACE(::testing::Message() << c.segments * 10 << " words, " << c.items << " items");
    fresh();
    std::vector<media::Segment> segments = plan_test::spoken(c.segments, 10);
    script(findings_reply(backed_items(segments, c.items)));
    script(kNone);
    script(kNoPicks);
    ASSERT_TRUE(extract(segments).has_value());
    // Two facts calls come first in each row, as some items are always kept, and the picks are the
    // third. The check stops the test before the third request is read.
    ASSERT_EQ(completer_.requests.size(), c.max ? 3u : 2u);
    if (c.max) {
      const ai::ChatRequest& picks = completer_.requests[2].second;
      EXPECT_EQ(picks.schema->name, "picks");
      EXPECT_EQ(picks.max_tokens, 1200u);
      EXPECT_NE(prompts()[2].find(fmt::format("Pick at most {} lines", c.max)), std::string::npos);
    }
  }
}

TEST_F(FactsStepTest, PickedLinesBecomeFacts) {
  std::vector<media::Segment> segments = plan_test::spoken(6, 6);
  segments[1].text = "too short to pick";
  segments[2].text = "  The   sync stops when the laptop sleeps  ";
  script(findings_reply(backed_items(segments, 1)));
  script(kNone);
  // Line 1 is the chunk item's own segment; lines 9 and -2 are no lines,
  // and skipping them leaves the rest of the reply.
  script(
      R"({"picks":[{"line":1,"kind":"fact"},{"line":-2,"kind":"fact"},{"line":2,"kind":"negative"},
                   {"line":9,"kind":"fact"}]})");
  auto extracted = extract(segments);
  ASSERT_TRUE(extracted.has_value());
  const std::string sync = "The sync stops when the laptop sleeps";
  EXPECT_EQ(*extracted,
            (Verdicts{backed_items(segments, 1)[0], finding("negative", sync, sync, 10'000)}));

  std::string prompt = prompts()[2];
  EXPECT_NE(prompt.find("- Point 0\r\n"), std::string::npos);
  // Trimmed at both ends only.
  EXPECT_NE(prompt.find("1. " + segments[0].text +
                        "\n2. The   sync stops when the laptop sleeps\n3. " + segments[3].text),
            std::string::npos);
  EXPECT_EQ(prompt.find("too short"), std::string::npos);
  EXPECT_EQ(logged(kTarget, spdlog::level::info),
            (std::vector<std::string>{"facts: 1 taken from 4 line(s) the model pointed at"}));

  // Lines all under five words: the picks are still asked, with no lines.
  fresh();
  std::vector<media::Segment> short_lines = plan_test::spoken(6, 4);
  script(kNone);
  script(kNoPicks);
  ASSERT_TRUE(extract(short_lines).has_value());
  // Nothing was kept from the first call, so no second facts call comes between it and the picks.
  ASSERT_EQ(names(), (std::vector<std::string>{"facts", "picks"}));
  EXPECT_EQ(prompts()[1].find("1. "), std::string::npos);
}

TEST_F(FactsStepTest, UnusableAnswersAreLoggedAndTheChunkGoesOn) {
  std::vector<media::Segment> segments = plan_test::spoken(6, 6);
  // Each call is tried twice before it is given up: the first two answers are no JSON, the last
  // two are JSON with a string where the array of picks should be.
  for (int i = 0; i < 4; ++i)
    script(i < 2 ? std::string("I found no facts.") : R"({"verdicts":[], "picks":"none"})");
  auto extracted = extract(segments);
  ASSERT_TRUE(extracted.has_value());
  EXPECT_TRUE(extracted->empty());
  // The second "facts" here is the repeated try, not the call for missing problems: that one needs
  // a kept item.
  EXPECT_EQ(names(), (std::vector<std::string>{"facts", "facts", "picks", "picks"}));
  EXPECT_EQ(warnings(kTarget),
            (std::vector<std::string>{
                "the facts could not be listed (the answer was not valid JSON (expected value "
                "at line 1 column 1))",
                "the lines could not be picked (the answer did not match the required structure: "
                "\"none\" is not of type \"array\" (at /picks))"}));
}

TEST_F(FactsStepTest, TheOutlineRouteAndTheCapSizeTheChunks) {
  const std::vector<media::Segment> segments = plan_test::spoken(40, 50);  // 2000 words
  struct Case {
    std::string label;
    records::Routing routing;
    uint32_t cap;
    std::size_t chunks;
    uint64_t most_words;
    uint32_t max_tokens;
  };
  // Only the outline entry counts: "local" there gives chunks of up to 900 words, and 2000 words
  // make 3 of them. Otherwise the limit is 1500, which makes 2, even when another step is routed
  // to "local". A smaller cap wins over both: 500 makes 4 chunks, with the token limit still that
  // of the route.
  const Case cases[] = {
      {"local", {{"outline", "local"}, {"write", "cloud"}}, 6000, 3, 900, 3000},
      {"a provider", {{"outline", "openai"}}, 6000, 2, 1500, 5000},
      {"no outline entry", {{"write", "local"}}, 6000, 2, 1500, 5000},
      {"a smaller cap", {{"outline", "local"}}, 500, 4, 500, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    job_.routing = c.routing;
    // With no facts found a chunk has no second facts call, so it takes exactly two answers, and
    // the even requests below are the facts prompts.
    for (std::size_t i = 0; i < c.chunks; ++i) {
      script(kNone);
      script(kNoPicks);
    }
    ASSERT_TRUE(extract(segments, c.cap).has_value());
    ASSERT_EQ(completer_.requests.size(), 2 * c.chunks);
    uint64_t all = 0;
    for (std::size_t i = 0; i < completer_.requests.size(); i += 2) {
      EXPECT_EQ(completer_.requests[i].second.max_tokens, c.max_tokens);
      uint64_t words = plan_test::timed_line_words(prompts()[i]);
      EXPECT_LE(words, c.most_words);
      all += words;
    }
    // The chunks together hold each word once: a segment lost between two chunks or sent in both
    // would change the sum.
    EXPECT_EQ(all, 2000u);
  }
}

}  // namespace facts_test
}  // namespace quillory::pipeline
