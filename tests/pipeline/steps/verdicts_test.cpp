// The findings steps: both final passes as pure functions, the verdicts
// step against a scripted completer, and both steps through the real router
// against the scripted model server.
#include "pipeline/steps/verdicts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/plan/plan_stage_fixture.hpp"
#include "pipeline/steps/facts.hpp"

namespace quillory::pipeline {
namespace verdicts_test {

using jobs::StageError;
using peers::ScriptStep;
using plan_test::finding;
using plan_test::findings_reply;
using plan_test::own_words;
using writing::Verdict;
using writing::VerdictFile;
using Verdicts = std::vector<Verdict>;

// Pins down how findings are cut, timed, stored and reused: first the pure final passes, then the
// verdicts step with scripted replies, then both steps through the router. The verdicts step asks
// twice about each chunk of talk, the second time naming what the first kept. Findings without
// evidence in the talk or on screen go; the others take the time of their evidence and are stored
// sorted. A readable stored file answers a later run, so tests that list again remove or replace
// it first. Warnings are looked up under this log target.
constexpr std::string_view kTarget = "quillory_lib::pipeline::verdicts";

// `n` items of a kind that share no words.
Verdicts distinct_items(std::string kind, std::size_t n, std::size_t first = 0) {
  // Item i takes three words from 6 * i for its statement and three from 6 * i + 3 for its
  // evidence, so item 2 starts at words 12 and 15. Items with different indexes therefore cannot
  // fall to the repeat checks, whatever their kinds.
  Verdicts out;
  for (std::size_t i = first; i < first + n; ++i)
    out.push_back(finding(kind, own_words(6 * i, 3), own_words(6 * i + 3, 3)));
  return out;
}

// `n` must not exceed the number of items, since the end of the range is computed from it without
// a check.
Verdicts first_of(const Verdicts& items, std::size_t n) {
  return Verdicts(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
}

// The final passes of both steps: the same groups but for facts and steps,
// which the verdicts count among the problems.
TEST(FinalPasses, CapsPerKindGroup) {
  Verdicts found;
  Verdicts facts_kept;
  Verdicts verdicts_kept;
  auto add = [&](std::string kind, std::size_t n, std::size_t as_facts, std::size_t as_verdicts) {
    // Numbering goes on from the items already found: after the 8 positives the prices start at
    // index 8. Starting again at 0 would repeat the words of an earlier kind, and repeats would be
    // dropped along with the items over a cap.
    Verdicts items = distinct_items(kind, n, found.size());
    found.insert(found.end(), items.begin(), items.end());
    Verdicts f = first_of(items, as_facts);
    Verdicts v = first_of(items, as_verdicts);
    facts_kept.insert(facts_kept.end(), f.begin(), f.end());
    verdicts_kept.insert(verdicts_kept.end(), v.begin(), v.end());
  };
  // The order of these calls matters where kinds share a cap. Negatives and limitations share nine
  // places: 6 negatives leave 3, so the fourth limitation goes. For the verdicts, facts and steps
  // count in that same group, which is full by then, so none of them stay.
  add("positive", 8, 7, 7);
  // Only the verdicts stop at 4 prices; the facts pass keeps all 9.
  add("price", 9, 9, 4);
  add("negative", 6, 6, 6);
  add("limitation", 4, 3, 3);
  add("fact", 40, 40, 0);
  add("step", 31, 30, 0);
  // Whole lists are compared, so this also proves that the earliest items of a group win and that
  // the order found is kept.
  EXPECT_EQ(final_facts(found, text::Language::english()), facts_kept);
  EXPECT_EQ(final_verdicts(found, text::Language::english()), verdicts_kept);
}

TEST(FinalPasses, RepeatsOfStatementsAndEvidence) {
  const std::string broken = "The export button fails on large projects";
  const std::string broken_again = "The export button fails on very large projects";
  struct Case {
    std::string label;
    Verdicts found;
    std::size_t facts_keep;     // how many of the found stay, the first ones
    std::size_t verdicts_keep;  // the same for the verdicts
  };
  // Both passes drop a statement equal to an earlier one but for case and marks, whatever the
  // kinds. Near-equal statements are held to more: the verdicts compare them within one kind,
  // while the facts also match a negative with a limitation and a fact with a step. Near-equal
  // prices count as repeats only when the amounts agree as numbers, so $5.00 equals $5 but $7
  // stays beside $5. Repeated evidence matters to the verdicts alone.
  const Case cases[] = {
      {"equal but for case and marks, other kinds",
       {finding("negative", broken, "a b c"),
        finding("price", "the EXPORT button, fails on large projects!", "d e f")},
       1,
       1},
      {"near-equal, the same kind",
       {finding("negative", broken, "a b c"), finding("negative", broken_again, "d e f")},
       1,
       1},
      {"near-equal, one group",
       {finding("negative", broken, "a b c"), finding("limitation", broken_again, "d e f")},
       1,
       2},
      {"near-equal as fact and step",
       {finding("fact", broken, "a b c"), finding("step", broken_again, "d e f")},
       1,
       2},
      {"near-equal, two groups",
       {finding("negative", broken, "a b c"), finding("positive", broken_again, "d e f")},
       2,
       2},
      {"evidence is an earlier statement",
       {finding("positive", broken, "a b c"),
        finding("price", "Costs ten dollars", "the export button fails on large projects")},
       2,
       1},
      {"near-equal prices of other amounts",
       {finding("price", "The Pro plan costs $5 a month per person when paid for a year", "a b c"),
        finding("price", "Paid monthly, the Pro plan costs $7 a month per person", "d e f")},
       2,
       2},
      {"near-equal prices of one amount",
       {finding("price", "The Pro plan costs $5 a month per person when paid for a year", "a b c"),
        finding("price", "Paid yearly, the Pro plan costs $5 a month per person", "d e f")},
       1,
       1},
      {"near-equal prices of one amount written two ways",
       {finding("price", "The Pro plan costs $5.00 a month per person when paid for a year",
                "a b c"),
        finding("price", "Paid yearly, the Pro plan costs $5 a month per person", "d e f")},
       1,
       1},
      // Quoted word for word from the video: the best-backed verdict.
      {"evidence is its own statement", {finding("positive", broken, broken)}, 1, 1},
      {"evidence seen before",
       {finding("positive", "It is quick", "a b c"), finding("negative", "It is slow", "A, b; c")},
       2,
       1},
      {"evidence is an earlier verdict's own statement",
       {finding("positive", broken, broken), finding("price", "Other words here", broken)},
       2,
       1},
      {"a dropped verdict's statement stays seen",
       {finding("positive", "It is quick", "a b c"), finding("negative", "It is slow", "a b c"),
        finding("price", "Costs ten dollars", "it is slow")},
       3,
       1},
  };
  // The expected result is a prefix of the found items, so a row has to put what is dropped at its
  // end. In the last row the second verdict goes for its evidence "a b c", and the third goes
  // because its evidence is the statement of that dropped second; the facts keep all three.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(final_facts(c.found, text::Language::english()), first_of(c.found, c.facts_keep));
    EXPECT_EQ(final_verdicts(c.found, text::Language::english()),
              first_of(c.found, c.verdicts_keep));
  }
}

// ---- the step, with a scripted completer ----

class VerdictsStepTest : public plan_test::ScriptedStepTest {
 protected:
  // Runs the step in a stage context with the fixture's completer and frames, so a test sets
  // `frames_` and queues its replies before the call. The default cap lies above the 1500 words a
  // chunk may hold, so it does not shorten chunks.
  std::expected<Verdicts, StageError> list(const std::vector<media::Segment>& segments,
                                           uint32_t cap = 4500) {
    return with_context([&](const jobs::StageContext& context) {
      return list_verdicts(completer_, context, segments, frames_, cap, text::Language::english());
    });
  }
};

TEST_F(VerdictsStepTest, AReadableFileIsTheAnswerAndAnythingElseIsListedAgain) {
  const std::vector<media::Segment> segments = {{0, 4'000, "The export fails every time", {}}};
  // The layout and the time of 9 are there to be noticed: a rewrite would change the text, and a
  // fresh listing would move the time to the segment's start, 0.
  const std::string stored = R"([
  {
    "kind": "negative",
    "statement": "It fails.",
    "evidence": "the export fails",
    "timestampMs": 9
  }
])";
  for (std::string_view text : {"[]", stored.c_str()}) {
    SCOPED_TRACE(text);
    quillory::testing::write_file(job_dir() / "verdicts.json", text);
    // The second run shows that the first one left the file usable as it was.
    for (int run = 0; run < 2; ++run) {
      auto listed = list(segments);
      ASSERT_TRUE(listed.has_value());
      EXPECT_EQ(*listed, util::json::read_json<std::vector<writing::Verdict>>(text).value());
    }
    EXPECT_EQ(file("verdicts.json"), text);
  }
  EXPECT_TRUE(completer_.requests.empty());

  const std::string replaced =
      findings_reply({finding("negative", "It fails.", "the export fails", 0)});
  // The first text has something after the JSON value; the second is valid JSON but spells the
  // time key `timestamp_ms` where the stored form has `timestampMs`. Both count as unreadable, so
  // the step asks again and replaces the file.
  for (std::string_view text :
       {"[] x", R"([{"kind":"negative","statement":"s","evidence":"e","timestamp_ms":1}])"}) {
    SCOPED_TRACE(text);
    quillory::testing::write_file(job_dir() / "verdicts.json", text);
    completer_ = {};
    script(replaced);
    // The one chunk is asked about twice, so a second, empty reply has to be queued.
    script(findings_reply({}));
    auto listed = list(segments);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, (Verdicts{finding("negative", "It fails.", "the export fails", 0)}));
    EXPECT_EQ(writing::load_verdicts(job_dir(), VerdictFile::verdicts).value(), *listed);
  }

