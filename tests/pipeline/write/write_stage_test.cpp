// The thorough write stage on fixture job folders: sections taken over
// from an earlier run, a stop at a section boundary, stale files of another
// outline, inputs that are missing, the progress that only goes forward;
// with a completer that answers by name, and end to end through the real
// router and the scripted server, again on the same folder and after a
// provider failure.
#include "pipeline/write/write_stage.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "media/frames_file.hpp"
#include "media/source_info.hpp"
#include "media/transcript_file.hpp"
#include "pipeline/runner.hpp"
#include "pipeline/write/stage_progress.hpp"
#include "pipeline/write/write_fixture.hpp"
#include "support/article_check.hpp"
#include "support/eventually.hpp"
#include "text/section_context.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {
namespace write_stage_test {

namespace fs = std::filesystem;
using jobs::StageError;
using write_test::figure_ids;
using write_test::kSentences;
using write_test::prompt_of;
using write_test::section_reply;

// Section i covers [i * 60'000, (i + 1) * 60'000), so s2 runs from 60'000 to 120'000. The
// stale-range edit and the "1:00 to 2:00" warning text below both depend on this length.
constexpr int64_t kSectionMs = 60'000;
// The framing reply that fresh_completer() leaves standing. Its empty metaDescription is
// deliberate input: the fallback test expects the warning about a missing search description in
// both of its runs.
constexpr std::string_view kFraming =
    R"({"title":"Editing","summary":"A summary.","intro":"An intro.","conclusion":"The end.",)"
    R"("metaTitle":"A plain guide to editing projects in the desktop app",)"
    R"("metaDescription":"","slug":"","keywords":[],"faq":[]})";

class WriteArticleTest : public write_test::WriteStageTest {
 protected:
  // These cases are about the writing loop; the later passes have their own.
  WriteArticleTest() {
    job_.options.skip_review = true;
    fresh_completer();
  }

  // A completer with no requests yet, which writes every section alike.
  void fresh_completer() {
    // Assigning a new value also drops replies scripted earlier and the on_request hook, so a test
    // that needs either must set it after this call.
    completer_ = {};
    // A standing reply answers whatever the scripted ones do not: where a test scripts three
    // section replies for two sections, the third section still gets this one.
    completer_.standing.emplace("section", reply_text(section_reply("Written")));
    completer_.standing.emplace("framing", reply_text(std::string(kFraming)));
  }

  // `n` sections of a minute, each with a frame showing two words and
  // three spoken sentences; no verdicts to list.
  void write_job(std::size_t n) {
    // Section i gets id s(i+1) and frame f(i+1), stamped at the middle of its minute. For i = 1
    // that is s2 with f2 at 90'000. The outline, frames, transcript and source are all laid out on
    // the same time line, so a test that changes one of them does it after this call.
    writing::Outline outline{.title = "Editing", .summary = "", .sections = {}};
    std::vector<media::FrameRecord> frames;
    std::vector<media::Segment> segments;
    for (std::size_t i = 0; i < n; ++i) {
      const auto start = static_cast<int64_t>(i) * kSectionMs;
      const std::string id = fmt::format("s{}", i + 1);
      const std::string frame = fmt::format("f{}", i + 1);
      outline.sections.push_back(
          {id, fmt::format("Heading {}", i + 1), {"A point"}, start, start + kSectionMs, {frame}});
      frames.push_back({.id = frame,
                        .timestamp_ms = start + 30'000,
                        .caption = "A screen.",
                        .visible_text = fmt::format("Label{} Button", i + 1)});
      for (int k = 0; k < 3; ++k) {
        // Three segments of 20 seconds fill the minute without a gap: for i = 1 and k = 2 the
        // segment runs from 100'000 to 120'000. The sentence index is shifted by i and wraps
        // around, so the list may be shorter than the number of sections.
        segments.push_back({start + k * 20'000,
                            start + (k + 1) * 20'000,
                            kSentences[(i + static_cast<std::size_t>(k)) % kSentences.size()],
                            {}});
      }
    }
    // The ASSERT macros return from the function they stand in without a value, so this helper has
    // to return void.
    ASSERT_TRUE(writing::save_outline(job_dir(), outline));
    ASSERT_TRUE(media::save_frames(job_dir(), frames));
    write_transcript(std::move(segments));
    write_source("Quillory Tour", static_cast<int64_t>(n) * kSectionMs);
    // A stored list, even an empty one, differs from a missing file: the end-to-end tests delete
    // this file so that the stage has to look for verdicts itself.
    ASSERT_TRUE(writing::save_verdicts(job_dir(), writing::VerdictFile::verdicts, {}));
  }

