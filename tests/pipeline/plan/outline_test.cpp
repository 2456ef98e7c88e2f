// The outline stage through the real router against the scripted model
// server, and both planning stages end to end on the echo.
#include "pipeline/plan/outline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/plan/topics.hpp"
#include "plan_stage_fixture.hpp"
#include "prompts/system_prompt.hpp"

namespace quillory::pipeline {
namespace outline_test {

using jobs::StageError;
using nlohmann::json;
using peers::ScriptStep;
using writing::Outline;
using writing::Topic;

// Log target by which the tests pick out the outline stage's own warnings.
constexpr std::string_view kTarget = "quillory_lib::pipeline::outline";
constexpr int64_t kHalfHour = 1'800'000;  // 6 to 8 sections at the default 2500 words

// `n` equal topics over the duration, titled "Topic 1", "Topic 2", ….
std::vector<Topic> even_topics(std::size_t n, int64_t duration_ms) {
  std::vector<Topic> topics;
  for (std::size_t i = 0; i < n; ++i) {
    // Multiplies before dividing, so rounding never builds up: with 7 topics over 1,800,000 ms the
    // first ends at 257,142 and the last at exactly 1,800,000. The end of a topic is the same
    // expression as the start of the next, which leaves no gap or overlap.
    auto at = [&](std::size_t k) {
      return duration_ms * static_cast<int64_t>(k) / static_cast<int64_t>(n);
    };
    topics.push_back({fmt::format("Topic {}", i + 1), fmt::format("What topic {} says", i + 1),
                      at(i), at(i + 1)});
  }
  return topics;
}

// The defaults describe a titled reply with an angle and six sections, inside the 6 to 8 asked for
// at half an hour. A case overrides just the field it is about.
struct ReplyShape {
  std::size_t sections = 6;
  std::string title = "Planned title";
  std::string focus_keyword = "model phrase";
  std::string angle = "One clear angle.";
};

// An outline reply of equal sections over the duration.
std::string outline_reply(const ReplyShape& shape, int64_t duration_ms = kHalfHour) {
  json sections = json::array();
  for (const Topic& t : even_topics(shape.sections, duration_ms)) {
    sections.push_back({{"heading", "Heading " + t.title},
                        {"keyPoints", {t.summary}},
                        {"startMs", t.start_ms},
                        {"endMs", t.end_ms}});
  }
  // The secondary keywords are untidy on purpose, one padded and one empty: a later test expects
  // them stored trimmed and without the empty one.
  return json{{"title", shape.title},
              {"summary", "What the reader learns."},
              {"focusKeyword", shape.focus_keyword},
              {"secondaryKeywords", {" second phrase ", "", "third phrase"}},
              {"angle", shape.angle},
              {"sections", sections}}
      .dump();
}

// Drives the outline stage through files and the scripted server: a test writes source and topics
// into the job directory, scripts the replies, runs the stage, then reads back the stored outline,
// the warnings and the requests. Job options and files last for a whole test, so looping cases
// must reset what they depend on.
class OutlineStageTest : public plan_test::PlanStageTest {
 protected:
  std::expected<void, StageError> run_stage() {
    return run(build_outline, records::Stage::outline);
  }
  // A missing or unreadable outline makes value() throw, which fails the test at this point
  // instead of comparing against an empty outline.
  Outline stored() { return writing::load_outline(job_dir()).value(); }
  // ASSERT_TRUE returns from this helper only. The test goes on after a failed save, though it is
  // already marked as failed.
  void write_topics(const std::vector<Topic>& topics) {
    ASSERT_TRUE(writing::save_topics(job_dir(), topics).has_value());
  }
  // Two copies are needed because a reply that does not pass is sent back once for repair. Giving
  // the same text again makes the repair fail too, so the stage has to settle for what it has.
  void script_twice(const std::string& reply) {
    server_.script("outline", {ScriptStep::reply(reply), ScriptStep::reply(reply)});
  }
};

TEST_F(OutlineStageTest, FastJobsGetAStubWithoutAModel) {
  job_.options.depth = records::Depth::fast;
  job_.options.focus_keyword = " studio mic ";
  for (bool with_source : {true, false}) {
    SCOPED_TRACE(with_source);
    std::filesystem::remove(job_dir() / "source.json");
    if (with_source) write_source(" My video ", 60'000);
    ASSERT_TRUE(run_stage().has_value());
    // Title and focus keyword are kept with their surrounding spaces, so the stub does no
    // trimming. Without a source the title stays empty here, not "Untitled" as on the path that
    // asks the model.
    EXPECT_EQ(stored(), (Outline{.title = with_source ? " My video " : "",
                                 .summary = "",
                                 .sections = {},
                                 .focus_keyword = " studio mic ",
                                 .secondary_keywords = {},
                                 .angle = "",
                                 .source = "fast"}));
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(sink_->progress_events().empty());
}

// A missing source and one of length 0 both take the duration from the topics, here 600,000 ms,
// the end of the fourth. A blank title counts as none, but a usable title is kept even when the
// length beside it is 0.
TEST_F(OutlineStageTest, WithoutAUsableSourceTheTopicsGiveDurationAndTheTitleIsUntitled) {
  const std::string bad = "{";
  struct Case {
    std::optional<std::pair<std::string, int64_t>> source;
    std::string title;
  };
  for (const Case& c : {Case{std::nullopt, "Untitled"}, Case{std::pair{" ", 0}, "Untitled"},
                        Case{std::pair{"Talk", 0}, "Talk"}}) {
    SCOPED_TRACE(c.title);
    // The cases share one job directory, so the source of the case before must go or the next one
    // would read it.
    std::filesystem::remove(job_dir() / "source.json");
    if (c.source) write_source(c.source->first, c.source->second);
    write_topics(even_topics(4, 600'000));
    script_twice(bad);
    ASSERT_TRUE(run_stage().has_value());
    EXPECT_NE(server_.requests("outline").back().prompt().find("a video of 600000 ms"),
              std::string::npos);
    Outline outline = stored();
    EXPECT_EQ(outline.title, c.title);
    EXPECT_EQ(outline.source, "topics");
    EXPECT_EQ(outline.sections.size(), 4u);
  }
}

// An empty topic list is valid input, unlike a broken topics file: the stage still asks the model,
// with "[]" in the prompt and the smallest range of sections, and succeeds with nothing to build
// from.
TEST_F(OutlineStageTest, NoTopicsAndNoAnswerWriteAnOutlineWithoutSections) {
  write_topics({});
  script_twice("{");
  ASSERT_TRUE(run_stage().has_value());
  std::string prompt = server_.requests("outline").front().prompt();
  EXPECT_NE(prompt.find("with times in milliseconds:\r\n[]\r\n"), std::string::npos);
  EXPECT_NE(prompt.find("between 2 and 3 sections"), std::string::npos);
  EXPECT_TRUE(stored().sections.empty());
  std::vector<std::string> warned = warnings(kTarget);
  ASSERT_EQ(warned.size(), 1u);
  // Only the head and tail of the warning are compared, since the text between the brackets is the
  // JSON parser's own message.
  EXPECT_TRUE(warned[0].starts_with(
      "outline generation gave no usable result (the answer was not valid JSON ("))
      << warned[0];
  EXPECT_TRUE(warned[0].ends_with("); building the outline from the topics")) << warned[0];
  ASSERT_EQ(stage_progress(records::Stage::outline).size(), 1u);
  EXPECT_EQ(stage_progress(records::Stage::outline)[0],
            (std::pair<double, std::string>{1.0, "0 sections"}));
}

// A bogus length in "source.json" (9e11 ms, or the largest there is) sizes
// the outline as 100 hours at most: a topic over all of it becomes 400
// parts of 15 minutes, not a million sections or an end of memory.
TEST_F(OutlineStageTest, ABogusDurationSizesTheOutlineAsOneHundredHours) {
  constexpr int64_t kHundredHours = 360'000'000;
  // With the largest int64_t, adding to or multiplying the duration before it is capped would
  // overflow, so this value also guards the order of those steps.
  for (int64_t duration : {int64_t{900'000'000'000}, std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(duration);
    write_source("A long stream", duration);
    // The topic ends at the bogus duration too, so capping the source alone is not enough: the
    // last section must end at 360,000,000 ms, which at 900,000 ms a part gives the 400 sections.
    write_topics({{"Everything", "All of it", 0, duration}});
    script_twice("{");
    ASSERT_TRUE(run_stage().has_value());
    EXPECT_NE(server_.requests("outline").back().prompt().find("a video of 360000000 ms"),
              std::string::npos);
    const Outline outline = stored();
    ASSERT_EQ(outline.sections.size(), 400u);
    EXPECT_EQ(outline.sections.front().start_ms, 0);
    EXPECT_EQ(outline.sections.front().end_ms, 900'000);
    EXPECT_EQ(outline.sections.back().end_ms, kHundredHours);
    EXPECT_EQ(outline.sections.back().heading, "Everything (continued)");
  }
}

TEST_F(OutlineStageTest, TheSectionCountDecidesWhichOutlineIsKept) {
  write_source("A talk", kHalfHour);
  struct Case {
    std::string label;
    std::size_t replied;
    std::size_t topics;
    std::string source;
    std::size_t sections;
    std::vector<std::string> warned;
    std::string title = "Planned title";
  };
  // The prompt asks for 6 to 8 sections. Ten are still accepted with a warning, while 11 or a
  // blank title discard the reply, and the 9 topics are merged into 8 sections. Too few sections
  // lose to the topics only when there are more topics than sections: 2 against 9 uses the topics,
  // 2 against 2 keeps the model's.
  const Case cases[] = {
      {"10 is close enough",
       10,
       9,
       "model",
       10,
       {"outline accepted with remaining issues: write between 6 and 8 sections (you wrote 10)"}},
      {"11 is too many", 11, 9, "topics", 8, {}},
      {"2 with more topics",
       2,
       9,
       "topics",
       8,
       {"outline had 2 sections, fewer than the 6 needed for 2500 words; using the 8 topic "
        "sections"}},
      {"2 with no more topics",
       2,
       2,
       "model",
       2,
       {"outline accepted with remaining issues: write between 6 and 8 sections (you wrote 2)"}},
      {"untitled", 7, 9, "topics", 8, {}, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_topics(even_topics(c.topics, kHalfHour));
    // Warnings pile up over the cases, so the count before the run marks where this case's own
    // begin.
    std::size_t before = warnings(kTarget).size();
    script_twice(outline_reply({.sections = c.replied, .title = c.title}));
    ASSERT_TRUE(run_stage().has_value());
    Outline outline = stored();
    EXPECT_EQ(outline.source, c.source);
    EXPECT_EQ(outline.sections.size(), c.sections);
    std::vector<std::string> warned = warnings(kTarget);
    EXPECT_EQ(std::vector<std::string>(warned.begin() + static_cast<std::ptrdiff_t>(before),
                                       warned.end()),
              c.warned);
    if (c.label == "2 with more topics") {
      // The topics' sections under the model's title and keywords.
      EXPECT_EQ(outline.title, "Planned title");
      EXPECT_EQ(outline.summary, "What the reader learns.");
      EXPECT_EQ(outline.focus_keyword, "model phrase");
      EXPECT_EQ(outline.secondary_keywords,
                (std::vector<std::string>{"second phrase", "third phrase"}));
      EXPECT_EQ(outline.angle, "One clear angle.");
      // Nine topics have to fit 8 sections, so two neighbours share one, and its heading joins
      // both titles.
      EXPECT_EQ(outline.sections[0].heading, "Topic 1 & Topic 2");
    }
    if (c.source == "model") {
      EXPECT_EQ(outline.sections.back().id, fmt::format("s{}", c.sections));
      EXPECT_EQ(outline.sections.back().end_ms, kHalfHour);
    }
  }
  // Five cases with two requests apiece make 10, so even the replies that end up accepted went
  // through a repair first.
  EXPECT_EQ(server_.requests("outline").size(), 10u);  // every reply above was repaired once
}

TEST_F(OutlineStageTest, TheFocusKeyword) {
  write_source("Studio Mic Guide", kHalfHour);
  write_topics(even_topics(6, kHalfHour));
  // A marker in the reply keyword column, never sent to the server: it selects the unusable reply
  // that makes the stage fall back to the topics.
  const std::string topics_only = "no reply";
  struct Case {
    std::string label;
    std::optional<std::string> output_language;
    std::optional<std::string> job_keyword;
    std::string reply_keyword;
    std::string angle;
    std::string expected;
  };
  // A blank model keyword gives way to the job's, stored with its spaces, or to an empty one. With
  // an angle the model's wins, trimmed. Without an angle the job's wins, unless the article is
  // translated: then the model's is used, or the lower-cased title when only topics are left.
  // "auto" acts like no output language.
  const Case cases[] = {
      {"blank model keyword: the job's", "fr", " job phrase ", "  ", "An angle.", " job phrase "},
      {"blank model keyword and none of the job's", std::nullopt, std::nullopt, " ", "An angle.",
       ""},
      {"an angle keeps the model's", std::nullopt, "job phrase", " model phrase ", "An angle.",
       "model phrase"},
      {"no angle, video language: the job's", std::nullopt, "job phrase", "model phrase", "",
       "job phrase"},
      {"no angle, auto: the job's", "auto", "job phrase", "model phrase", "", "job phrase"},
      {"no angle, translated: the model's", "fr", "job phrase", "model phrase", "", "model phrase"},
      {"topics, video language: the job's", std::nullopt, "job phrase", topics_only, "",
       "job phrase"},
      {"topics, translated: the title", "fr", "job phrase", topics_only, "", "studio mic guide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    job_.options.output_language = c.output_language;
    job_.options.focus_keyword = c.job_keyword;
    if (c.reply_keyword == topics_only) {
      script_twice("{");
    } else {
      server_.script(
          "outline",
          {ScriptStep::reply(outline_reply({.focus_keyword = c.reply_keyword, .angle = c.angle}))});
    }
    ASSERT_TRUE(run_stage().has_value());
    EXPECT_EQ(stored().focus_keyword, c.expected);
    std::string prompt = server_.requests("outline").back().prompt();
    // An unset optional compares unequal to "fr", so this also checks that the sentence is absent
    // for the video's own language and for "auto".
    EXPECT_EQ(prompt.contains("The article is written in French."), c.output_language == "fr");
  }
}

TEST_F(OutlineStageTest, ProviderFailuresAndBrokenTopicsLeaveTheOldFile) {
  write_source("A talk", kHalfHour);
  write_topics(even_topics(6, kHalfHour));

  // A cut-off answer is asked again with a larger budget.
  server_.script("outline", {ScriptStep::reply(R"({"title":"Cut)", "length")});
  ASSERT_TRUE(run_stage().has_value());
  auto requests = server_.requests("outline");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].max_tokens, 2500u);
  EXPECT_EQ(requests[1].max_tokens, 10000u);
  // Taken after a good run, as the reference for the three failures below: a rejected key, an
  // interruption and broken topics. Comparing the whole text at the end shows that none of them
  // wrote to the outline.
  const std::string before = file("outline.json");

  server_.script("outline",
                 {ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error")});
  EXPECT_EQ(run_stage(),
            std::unexpected(StageError::permanent(std::string(plan_test::kRejectedKey))));
  EXPECT_EQ(run_paused_mid_call(build_outline, records::Stage::outline, "outline"),
            std::unexpected(StageError::interrupted()));

  // A valid empty array followed by a stray character, the fourth on the line, hence column 4 in
  // the error. It must fail the stage and not pass as an empty topic list.
  quillory::testing::write_file(job_dir() / "topics.json", "[] x");
  std::size_t asked = server_.requests().size();
  EXPECT_EQ(run_stage(),
            std::unexpected(StageError::permanent("trailing characters at line 1 column 4")));
  // The count is unchanged because the topics are parsed before any request is made, so a broken
  // file costs no model call.
  EXPECT_EQ(server_.requests().size(), asked);
  EXPECT_EQ(file("outline.json"), before);
}

TEST_F(OutlineStageTest, BothStagesEndToEndOnTheEcho) {
  job_.options.content_type = records::ContentType::how_to;
  write_transcript(plan_test::talk(kHalfHour));
  write_source("Studio microphones explained", kHalfHour);
  // The order matters: this stage leaves the topics that the outline stage reads, and the test
  // writes none itself.
  ASSERT_TRUE(run(segment_topics, records::Stage::topics).has_value());
  ASSERT_TRUE(run(build_outline, records::Stage::outline).has_value());

  Outline outline = stored();
  EXPECT_EQ(outline.source, "model");
  ASSERT_EQ(outline.sections.size(), 6u);
  // Six sections of 300,000 ms cover the half hour without gaps, and the ids count from 1 while
  // the index starts at 0.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(outline.sections[i].id, fmt::format("s{}", i + 1));
    EXPECT_EQ(outline.sections[i].start_ms, static_cast<int64_t>(i) * 300'000);
    EXPECT_EQ(outline.sections[i].end_ms, static_cast<int64_t>(i + 1) * 300'000);
  }
  EXPECT_EQ(stage_progress(records::Stage::outline).back(),
            (std::pair<double, std::string>{1.0, "6 sections"}));

  auto requests = server_.requests("outline");
  // A single request means the first answer was accepted without a repair.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].max_tokens, 2500u);
  EXPECT_FLOAT_EQ(*requests[0].temperature, 0.3f);
  EXPECT_NE(requests[0].prompt().find("Plan the outline of a how-to guide"), std::string::npos);
  // The writers' system text, sized for 6 to 8 sections of 2500 words.
  auto system =
      prompts::render_system_prompt(prompts::system_prompt_input(job_.options, false, 314, 2500));
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(requests[0].system, *system);
  // The two planning stages must not share one system text: the topics stage runs under a
  // different one.
  EXPECT_NE(requests[0].system, server_.requests("topics").front().system);
}

}  // namespace outline_test
}  // namespace quillory::pipeline
