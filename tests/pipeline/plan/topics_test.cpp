// The topics stage through the real router against the scripted model
// server, on a real job row and job folder.
#include "pipeline/plan/topics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "plan_stage_fixture.hpp"

namespace quillory::pipeline {
namespace topics_test {

using jobs::StageError;
using nlohmann::json;
using peers::ScriptStep;
using writing::Topic;

// The log target the stage's warnings are filtered by; lines logged under another target are not
// counted.
constexpr std::string_view kTarget = "quillory_lib::pipeline::topics";

// The bracketed times of a prompt's transcript lines, in order.
std::vector<int64_t> line_times(const std::string& prompt) {
  std::vector<int64_t> out;
  std::istringstream lines(prompt);
  for (std::string line; std::getline(lines, line);) {
    // For "[480000] text" the bracket closes at index 7, and the six characters after the opening
    // one are parsed. A line that opens with a bracket but holds no number there makes std::stoll
    // throw, which fails the test.
    std::size_t close = line.find("] ");
    if (line.starts_with('[') && close != std::string::npos)
      out.push_back(std::stoll(line.substr(1, close - 1)));
  }
  return out;
}

// Builds a scripted answer in the JSON shape the stage reads, so a test can state the model's
// topics as plain values.
std::string topics_reply(const std::vector<Topic>& topics) {
  json list = json::array();
  for (const Topic& t : topics) {
    list.push_back(
        {{"title", t.title}, {"summary", t.summary}, {"startMs", t.start_ms}, {"endMs", t.end_ms}});
  }
  return json{{"topics", list}}.dump();
}

// Runs the topics stage as often as a test likes on one job. Each run gets a fresh context, but
// the job folder, the server's request log, the captured warnings and the recorded progress carry
// over from run to run. Tests that loop therefore compare counts before and after, or look at the
// newest entry.
class TopicsStageTest : public plan_test::PlanStageTest {
 protected:
  std::expected<void, StageError> run_stage() {
    return run(segment_topics, records::Stage::topics);
  }
  // Reads back what the stage wrote to the job folder, so it belongs after a run that is known to
  // have succeeded.
  std::vector<Topic> stored() { return writing::load_topics(job_dir()).value(); }
};

TEST_F(TopicsStageTest, ThirtyMinutesAreReadInFourWindowsAndMerged) {
  write_transcript(plan_test::talk(1'800'000));
  write_source("A talk", 1'800'000);
  ASSERT_TRUE(run_stage().has_value());

  auto requests = server_.requests("topics");
  // Four windows and one merge.
  ASSERT_EQ(requests.size(), 5u);
  const std::vector<std::pair<int64_t, int64_t>> windows = {
      {0, 540'000}, {480'000, 1'020'000}, {960'000, 1'500'000}, {1'440'000, 1'800'000}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].max_tokens, 1500u);
    EXPECT_EQ(requests[i].temperature, 0.2f);
    EXPECT_EQ(requests[i].system, std::nullopt);  // no writing rules to name topics
    // Only the lines that start inside the window.
    std::vector<int64_t> times = line_times(requests[i].prompt());
    // Stops here on an empty list, because front() and back() below need at least one element.
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), windows[i].first);
    // Lines start every 10'000 ms, and one that starts exactly at the window's end is left to the
    // next window. The first window, ending at 540'000, so has its last line at 530'000.
    EXPECT_EQ(times.back(), windows[i].second - 10'000);
    EXPECT_NE(requests[i].prompt().find(
                  fmt::format("from {} ms to {} ms", windows[i].first, windows[i].second)),
              std::string::npos);
  }
  const auto& merge = requests[4];
  EXPECT_EQ(merge.max_tokens, 2500u);
  EXPECT_FLOAT_EQ(*merge.temperature, 0.1f);
  EXPECT_EQ(merge.system, std::nullopt);
  EXPECT_TRUE(line_times(merge.prompt()).empty());  // the topics, not the transcript
  // The window topics reach the merge as compact JSON with sorted keys, the order nlohmann::json
  // uses by default, which is why endMs comes before startMs.
  EXPECT_NE(merge.prompt().find(R"([{"endMs":540000,"startMs":0,"summary":"Line 0 explains)"),
            std::string::npos);

  // The echo's merge: each window's topic ends where the next begins.
  std::vector<Topic> topics = stored();
  ASSERT_EQ(topics.size(), 4u);
  // The echoed title has six words of the first line, while a slice topic's has eight. That
  // difference shows in these tests whether a topic came from the model or from the fallback.
  EXPECT_EQ(topics[0].title, "Line 0 explains point 0 of");
  EXPECT_EQ((std::pair{topics[1].start_ms, topics[1].end_ms}),
            (std::pair<int64_t, int64_t>{480'000, 960'000}));
  EXPECT_EQ(topics[3].end_ms, 1'800'000);

  using Progress = std::vector<std::pair<double, std::string>>;
  Progress progress = stage_progress(records::Stage::topics);
  // The four windows and the merge are five equal steps, so each finished window adds 0.2 and the
  // merge completes the stage.
  Progress expected = {{0.2, "Reading the transcript: 1 of 4 parts done"},
                       {0.4, "Reading the transcript: 2 of 4 parts done"},
                       {0.6, "Reading the transcript: 3 of 4 parts done"},
                       {0.8, "Reading the transcript: 4 of 4 parts done"},
                       {1.0, "4 topics"}};
  ASSERT_EQ(progress.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The share is worked out by multiplying by 14 and subtracting the stage index, so it can
    // carry a small rounding error.
    EXPECT_NEAR(progress[i].first, expected[i].first, 1e-9);
    EXPECT_EQ(progress[i].second, expected[i].second);
  }
}

TEST_F(TopicsStageTest, TwelveMinutesAreOneWindowAndOneMoreMillisecondIsTwo) {
  // A single window needs no merge and costs one call. One millisecond more makes two windows, and
  // so two calls plus the merge.
  for (auto [duration, calls] :
       std::to_array<std::pair<int64_t, std::size_t>>({{720'000, 1}, {720'001, 3}})) {
    SCOPED_TRACE(duration);
    std::size_t before = server_.requests("topics").size();
    write_transcript(plan_test::talk(duration));
    write_source("A talk", duration);
    ASSERT_TRUE(run_stage().has_value());
    EXPECT_EQ(server_.requests("topics").size() - before, calls);
    EXPECT_EQ(stored().back().end_ms, duration);
  }
}

TEST_F(TopicsStageTest, WindowsShowTheirChaptersAsStoredAndTemplateTextAsText) {
  write_transcript(plan_test::talk(720'001));
  write_source("A talk", 720'001,
               {{0, 400'000, " {{ transcript }} "},
                {500'000, 600'000, "Second"},
                {540'000, 720'001, "Last"}});
  ASSERT_TRUE(run_stage().has_value());
  // A chapter is shown to the windows it overlaps. The first ends at 400'000, before the second
  // window starts at 480'000; "Second" spans 500'000 to 600'000 and appears in both.
  auto requests = server_.requests("topics");
  ASSERT_EQ(requests.size(), 3u);
  std::string first = requests[0].prompt();
  // The title keeps its own outer spaces, hence the double ones here, and its braces are not
  // filled in as a placeholder when the prompt is built.
  EXPECT_NE(first.find("-  {{ transcript }}  (0 ms to 400000 ms)"), std::string::npos);
  EXPECT_NE(first.find("- Second (500000 ms to 600000 ms)"), std::string::npos);
  EXPECT_EQ(first.find("- Last"), std::string::npos);  // starts where the window ends
  std::string second = requests[1].prompt();
  EXPECT_NE(second.find("- Second (500000 ms to 600000 ms)"), std::string::npos);
  EXPECT_NE(second.find("- Last (540000 ms to 720001 ms)"), std::string::npos);
  EXPECT_EQ(second.find("transcript }}"), std::string::npos);
}

TEST_F(TopicsStageTest, TheMergeMustKeepGivenBoundaries) {
  // Two windows: the echo gives [0, 540000] and [480000, 720001].
  const std::vector<Topic> merged_windows = {
      {"Line 0 explains point 0 of", "", 0, 540'000},
      {"Line 48 explains point 48 of", "", 540'000, 720'001}};
  struct Case {
    std::string label;
    std::vector<ScriptStep> merge;
    std::size_t merge_requests;
    std::vector<Topic> stored;
  };
  // Neither 1'000 nor 700'000 is a start or end of a window topic, so this answer has to be
  // refused.
  const std::string invented = topics_reply({{"Invented", "", 1'000, 700'000}});
  // 300'000 is new, but the first topic keeps the given start 0 and the second the given end
  // 720'001.
  const std::vector<Topic> one_given = {{"First", "a", 0, 300'000},
                                        {"Second", "b", 300'000, 720'001}};
  // After a second refusal the stage joins the window topics itself and moves the later start to
  // 540'000. An echoed merge would instead end the first topic at 480'000, so the stored times
  // show which path was taken.
  const Case cases[] = {
      {"both times invented, twice",
       {ScriptStep::reply(invented), ScriptStep::reply(invented)},
       2,
       merged_windows},
      {"one given time is enough", {ScriptStep::reply(topics_reply(one_given))}, 1, one_given},
  };
  write_transcript(plan_test::talk(720'001));
  write_source("A talk", 720'001);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::size_t before = server_.requests("topics").size();
    // Replies are used up in order, so the two windows need their echoes queued first; otherwise
    // they would take the answers meant for the merge.
    server_.script("topics", {ScriptStep::echo(), ScriptStep::echo()});
    server_.script("topics", c.merge);
    ASSERT_TRUE(run_stage().has_value());
    auto requests = server_.requests("topics");
    ASSERT_EQ(requests.size() - before, 2 + c.merge_requests);
    if (c.merge_requests == 2) {
      // The repeated request carries the first prompt and then the complaint about the refused
      // answer.
      std::vector<std::string> texts = requests.back().user_texts();
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_NE(texts[1].find("boundaries must be timestamps from the topics you were given"),
                std::string::npos);
    }
    std::vector<Topic> topics = stored();
    ASSERT_EQ(topics.size(), c.stored.size());
    // Summaries are left out of the comparison, since the expected window topics do not spell them
    // out.
    for (std::size_t i = 0; i < topics.size(); ++i) {
      EXPECT_EQ(topics[i].title, c.stored[i].title);
      EXPECT_EQ(topics[i].start_ms, c.stored[i].start_ms);
      EXPECT_EQ(topics[i].end_ms, c.stored[i].end_ms);
    }
  }
  // Joining the windows without the model's merge is not reported as a warning.
  EXPECT_TRUE(warnings(kTarget).empty());
}

TEST_F(TopicsStageTest, AWindowWithoutAUsableAnswerGetsASliceTopic) {
  write_transcript(plan_test::talk(720'001));
  write_source("A talk", 720'001);
  // An unusable answer is asked for once more, so both broken replies go to window 0. The second
  // window and the merge then get the server's unscripted echo.
  server_.script("topics", {ScriptStep::reply("{"), ScriptStep::reply("{")});
  ASSERT_TRUE(run_stage().has_value());

  std::vector<std::string> warned = warnings(kTarget);
  ASSERT_EQ(warned.size(), 1u);
  // Just the start and end are compared, which leaves the JSON parser's own wording free to
  // differ.
  EXPECT_TRUE(warned[0].starts_with(
      "topic segmentation gave no usable result for window 0 (the answer was not valid JSON ("))
      << warned[0];
  EXPECT_TRUE(warned[0].ends_with("); using a fallback topic")) << warned[0];
  EXPECT_EQ(stage_progress(records::Stage::topics).front().second,
            "Reading the transcript: 1 of 2 parts done");
  // The slice topic is named by the window's first line, eight words.
  EXPECT_EQ(stored().front().title, "Line 0 explains point 0 of the talk");
}

TEST_F(TopicsStageTest, LowCoverageOfALongerVideoRebuildsTheTopics) {
  const std::vector<media::Chapter> two = {{0, 60'000, "Intro"}, {60'000, 120'000, "Rest"}};
  const std::vector<media::Chapter> three = {
      {0, 40'000, " Intro "}, {40'000, 80'000, "Setup"}, {80'000, 200'000, "Wrap up"}};
  struct Case {
    int64_t duration;
    std::vector<media::Chapter> chapters;
    std::vector<std::string> titles;
    bool warned;
  };
  // The reply covers 12'000 ms, about a tenth of the video in all three cases. At 119'999 that is
  // accepted, as the coverage check begins at 120'000. Two chapters are too few to build from, so
  // the second case gets one even slice (120'000 / 90'000 rounds to 1); three are enough.
  const Case cases[] = {
      {119'999, two, {"Short"}, false},
      {120'000, two, {"Line 0 explains point 0 of the talk"}, true},
      {120'000, three, {"Intro", "Setup", "Wrap up"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    write_transcript(plan_test::talk(c.duration));
    write_source("A talk", c.duration, c.chapters);
    std::size_t before = warnings(kTarget).size();
    server_.script("topics", {ScriptStep::reply(topics_reply({{"Short", "s", 0, 12'000}}))});
    ASSERT_TRUE(run_stage().has_value());
    std::vector<std::string> titles;
    for (const Topic& t : stored()) titles.push_back(t.title);
    EXPECT_EQ(titles, c.titles);
    // Topics kept as answered end at 12'000. Rebuilt ones reach the duration, and "Wrap up" is cut
    // from 200'000 to do so.
    EXPECT_EQ(stored().back().end_ms, c.titles.size() == 1 && !c.warned ? 12'000 : c.duration);
    std::vector<std::string> warned = warnings(kTarget);
    ASSERT_EQ(warned.size() - before, c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(warned.back(),
                "topics cover only 10% of the video; building them from the chapters or even "
                "slices instead");
    }
  }
}

TEST_F(TopicsStageTest, NothingLeftBecomesOneWholeVideoTopic) {
  // Low coverage with three chapters that all lie past the end: no chapter
  // topic survives, so the whole video is one topic.
  const std::vector<media::Chapter> late = {
      {200'000, 240'000, "A"}, {240'000, 280'000, "B"}, {280'000, 320'000, "C"}};
  // The chapters are counted before they are cut to the duration, so three late ones still win
  // over even slices and then leave nothing. The whole-video topic takes the video's title, or a
  // fixed one when that is blank.
  for (auto [title, stored_title] : std::to_array<std::pair<std::string, std::string>>(
           {{"My talk", "My talk"}, {" \t", "Full video"}})) {
    SCOPED_TRACE(title);
    write_transcript(plan_test::talk(120'000));
    write_source(title, 120'000, late);
    server_.script("topics", {ScriptStep::reply(topics_reply({{"Short", "s", 0, 12'000}}))});
    ASSERT_TRUE(run_stage().has_value());
    EXPECT_EQ(stored(), (std::vector<Topic>{{stored_title, "", 0, 120'000}}));
    EXPECT_EQ(stage_progress(records::Stage::topics).back().second, "1 topics");
  }
}

TEST_F(TopicsStageTest, TheDurationComesFromTheTranscriptWithoutAUsableSource) {
  // A stored duration of 0 counts as unknown, just like a missing source file. The end of the last
  // segment, 95'000, is used instead.
  for (bool with_source : {true, false}) {
    SCOPED_TRACE(with_source);
    std::filesystem::remove(job_dir() / "source.json");
    if (with_source) write_source("A talk", 0);
    write_transcript(plan_test::talk(95'000));
    ASSERT_TRUE(run_stage().has_value());
    EXPECT_NE(server_.requests("topics").back().prompt().find("from 0 ms to 95000 ms"),
              std::string::npos);
  }
  // Only times before the start: refused before anything is asked.
  std::size_t before = server_.requests().size();
  write_transcript({{.start_ms = -9'000, .end_ms = -1, .text = "Hello there", .words = {}}});
  // The successful runs above left a topics file; it has to go for the final check to mean
  // anything.
  std::filesystem::remove(job_dir() / "topics.json");
  EXPECT_EQ(run_stage(), std::unexpected(StageError::permanent(
                             "the transcript's times are not valid: every segment ends before "
                             "the start of the video")));
  EXPECT_EQ(server_.requests().size(), before);
  EXPECT_FALSE(has_file("topics.json"));
}

TEST_F(TopicsStageTest, SpeechIsNeededAndFastJobsStoreAnEmptyList) {
  const StageError no_speech = StageError::permanent(
      "No speech was found in this video, so there is nothing to write an article from.");
  // The speech check comes before the shortcut for fast jobs, so both depths are refused. The loop
  // ends on fast, and the rest of the test relies on that setting.
  for (records::Depth depth : {records::Depth::thorough, records::Depth::fast}) {
    job_.options.depth = depth;
    write_transcript({{.start_ms = 0, .end_ms = 5'000, .text = " \u00a0", .words = {}}});
    EXPECT_EQ(run_stage(), std::unexpected(no_speech));
    write_transcript({});
    EXPECT_EQ(run_stage(), std::unexpected(no_speech));
  }
  EXPECT_FALSE(has_file("topics.json"));

  write_transcript(plan_test::talk(60'000));
  ASSERT_TRUE(run_stage().has_value());
  // A fast job still writes its file, as an empty list, without asking the model or reporting
  // progress.
  EXPECT_EQ(file("topics.json"), "[]");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(sink_->progress_events().empty());
  EXPECT_EQ(sink_->other_events(), 0u);

  // The transcript is read before the shortcut too, so a fast job without one also fails for good.
  std::filesystem::remove(job_dir() / "transcript.json");
  auto missing = run_stage();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), StageError::Kind::permanent);
  EXPECT_NE(missing.error().text().find("transcript.json"), std::string::npos);
}

TEST_F(TopicsStageTest, StopsAndProviderFailuresEndTheStageWithoutAFile) {
  write_transcript(plan_test::talk(720'001));
  write_source("A talk", 720'001);

  // A pause seen before the second window.
  sink_->on_progress = [this](const jobs::JobProgress& e) {
    // The pause is requested while the first window's progress is being reported, and the stage
    // notices it before sending the second request.
    if (e.message == "Reading the transcript: 1 of 2 parts done") control_->request_pause();
  };
  EXPECT_EQ(run_stage(), std::unexpected(StageError::interrupted()));
  EXPECT_EQ(server_.requests("topics").size(), 1u);
  // Both resets are needed: the callback would pause the next runs at the same message, and the
  // control object is shared by all runs, so its request would persist.
  sink_->on_progress = nullptr;
  control_->clear();

  // A stop while the model is still answering ends the call.
  EXPECT_EQ(run_paused_mid_call(segment_topics, records::Stage::topics, "topics"),
            std::unexpected(StageError::interrupted()));

  server_.script("topics",
                 {ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error")});
  EXPECT_EQ(run_stage(),
            std::unexpected(StageError::permanent(std::string(plan_test::kRejectedKey))));

  // A rate limit is tried again within the same run, so the failure is queued three times; an
  // attempt beyond those would get the echo and succeed. The error stays retryable, unlike the
  // rejected key.
  server_.script("topics", {ScriptStep::failure(429, "Slow down.", "rate_limit_error"),
                            ScriptStep::failure(429, "Slow down.", "rate_limit_error"),
                            ScriptStep::failure(429, "Slow down.", "rate_limit_error")});
  auto limited = run_stage();
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind(), StageError::Kind::retryable);
  // Covers all the runs above, since nothing in this test removes the file.
  EXPECT_FALSE(has_file("topics.json"));
}

}  // namespace topics_test
}  // namespace quillory::pipeline