  std::expected<void, StageError> run_stage() {
    // The third argument puts completer_ in the place of the real router. Tests that call
    // write_article() with two arguments reach the scripted server instead, and their requests are
    // counted in server_, not in completer_.
    return write_article(services_, context(), completer_);
  }

  // The headings of the write_section requests sent so far.
  std::vector<std::string> drafted_headings() const {
    std::vector<std::string> out;
    for (const ai::ChatRequest* r : completer_.of("section")) {
      const std::string prompt = prompt_of(*r);
      const std::string label = "Section heading: ";
      // The heading starts right after the label and ends at the first carriage return or line
      // feed, whichever comes first, so both kinds of line ending give the same text. The label
      // must be in every section prompt.
      const std::size_t at = prompt.find(label) + label.size();
      out.push_back(prompt.substr(at, prompt.find_first_of("\r\n", at) - at));
    }
    return out;
  }

  std::vector<double> fractions() const {
    std::vector<double> out;
    // Keeps the order of the reports and drops their messages; the list covers all runs of the
    // test, not just the last one.
    for (const auto& [fraction, message] : events_->stage_progress()) out.push_back(fraction);
    return out;
  }
};

// The first run writes everything, the second has to live off its files. The event recorder is not
// reset in between, so its counts after the second run still include those of the first.
TEST_F(WriteArticleTest, StoredSectionsAreTakenOver) {
  write_job(3);
  ASSERT_TRUE(run_stage().has_value());
  ASSERT_EQ(events_->sections().size(), 3u);
  std::vector<std::string> first_run;
  for (int i = 1; i <= 3; ++i) first_run.push_back(part_text(fmt::format("s{}.json", i)));

  // A second run finds every file: no writing request, no event, one
  // report of what is done, no message until the article's last report.
  fresh_completer();
  ASSERT_TRUE(run_stage().has_value());
  EXPECT_TRUE(completer_.of("section").empty());
  EXPECT_TRUE(completer_.of("transcript_fix").empty());
  EXPECT_EQ(events_->sections().size(), 3u);
  const auto progress = events_->stage_progress();
  // Both runs together: 0 to 2 are the first run's sections and 3 its closing report; 4 is the
  // second run's single report on the stored sections and 5 its closing one.
  ASSERT_EQ(progress.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The divisor is the number of sections plus one, which leaves a share for the work after
    // them: 1/4, 2/4 and 3/4 for three sections.
    EXPECT_NEAR(progress[i].first, static_cast<double>(i + 1) / 4, 1e-9);
    EXPECT_EQ(progress[i].second, fmt::format("Writing sections: {} of 3 done", i + 1));
  }
  EXPECT_NEAR(progress[4].first, 0.75, 1e-9);
  EXPECT_EQ(progress[4].second, std::nullopt);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(part_text(fmt::format("s{}.json", i)), first_run[i - 1]);
}

// Only s2.json changes from case to case, while s1 and s3 stay valid. A single drafted heading
// therefore means that s2 was refused, and none means that it was taken over.
TEST_F(WriteArticleTest, WhichStoredFilesCount) {
  write_job(3);
  ASSERT_TRUE(run_stage().has_value());
  const std::string stored = part_text("s2.json");
  std::string stale = stored;
  // The 17 characters are the key, the colon, one space and 60000, as the pretty style prints
  // them. The result is still a well-formed section, but its start no longer matches the outline's
  // 60'000.
  stale.replace(stale.find("\"start_ms\": 60000"), 17, "\"start_ms\": 50000");
  writing::ArticleSection section = writing::parse_article_section(stored).value();
  // The section keeps its valid contents and its range, so this warning is the one thing by which
  // the stage can tell it from a written section. The wording is therefore part of what is tested.
  section.warnings.push_back(
      "This section could not be written automatically (no answer). The key points are shown "
      "instead \u2014 rewrite it in the editor.");
  const std::string fallback = util::json::to_json(section, util::JsonStyle::pretty);
  struct Case {
    std::string name;
    std::string bytes;
    bool drafted;
  };
  const Case cases[] = {
      {"followed by a line break", stored + "\n", false},
      {"followed by other text", stored + "\nx", true},
      {"not JSON", "{", true},
      {"another outline's range", stale, true},
      // An older run stored the key points of a section it could not write.
      {"a fallback", fallback, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quillory::testing::write_file(parts() / "s2.json", c.bytes);
    // Put back for every case, because a case that drafts s2 again deletes it.
    quillory::testing::write_file(parts() / "s2.reviewed.json", stored);
    fresh_completer();
    // Events add up over the runs, so each case compares with the count just before its own run.
    const std::size_t announced = events_->sections().size();
    ASSERT_TRUE(run_stage().has_value());
    EXPECT_EQ(drafted_headings().size(), c.drafted ? 1u : 0u);
    EXPECT_EQ(events_->sections().size(), announced + (c.drafted ? 1 : 0));
    if (c.drafted) {
      // Event indexes count from zero: s2 is index 1.
      EXPECT_EQ(events_->sections().back().event.index, 1u);
      EXPECT_EQ(part_text("s2.json"), stored);  // replaced by the same draft
    }
    // A new draft takes the later passes' files with it.
    EXPECT_EQ(fs::exists(parts() / "s2.reviewed.json"), !c.drafted);
  }
}

// One section out of three fails. The stage still succeeds with an article, names the gap in its
// report, and leaves the section's file out so that the next run picks it up.
TEST_F(WriteArticleTest, AFallbackIsNamedAndWrittenAgainOnTheNextRun) {
  // kFraming leaves the search description empty, which the job names too.
  const std::string kNoSearchDescription =
      "The article has no search description; write one before publishing.";
  write_job(3);
  const std::string cut = R"({"heading":"Cut","blocks":[{"kind":"para)";
  // Replies are used in the order of the requests: s1 gets the whole one, s2 a cut one for its
  // first attempt and another for its second, and s3 falls through to the standing reply. A single
  // cut reply would not be enough, since the second attempt would succeed.
  completer_.script("section", section_reply("Written"));
  completer_.script("section", cut, "length");
  completer_.script("section", cut, "length");
  ASSERT_TRUE(run_stage().has_value());
  const auto article = [this] {
    return writing::parse_article(quillory::testing::read_file(job_dir() / writing::kArticleFile))
        .value();
  };
  const writing::Article first = article();
  EXPECT_EQ(first.generation->fallback_sections, std::vector<std::string>{"s2"});
  // The order counts in this comparison: the section's warning comes before the article's. The
  // times are the range of s2, 60'000 to 120'000 ms, shown as minutes and seconds.
  EXPECT_EQ(first.generation->warnings,
            (std::vector<std::string>{
                "The part of the video from 1:00 to 2:00 (\u201cHeading 2\u201d) could not be "
                "written: the AI model's answers were cut off at its output limit. Its key points "
                "stand in its place; rewrite it in the editor, or run the job again.",
                kNoSearchDescription}));
  // The key points stand in the article, but not in the finished parts.
  EXPECT_NE(writing::article_to_json(first).find("A point"), std::string::npos);
  EXPECT_TRUE(fs::exists(parts() / "s1.json"));
  // The missing file is what makes the next run write s2 again; s1 and s3 are taken from theirs.
  EXPECT_FALSE(fs::exists(parts() / "s2.json"));

  // With a healthy model the next run writes that section, and only that.
  fresh_completer();
  ASSERT_TRUE(run_stage().has_value());
  EXPECT_EQ(drafted_headings(), std::vector<std::string>{"Heading 2"});
  const writing::Article second = article();
  EXPECT_TRUE(second.generation->fallback_sections.empty());
  EXPECT_EQ(second.generation->warnings, std::vector<std::string>{kNoSearchDescription});
  EXPECT_TRUE(fs::exists(parts() / "s2.json"));
}

// The cancel arrives while the third section is being written. That section is still finished,
// stored and announced, and the stop takes effect before the fourth is asked for, so no paid
// answer is lost.
TEST_F(WriteArticleTest, StopEndsAtTheNextSectionAndTheNextRunGoesOn) {
  write_job(8);
  // The request is already recorded when the hook runs, so a size of 3 means that the third
  // section call is the one in progress.
  completer_.on_request = [this](std::string_view name) {
    if (name == "section" && completer_.of("section").size() == 3) control_->request_cancel();
  };
  auto stopped = run_stage();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), StageError::interrupted());
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(fs::exists(parts() / fmt::format("s{}.json", i)));
  EXPECT_FALSE(fs::exists(parts() / "s4.json"));
  EXPECT_EQ(events_->sections().size(), 3u);
  EXPECT_EQ(drafted_headings(), (std::vector<std::string>{"Heading 1", "Heading 2", "Heading 3"}));

  control_->clear();
  // This also removes the hook, which would otherwise cancel the second run at its own third
  // section request.
  fresh_completer();
  ASSERT_TRUE(run_stage().has_value());
  EXPECT_EQ(drafted_headings(), (std::vector<std::string>{"Heading 4", "Heading 5", "Heading 6",
                                                          "Heading 7", "Heading 8"}));
  // One transcript correction for each of the five sections written in this run; the three stored
  // ones need none.
  EXPECT_EQ(completer_.of("transcript_fix").size(), 5u);
  const std::vector<double> reported = fractions();
  ASSERT_GE(reported.size(), 2u);
  // The last report before the closing one counts stored and new sections alike: 8 of 8 done, over
  // 8 + 1 shares. The size check above keeps the unsigned subtraction from wrapping.
  EXPECT_NEAR(reported[reported.size() - 2], 8.0 / 9, 1e-9);
  EXPECT_EQ(reported.back(), 1.0);
}