  // Nothing said: nothing asked, an empty list stored.
  std::filesystem::remove(job_dir() / "verdicts.json");
  completer_ = {};
  ASSERT_TRUE(list({}).has_value());
  EXPECT_EQ(file("verdicts.json"), "[]");
  EXPECT_TRUE(completer_.requests.empty());
}

TEST_F(VerdictsStepTest, ChunksFollowTheWordCapUpTo1500Words) {
  const std::vector<media::Segment> segments = plan_test::spoken(60, 50);  // 3000 words
  // The cap is the smaller of the given one and 1500. At 4500 the 3000 words make 2 chunks of up
  // to 1500; at 900 a chunk holds 18 segments of 50 words, so 60 segments need 4 chunks.
  for (auto [cap, chunks, most] : std::to_array<std::tuple<uint32_t, std::size_t, uint64_t>>(
           {{4500, 2, 1500}, {900, 4, 900}})) {
    SCOPED_TRACE(cap);
    // Without this the second round would be answered from the list the first one stored, with no
    // requests to count.
    std::filesystem::remove(job_dir() / "verdicts.json");
    completer_ = {};
    for (std::size_t i = 0; i < 2 * chunks; ++i) script(findings_reply({}));
    ASSERT_TRUE(list(segments, cap).has_value());
    ASSERT_EQ(completer_.requests.size(), 2 * chunks);
    uint64_t all = 0;
    // Requests come in pairs over the same chunk, so only the first of each pair is counted. The
    // sum of 3000 then shows that no line is lost between chunks or sent in two of them.
    for (std::size_t i = 0; i < completer_.requests.size(); i += 2) {
      uint64_t words = plan_test::timed_line_words(prompts()[i]);
      EXPECT_LE(words, most);
      all += words;
    }
    EXPECT_EQ(all, 3000u);
    const ai::ChatRequest& request = completer_.requests[0].second;
    EXPECT_EQ(completer_.requests[0].first, ai::RouteStep::outline);
    EXPECT_EQ(request.max_tokens, 2000u);
    EXPECT_EQ(request.temperature, 0.0f);
    EXPECT_FALSE(request.system.has_value());
    EXPECT_FALSE(request.light);
    EXPECT_EQ(request.schema->name, "verdicts");
  }
  // No frames were set, so the on-screen part still stands in the prompt, with a placeholder for
  // its lines.
  EXPECT_NE(prompts()[0].find(
                "On-screen text (each with its time in milliseconds):\r\n(nothing readable)"),
            std::string::npos);
}

TEST_F(VerdictsStepTest, TheSecondCallSeesWhatTheFirstKept) {
  const std::vector<media::Segment> segments = {
      {0, 4'000, "Setup is quick and the export fails on long videos", {}},
      {4'000, 8'000, "The pro plan costs twelve dollars a month", {}}};
  // The only source for "Pro 12 USD" is this frame: the talk says "twelve dollars". A finding that
  // quotes it must therefore take the frame's time, 6000, and not the start of the segment around
  // it, 4000.
  frames_ = {{"f1", 6'000, "p", "0", 1.0, std::nullopt, std::nullopt, "Pro 12 USD", std::nullopt}};
  // Kept: the problem (its time moves to its segment); dropped: no evidence.
  script(findings_reply(
      {finding("negative", "Exports  break on long videos.", "the export fails on long videos", 77),
       finding("positive", "Made up.", "nothing like this was said")}));
  script(findings_reply({finding("price", "Pro costs 12 USD a month.", "Pro 12 USD", 0)}));
  auto listed = list(segments);
  ASSERT_TRUE(listed.has_value());
  // The model's times, 77 and 0, are both replaced: the first by the start of the segment holding
  // the evidence, the second by the frame's time. The double space in "Exports  break" is also
  // reduced to one.
  EXPECT_EQ(*listed,
            (Verdicts{finding("negative", "Exports break on long videos.",
                              "the export fails on long videos", 0),
                      finding("price", "Pro costs 12 USD a month.", "Pro 12 USD", 6'000)}));
  std::vector<std::string> sent = prompts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].find("An earlier pass"), std::string::npos);
  EXPECT_NE(sent[0].find("[6000] Pro 12 USD"), std::string::npos);
  // The second prompt names the finding in its cleaned form, with one space, so it is built from
  // what was kept and not from the raw reply.
  EXPECT_NE(sent[1].find("An earlier pass already found these items:\r\n- negative: Exports "
                         "break on long videos.\r\n"),
            std::string::npos);

  // A first call that keeps nothing is still followed by one with nothing found.
  std::filesystem::remove(job_dir() / "verdicts.json");
  completer_ = {};
  script(findings_reply({finding("positive", "Made up.", "nothing like this was said")}));
  script(findings_reply({}));
  ASSERT_TRUE(list(segments).has_value());
  ASSERT_EQ(prompts().size(), 2u);
  // With nothing kept the heading is left out too, rather than standing over an empty list.
  EXPECT_EQ(prompts()[1].find("An earlier pass"), std::string::npos);
}

TEST_F(VerdictsStepTest, AChunkWithoutAUsableAnswerIsSkippedWithAWarning) {
  const std::vector<media::Segment> segments = plan_test::spoken(4, 50);  // two chunks at 100
  // The first chunk uses up two replies, one without JSON and one with a string where the array
  // belongs, and is then given up without its second listing call. The two empty replies are left
  // for the second chunk, which makes four requests in all.
  script("no json");
  script(R"({"verdicts":"none"})");
  script(findings_reply({}));
  script(findings_reply({}));
  ASSERT_TRUE(list(segments, 100).has_value());
  std::vector<std::string> sent = prompts();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1], sent[0]);  // the repair turn of the first chunk
  // At 100 words a chunk holds two segments, so the third segment opens the second chunk.
  EXPECT_NE(sent[2].find(segments[2].text), std::string::npos);
  // The reasons of the last attempt.
  EXPECT_EQ(warnings(kTarget),
            (std::vector<std::string>{
                "the verdicts could not be listed (the answer did not match the required "
                "structure: \"none\" is not of type \"array\" (at /verdicts)); the article is "
                "written without them"}));
}

TEST_F(VerdictsStepTest, VerdictsAreStoredByTimeAndEqualTimesKeepTheirOrder) {
  const std::vector<media::Segment> segments = {
      {0, 4'000, "the menu is clear and the sync fails twice", {}},
      {4'000, 8'000, "the login screen times out after a minute", {}}};
  // The model's times would sort these wrongly: by them "Sync fails." at 0 comes before "Clear
  // menu." at 9. Once times come from the evidence, both stand at 0 and keep the order of the
  // reply, while "Login times out." moves to 4000 and from first place to last.
  script(findings_reply({finding("negative", "Login times out.", "login screen times out", 0),
                         finding("positive", "Clear menu.", "the menu is clear", 9),
                         finding("negative", "Sync fails.", "the sync fails twice", 0)}));
  script(findings_reply({}));
  auto listed = list(segments);
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> order;
  for (const Verdict& v : *listed) order.push_back(v.statement);
  EXPECT_EQ(order, (std::vector<std::string>{"Clear menu.", "Sync fails.", "Login times out."}));
  EXPECT_EQ(writing::load_verdicts(job_dir(), VerdictFile::verdicts).value(), *listed);
}

// ---- both steps through the router ----

using Step = std::function<std::expected<Verdicts, StageError>(
    Completer&, const jobs::StageContext&, std::span<const media::Segment>)>;

// Lets one test drive both steps. The name also selects the server script, since replies are
// queued by schema name.
struct NamedStep {
  std::string name;  // the schema name of its first request
  std::string file;  // the file it stores
  Step step;
};

// The lambdas fix the word cap, the language and an empty list of frames, which leaves both steps
// with the one signature that `Step` asks for.
const NamedStep kSteps[] = {
    {"verdicts", "verdicts.json",
     [](Completer& c, const jobs::StageContext& ctx, std::span<const media::Segment> s) {
       return list_verdicts(c, ctx, s, {}, 4500, text::Language::english());
     }},
    {"facts", "facts.json",
     [](Completer& c, const jobs::StageContext& ctx, std::span<const media::Segment> s) {
       return extract_facts(c, ctx, s, {}, 6000, text::Language::english());
     }},
};

class FindingsThroughTheRouterTest : public plan_test::PlanStageTest {
 protected:
  // The step through the router with the stage's cancel token, as a stage body.
  auto body(const NamedStep& step) {
    // `step` is captured by reference, so it must outlive the returned body; the entries of
    // `kSteps` do, being globals. The findings themselves are dropped and only an error is passed
    // on, as a stage body returns no value.
    return [this, &step](const PipelineServices&,
                         jobs::StageContext& context) -> std::expected<void, StageError> {
      // The completer is built inside the body because the cancel token belongs to the context of
      // this run. The token is what lets a pause reach a request that is already under way.
      RoutedCompleter completer(*router_, job_.routing, job_.options.ai_mode,
                                stage_cancel_token(context));
      auto found = step.step(completer, context, segments_);
      if (!found) return std::unexpected(found.error());
      return {};
    };
  }
  std::vector<media::Segment> segments_ = plan_test::talk(120'000);
};

TEST_F(FindingsThroughTheRouterTest, ProviderFailuresAndStopsWriteNothing) {
  for (const NamedStep& step : kSteps) {
    SCOPED_TRACE(step.name);
    struct Case {
      std::vector<ScriptStep> script;
      StageError::Kind kind;
    };
    // A repeated failure stays for every later request, so it comes last.
    const Case cases[] = {
        {{ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error")},
         StageError::Kind::permanent},
        {{ScriptStep::failure(429, "Slow down.", "rate_limit_error"),
          ScriptStep::failure(429, "Slow down.", "rate_limit_error"),
          ScriptStep::failure(429, "Slow down.", "rate_limit_error")},
         StageError::Kind::retryable},
        {{ScriptStep::failure(500, "boom", "server_error").repeated()},
         StageError::Kind::retryable},
    };
    // A pause in the middle of a call must come out as an interruption, not as a failure of the
    // provider.
    EXPECT_EQ(run_paused_mid_call(body(step), records::Stage::write, step.name),
              std::unexpected(StageError::interrupted()));
    for (const Case& c : cases) {
      server_.script(step.name, c.script);
      auto result = run(body(step), records::Stage::write);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind(), c.kind) << result.error().text();
      if (c.kind == StageError::Kind::permanent) {
        EXPECT_EQ(result.error().text(), plan_test::kRejectedKey);
      }
    }
    // Checked after the pause and all three failures: not even an empty list may be left behind,
    // since a readable file would pass for a finished answer in the next run.
    EXPECT_FALSE(has_file(step.file));
  }
}

// Digit-free talk of ten words a line, and a price on screen now and then.
std::vector<media::Segment> product_talk(std::size_t lines) {
  constexpr std::array<std::string_view, 8> kThings = {"microphone", "stand",  "cable", "filter",
                                                       "software",   "preset", "meter", "headset"};
  constexpr std::array<std::string_view, 8> kHow = {"clearly", "quietly", "quickly", "smoothly",
                                                    "evenly",  "firmly",  "simply",  "neatly"};
  std::vector<media::Segment> segments;
  for (std::size_t i = 0; i < lines; ++i) {
    auto at = static_cast<int64_t>(i) * 5'000;
    // Lines are 5 seconds long and follow each other without gaps, so line i starts at i * 5000
    // ms. The word from `own_word(i)` tells apart lines whose other words come round again.
    segments.push_back(
        {at,
         at + 5'000,
         fmt::format("The {} works {} with the {} during {} takes", kThings[i % 8],
                     kHow[(i / 8) % 8], kThings[(i / 3) % 8], plan_test::own_word(i)),
         {}});
  }
  return segments;
}

class FindingsEndToEndTest : public plan_test::PlanStageTest {
 protected:
  FindingsEndToEndTest() {
    for (int64_t at : {100'000, 900'000, 1'550'000}) {
      media::FrameRecord frame;
      frame.id = fmt::format("f{:08}", at);
      frame.timestamp_ms = at;
      frame.visible_text = "Pro plan costs 12 dollars a month";
      frames_.push_back(frame);
    }
  }
  // Takes any callable that accepts a completer and a context. The completer lives only as long as
  // the call, so the step must not keep a reference to it.
  template <class F>
  std::expected<Verdicts, StageError> through_router(F step) {
    return with_context([&](const jobs::StageContext& context) {
      RoutedCompleter completer(*router_, job_.routing, job_.options.ai_mode,
                                stage_cancel_token(context));
      return step(completer, context);
    });
  }

  std::vector<media::Segment> segments_ = product_talk(320);  // 3200 words: three chunks
  std::vector<media::FrameRecord> frames_;
};

TEST_F(FindingsEndToEndTest, VerdictsAreListedTwicePerChunkAndKeptForTheNextRun) {
  auto step = [&](Completer& c, const jobs::StageContext& ctx) {
    return list_verdicts(c, ctx, segments_, frames_, 4500, text::Language::english());
  };
  auto listed = through_router(step);
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  auto requests = server_.requests("verdicts");
  // Three chunks, each asked about twice. The requests stand in order, so chunk c has numbers 2c
  // and 2c + 1.
  ASSERT_EQ(requests.size(), 6u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].max_tokens, 2000u);
    EXPECT_EQ(requests[i].temperature, 0.0);
    EXPECT_FALSE(requests[i].system.has_value());
  }
  for (std::size_t chunk = 0; chunk < 3; ++chunk) {
    // The echo keeps every line; the second request lists them all.
    std::string first = requests[2 * chunk].prompt();
    std::string second = requests[2 * chunk + 1].prompt();
    EXPECT_EQ(first.find("An earlier pass"), std::string::npos);
    ASSERT_NE(second.find("An earlier pass already found these items:"), std::string::npos);
    for (std::size_t line : {chunk * 150, chunk * 150 + 19})
      EXPECT_NE(second.find("- positive: " + segments_[line].text), std::string::npos) << line;
  }
  EXPECT_NE(requests[0].prompt().find("[100000] Pro plan costs 12 dollars a month"),
            std::string::npos);

  ASSERT_FALSE(listed->empty());
  EXPECT_TRUE(std::ranges::is_sorted(*listed, {}, &Verdict::timestamp_ms));
  // The talk itself has no digits; the amount stands only in the frames' text.
  EXPECT_TRUE(std::ranges::any_of(*listed, [](const Verdict& v) { return v.kind == "price"; }));
  EXPECT_EQ(writing::load_verdicts(job_dir(), VerdictFile::verdicts).value(), *listed);

  auto again = through_router(step);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *listed);
  // Counts requests of every schema, so the second run asked the model nothing at all and its
  // equal result came from the stored file.
  EXPECT_EQ(server_.requests().size(), 6u);
}

TEST_F(FindingsEndToEndTest, FactsNeedNoPicksWhereTheEchoGivesEnoughItems) {
  auto extracted = through_router([&](Completer& c, const jobs::StageContext& ctx) {
    return extract_facts(c, ctx, segments_, frames_, 6000, text::Language::english());
  });
  ASSERT_TRUE(extracted.has_value()) << extracted.error().text();
  auto requests = server_.requests("facts");
  // The facts also take six requests for this talk, though their cap is 6000 and not 4500.
  ASSERT_EQ(requests.size(), 6u);
  for (const auto& r : requests) EXPECT_EQ(r.max_tokens, 5000u);
  // Picks would show up as requests under a schema name of their own, so an empty record proves
  // that none were asked for.
  EXPECT_TRUE(server_.requests("picks").empty());
  EXPECT_TRUE(std::ranges::is_sorted(*extracted, {}, &Verdict::timestamp_ms));
  EXPECT_EQ(writing::load_verdicts(job_dir(), VerdictFile::facts).value(), *extracted);
  // Each step stores under its own file name, so extracting facts must not leave something the
  // verdicts step would take for its own answer.
  EXPECT_FALSE(has_file("verdicts.json"));
}

}  // namespace verdicts_test
}  // namespace quillory::pipeline