// Every section is asked at once; a pause ends every call in flight (their
// replies would never come) and the stage, as the worker runs it, at once
// as interrupted, with nothing stored.
TEST_F(WriteArticleTest, APauseEndsEverySectionCallInFlight) {
  write_job(4);
  ai::AiSettings settings = peers::scripted_provider_settings(server_.base_url());
  // More parallel calls than the four sections, so that the limit does not hold any of them back
  // and all four can be waiting at the server together.
  settings.providers.front().parallel_calls = 8;
  settings_->text = ai::serialize_ai_settings(settings);
  const peers::ScriptStep never = peers::ScriptStep::stall();
  server_.script("section", {never, never, never, never});
  // The flag is polled while the stage thread runs, so it is atomic. The plain result beside it is
  // read only after join(), which orders the thread's write before the read.
  std::atomic<bool> ended{false};
  std::expected<void, StageError> result;
  PipelineRunner runner(services_);
  // Declared after everything the lambda refers to: locals are destroyed in reverse order, so the
  // thread is joined before result, ended and runner go away.
  std::jthread stage([&] {
    result = runner.run_stage(context());
    ended = true;
  });
  // The pause must not come before all four calls have reached the server, or the test would only
  // show that sections not yet started are skipped.
  ASSERT_TRUE(
      quillory::testing::eventually([&] { return server_.requests("section").size() == 4; }));
  control_->request_pause();
  EXPECT_TRUE(
      quillory::testing::eventually([&] { return ended.load(); }, std::chrono::seconds(10)));
  stage.join();
  EXPECT_EQ(result, std::unexpected(StageError::interrupted()));
  EXPECT_TRUE(events_->sections().empty());
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(fs::exists(parts() / fmt::format("s{}.json", i)));

  control_->clear();
  // The four stalled steps are used up, so the server now answers normally. Exactly four events
  // also shows that the paused run announced nothing late.
  ASSERT_TRUE(write_article(services_, context()).has_value());
  EXPECT_EQ(events_->sections().size(), 4u);
}

// Frames and source details may be absent: the stage still succeeds, the prompts leave out the
// frame parts, and the title line stays with nothing after it.
TEST_F(WriteArticleTest, MissingOptionalInputs) {
  write_job(2);
  fs::remove(job_dir() / "frames.json");
  fs::remove(job_dir() / "source.json");
  ASSERT_TRUE(run_stage().has_value());
  EXPECT_TRUE(completer_.of("transcript_fix").empty());
  const auto sent = completer_.of("section");
  ASSERT_EQ(sent.size(), 2u);
  for (const ai::ChatRequest* request : sent) {
    const std::string prompt = prompt_of(*request);
    EXPECT_EQ(figure_ids(*request->schema->schema), std::vector<std::string>{});
    EXPECT_EQ(prompt.find("Frames of this section"), std::string::npos);
    EXPECT_EQ(prompt.find("On-screen text"), std::string::npos);
    const std::size_t title = prompt.find("Video title:");
    ASSERT_NE(title, std::string::npos);
    // The line must end directly after the label and its space, which is how an empty title looks
    // in the prompt.
    EXPECT_EQ(prompt.find_first_of("\r\n", title), title + std::string("Video title: ").size());
  }
}

// For a podcast, frames are withheld although write_job() stored them. The test calls the inner
// steps itself, since the contexts in WrittenSections cannot be seen from the article.
TEST_F(WriteArticleTest, TalkFormatsOfferNoFramesToStoredSectionsEither) {
  write_job(2);
  job_.options.content_type = records::ContentType::podcast;
  auto inputs = read_write_inputs(job_dir(), job_.options.content_type);
  ASSERT_TRUE(inputs.has_value());
  auto values = build_run_values(services_, completer_, context(), *inputs);
  ASSERT_TRUE(values.has_value());
  const writing::OutlineSection& first = inputs->outline.sections[0];
  // Stored by hand with the range of s1 in the outline, so that it counts as finished. Its heading
  // differs from the outline's "Heading 1", which later proves that the section came from the
  // file.
  ASSERT_TRUE(write_part(values->parts_folder, first, PartPass::drafted,
                         {.id = "s1", .heading = "Stored", .start_ms = 0, .end_ms = kSectionMs})
                  .has_value());

  jobs::StageContext& stage = context();
  StageProgress progress(stage);
  WrittenSections written;
  ASSERT_TRUE(write_sections({completer_, stage, progress, *inputs, *values}, written).has_value());
  ASSERT_EQ(written.contexts.size(), 2u);
  EXPECT_EQ(written.sections[0].heading, "Stored");
  // A section taken over gets the same context as one that is drafted, because the context is
  // built from the outline and the inputs and not from a request.
  EXPECT_EQ(written.contexts[0],
            text::section_context(first, inputs->frames, inputs->segments, 4500, 500));
  for (const auto& c : written.contexts) EXPECT_TRUE(c.frame_ids.empty());
  const auto sent = completer_.of("section");
  // Only s2 was asked for, and its schema offers no figure to choose.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(figure_ids(*sent[0]->schema->schema), std::vector<std::string>{});
}

TEST_F(WriteArticleTest, AnEscapingIdWritesNothing) {
  write_job(2);
  std::string outline = quillory::testing::read_file(job_dir() / "outline.json");
  // The quotes are part of the match, so the four characters replaced are the whole id value. As a
  // file name, "../x" would lead out of the parts folder.
  outline.replace(outline.find("\"s2\""), 4, "\"../x\"");
  quillory::testing::write_file(job_dir() / "outline.json", outline);
  auto result = run_stage();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), StageError::Kind::permanent);
  // Not even s1, whose id is valid, leaves a file or a request: the ids are refused before any
  // section is begun.
  EXPECT_FALSE(fs::exists(parts()));
  EXPECT_TRUE(completer_.requests.empty());
}

TEST_F(WriteArticleTest, ProgressNeverGoesBack) {
  StageProgress progress(context());
  progress.report(10.0 / 11, "section 10/10");
  progress.report(0.887, "reviewing section 1/10");
  progress.report(0.95, "auditing section 1/10");
  const auto reported = events_->stage_progress();
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_NEAR(reported[0].first, 10.0 / 11, 1e-9);
  EXPECT_NEAR(reported[1].first, 10.0 / 11, 1e-9);
  EXPECT_EQ(reported[1].second, "reviewing section 1/10");
  EXPECT_NEAR(reported[2].first, 0.95, 1e-9);
}

// The verdicts are in the video's words: a translated article is left as
// its writer wrote it instead of gaining them in the other language.
TEST_F(WriteArticleTest, ATranslatingJobAppendsNoVerdictStatement) {
  write_job(2);
  const std::string statement = "Every export of a large file fails.";
  // At 30'000 ms the verdict lies inside s1, so its time alone is no reason to leave it out of the
  // article.
  ASSERT_TRUE(writing::save_verdicts(job_dir(), writing::VerdictFile::verdicts,
                                     {{"negative", statement, "said", 30'000}}));
  job_.options.output_language = "de";
  ASSERT_TRUE(run_stage().has_value());
  const std::string article = quillory::testing::read_file(job_dir() / writing::kArticleFile);
  EXPECT_EQ(article.find(statement), std::string::npos) << article;
}

TEST_F(WriteArticleTest, FourSectionsEndToEnd) {
  const std::vector<media::Segment> said = plan_test::talk(4 * kSectionMs, 3'000);
  // Guards the fixture itself: the end-to-end checks need a talk of more than 600 words, and this
  // fails here if the generated one becomes shorter.
  ASSERT_GT(util::count_words(said), 600u);
  write_job(4);
  // Has to follow write_job(), whose own short transcript it replaces.
  write_transcript(said);
  fs::remove(job_dir() / "verdicts.json");

  ASSERT_TRUE(write_article(services_, context()).has_value());
  EXPECT_TRUE(fs::exists(job_dir() / "verdicts.json"));
  EXPECT_FALSE(server_.requests("verdicts").empty());
  EXPECT_EQ(server_.requests("section").size(), 4u);
  const auto announced = events_->sections();
  ASSERT_EQ(announced.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string file = fmt::format("s{}.json", i + 1);
    EXPECT_EQ(announced[i].event.index, i);
    EXPECT_EQ(announced[i].event.total, 4u);
    // The event keeps the files that existed when it was sent. The section's own file must be
    // among them, so whoever reacts to the event can read it at once.
    EXPECT_TRUE(announced[i].files_then.contains(file));
    auto stored = writing::parse_article_section(part_text(file));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->heading, announced[i].event.heading);
  }
  const std::vector<double> reported = fractions();
  ASSERT_GE(reported.size(), 2u);
  EXPECT_NEAR(reported[reported.size() - 2], 4.0 / 5, 1e-9);
  EXPECT_EQ(reported.back(), 1.0);
  EXPECT_EQ(quillory::testing::job_article_faults(job_dir()), std::vector<std::string>{});
}

// Turns the later passes back on. A pass may leave no file for a section, so the test counts the
// files that exist and works out from them what a second run has to ask again.
TEST_F(WriteArticleTest, SectionPassesEndToEndAndOnResume) {
  write_job(4);
  write_transcript(plan_test::talk(4 * kSectionMs, 3'000));
  job_.options.skip_review = false;
  ASSERT_TRUE(write_article(services_, context()).has_value());
  // Drafts and the passes over them share the request name "section", so this count covers both.
  const std::size_t first = server_.requests("section").size();
  std::size_t pass_files = 0;
  for (int i = 1; i <= 4; ++i) {
    for (std::string_view pass : {"reviewed", "audited", "cohered"}) {
      const std::string file = fmt::format("s{}.{}.json", i, pass);
      if (!fs::exists(parts() / file)) continue;
      ++pass_files;
      EXPECT_TRUE(writing::parse_article_section(part_text(file)).has_value()) << file;
    }
    // The echoed rewrite keeps every word: the review takes it.
    EXPECT_TRUE(fs::exists(parts() / fmt::format("s{}.reviewed.json", i))) << i;
  }
  const auto reports = events_->stage_progress();
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[reports.size() - 2].second, "Editing sections: 4 of 4 done");
  EXPECT_EQ(quillory::testing::job_article_faults(job_dir()), std::vector<std::string>{});

  // Every stored result saves its request; nothing is drafted again.
  const std::size_t fixes = server_.requests("transcript_fix").size();
  ASSERT_TRUE(write_article(services_, context()).has_value());
  EXPECT_EQ(server_.requests("transcript_fix").size(), fixes);
  // The second run saves the 4 drafts and one request for each pass file, and repeats the passes
  // that stored nothing. Had the first run sent 12 with 5 pass files, the second would send 12 - 4
  // - 5 = 3.
  EXPECT_EQ(server_.requests("section").size() - first, first - 4 - pass_files);
}

TEST_F(WriteArticleTest, AnswersCutOffEverywhereSayWhatToDoAndARetryWrites) {
  write_job(4);
  write_transcript(plan_test::talk(4 * kSectionMs, 3'000));
  const peers::ScriptStep cut =
      peers::ScriptStep::reply(R"({"heading":"Cut","blocks":[{"kind":"para)", "length");
  // Two attempts for each of the four sections. With eight cut replies no section succeeds, and
  // the ninth request gets a normal answer.
  server_.script("section", std::vector<peers::ScriptStep>(8, cut));
  auto failed = write_article(services_, context());
  ASSERT_FALSE(failed.has_value());
  // With every section lost the stage fails instead of giving out an article made of key points
  // alone, unlike the case above where one of three was missing. The error is permanent because
  // the advice asks for a change of settings.
  EXPECT_EQ(failed.error(),
            StageError::permanent(
                "The article could not be written: the AI model's answers were cut off at its "
                "output limit. Choose a model with a larger output limit under AI Models, or a "
                "shorter article length."));
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(fs::exists(parts() / fmt::format("s{}.json", i)));

  // Once the model answers in full, the retry writes the whole article.
  ASSERT_TRUE(write_article(services_, context()).has_value());
  auto article =
      writing::parse_article(quillory::testing::read_file(job_dir() / writing::kArticleFile));
  ASSERT_TRUE(article.has_value());
  EXPECT_TRUE(article->generation->fallback_sections.empty());
  EXPECT_EQ(server_.requests("section").size(), 8u + 4u);
  EXPECT_EQ(quillory::testing::job_article_faults(job_dir()), std::vector<std::string>{});
}

TEST_F(WriteArticleTest, TheWholeStageEndToEndAgainAndAfterAFailure) {
  write_job(4);
  write_transcript(plan_test::talk(4 * kSectionMs, 3'000));
  fs::remove(job_dir() / "verdicts.json");
  job_.options.skip_review = false;
  job_.options.content_type = records::ContentType::review;
  // Only pros and cons have entries. The other lists use array() because empty braces would not
  // make an empty JSON array.
  const nlohmann::json lists = {
      {"pros", {"Exports run in the background."}}, {"cons", {"Large files take a while."}},
      {"bestFor", nlohmann::json::array()},         {"notFor", nlohmann::json::array()},
      {"objectives", nlohmann::json::array()},      {"recap", nlohmann::json::array()},
      {"takeaways", nlohmann::json::array()},       {"mentions", nlohmann::json::array()},
      {"requirements", nlohmann::json::array()},    {"troubleshooting", nlohmann::json::array()},
      {"guest", nlohmann::json::array()},           {"whatsNew", nlohmann::json::array()}};
  // The lists for two runs, then a failure past the client's four attempts,
  // then the lists again.
  const peers::ScriptStep given = peers::ScriptStep::reply(lists.dump());
  const peers::ScriptStep boom = peers::ScriptStep::failure(500, "boom", "server_error");
  server_.script("extras", {given, given, boom, boom, boom, boom, given});
  ASSERT_TRUE(write_article(services_, context()).has_value());

  auto first = writing::parse_article(quillory::testing::read_file(job_dir() / "article.json"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(quillory::testing::job_article_faults(job_dir()), std::vector<std::string>{});
  std::vector<std::string> body;
  for (const auto& s : first->sections) {
    // Sections built from the extras have ids that begin with "x-"; what remains must be the
    // outline's sections in their order.
    if (!s.id.starts_with("x-")) body.push_back(s.id);
  }
  EXPECT_EQ(body, (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
  // The pros and cons must have added at least one section of their own.
  EXPECT_NE(first->sections.size(), body.size());
  const writing::Generation& report = *first->generation;
  for (std::string_view pass : {"reviewed", "audited"}) {
    std::vector<std::string> stored;
    for (const std::string& id : body) {
      if (fs::exists(parts() / fmt::format("{}.{}.json", id, pass))) stored.push_back(id);
    }
    // The report has to agree with the pass files on disk, in section order, whichever sections a
    // pass accepted.
    EXPECT_EQ(pass == "reviewed" ? report.reviewed_sections : report.audited_sections, stored);
  }
  auto verdicts = writing::load_verdicts(job_dir(), writing::VerdictFile::verdicts);
  ASSERT_TRUE(verdicts.has_value());
  EXPECT_EQ(report.verdicts_found, verdicts->size());

  // Step order: the sections, then extras, framing and the rest, proofreading last.
  std::vector<std::string> names;
  // Taken before the later runs, because the server's list keeps growing and would mix their
  // requests into the order checked here.
  for (const auto& r : server_.requests()) names.push_back(r.name);
  const auto first_of = [&](std::string_view n) {
    return std::ranges::find(names, n) - names.begin();
  };
  // Turns a reverse position into a forward index: in {a, b, a, c} the last a gives 3 - 1 = 2. A
  // name that never occurs gives -1 here, but the list's size in first_of.
  const auto last_of = [&](std::string_view n) {
    return names.rend() - std::ranges::find(names.rbegin(), names.rend(), n) - 1;
  };
  EXPECT_LT(last_of("transcript_fix"), first_of("extras"));
  EXPECT_LT(last_of("section"), first_of("extras"));
  EXPECT_LT(first_of("extras"), first_of("framing"));
  EXPECT_EQ(names.back(), "proofread");

  // Again: nothing drafted, the finishing repeated, the same article.
  const std::size_t fixes = server_.requests("transcript_fix").size();
  const std::size_t framings = server_.requests("framing").size();
  ASSERT_TRUE(write_article(services_, context()).has_value());
  EXPECT_EQ(server_.requests("transcript_fix").size(), fixes);
  // The framing is not kept between runs: the second run sends as many framing requests as the
  // first, which doubles the total.
  EXPECT_EQ(server_.requests("framing").size(), 2 * framings);
  EXPECT_EQ(
      writing::parse_article(quillory::testing::read_file(job_dir() / "article.json")).value(),
      *first);

  // A provider failure in the extras: retryable, the section files kept.
  fs::remove(job_dir() / "article.json");
  auto failed = write_article(services_, context());
  ASSERT_FALSE(failed.has_value());
  // Retryable, in contrast to the cut-off answers: the same job can go through later without any
  // change, and the kept section files make that cheap, as the unchanged transcript_fix count
  // shows.
  EXPECT_EQ(failed.error().kind(), StageError::Kind::retryable);
  EXPECT_TRUE(fs::exists(parts() / "s4.json"));
  ASSERT_TRUE(write_article(services_, context()).has_value());
  EXPECT_EQ(server_.requests("transcript_fix").size(), fixes);
  EXPECT_EQ(
      writing::parse_article(quillory::testing::read_file(job_dir() / "article.json")).value(),
      *first);
}

}  // namespace write_stage_test
}  // namespace quillory::pipeline
