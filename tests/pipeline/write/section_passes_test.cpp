// The passes over the drafted sections: review and audit with their
// acceptance rules, the coherence edit, settling the sections and the
// verdict counters; on small section fixtures with a completer that answers
// by name, and once end to end through the real router and the scripted
// server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/steps/grounding.hpp"
#include "pipeline/write/coherence.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "pipeline/write/review.hpp"
#include "pipeline/write/settle.hpp"
#include "pipeline/write/stage_progress.hpp"
#include "pipeline/write/write_fixture.hpp"
#include "pipeline/write/write_stage.hpp"
#include "text/article_polish.hpp"
#include "text/blocks.hpp"
#include "text/section_prompt_text.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {
namespace section_passes_test {

using jobs::StageError;
using nlohmann::json;
using write_test::plain_words;
using write_test::prompt_of;

constexpr int64_t kSectionMs = 60'000;
// Holds the phrase "could not be written automatically", by which fallback_section_ids finds
// sections that show key points instead of written text. Rewording it without that phrase would
// turn the fallback rows below into ordinary sections.
constexpr std::string_view kFallbackWarning =
    "This section could not be written automatically (no answer). The key points are shown "
    "instead.";

text::Paragraph paragraph(std::string text) { return {std::move(text)}; }

// Builds section i, counted from 0, with one minute per section and no gaps. Index 1 gives id
// "s2", heading "Part 2 of the tour" and the range 60,000 to 120,000, which decides the verdict
// times used in the tests.
writing::ArticleSection section_of(std::size_t i, std::vector<text::Block> blocks,
                                   std::vector<std::string> warnings = {}) {
  const auto start = static_cast<int64_t>(i) * kSectionMs;
  return {.id = fmt::format("s{}", i + 1),
          .heading = fmt::format("Part {} of the tour", i + 1),
          .start_ms = start,
          .end_ms = start + kSectionMs,
          .blocks = std::move(blocks),
          .warnings = std::move(warnings)};
}

// The JSON text a model would send for a section. The heading differs from the fixture's headings,
// so a test can see whether a pass takes it over, and the quote is null unless one is given.
std::string reply_of(std::vector<std::string> paragraphs, std::string heading = "Rewritten",
                     json quote = nullptr) {
  json blocks = json::array();
  for (std::string& p : paragraphs) blocks.push_back({{"kind", "paragraph"}, {"text", p}});
  return json{{"heading", std::move(heading)}, {"blocks", blocks}, {"quote", std::move(quote)}}
      .dump();
}

// Lets one pass run at a time on sections made by hand. A test fills inputs_, run_ and written_,
// queues the completer's answers by request name, calls a pass, and then looks at written_,
// report_, the stored files, the log and the progress events. These stay in place between calls,
// so passes can follow each other as they do in a run; a test that wants a fresh start has to
// reset them itself.
class SectionPassesTest : public write_test::WriteStageTest {
 protected:
  // Sets the run values directly instead of computing them from a job, so the length rules work
  // with known numbers. The parts folder has to exist before a pass stores a result.
  SectionPassesTest() {
    inputs_.outline.title = "The tour";
    run_.target_words = 1500;
    run_.words_per_section = 300;
    run_.system_prompt = "stage system";
    run_.transcript_budget = 4500;
    run_.parts_folder = parts();
    std::filesystem::create_directories(parts());
  }

  // One outline section per written section, with its context.
  void sections(std::vector<writing::ArticleSection> written) {
    // Replaces whatever an earlier call set up, so a test can start over with new sections.
    // Outline, contexts and written sections must keep the same order and count, because the
    // passes pair them by index.
    inputs_.outline.sections.clear();
    written_ = {};
    for (writing::ArticleSection& s : written) {
      // Copies id, heading and times out of s, so this has to come before s is moved into written_
      // at the end of the loop.
      inputs_.outline.sections.push_back({s.id, s.heading, {"A point"}, s.start_ms, s.end_ms, {}});
      written_.contexts.push_back({.transcript = "[0] Hello there.",
                                   .screen_text = "",
                                   .screen_lines = "",
                                   .frame_ids = {},
                                   .budget = 300});
      written_.sections.push_back(std::move(s));
    }
    // The ranges decide which section owns a verdict, so they are made again once the new outline
    // sections are complete.
    run_.ranges = section_ranges(inputs_.outline.sections);
  }
  void sized(std::vector<int> word_counts) {
    std::vector<writing::ArticleSection> out;
    for (std::size_t i = 0; i < word_counts.size(); ++i) {
      // The index is also passed as the second argument of plain_words, along with the word count.
      out.push_back(section_of(i, {paragraph(plain_words(word_counts[i], static_cast<int>(i)))}));
    }
    sections(std::move(out));
  }

  // Takes the pass as a callable, since the passes differ in their parameters. Each call gets a
  // new StageProgress, while written_, report_ and the completer's queue carry over from the call
  // before.
  template <class Pass>
  std::expected<void, StageError> run_pass(Pass pass) {
    jobs::StageContext& stage = context();
    StageProgress progress(stage);
    return pass({completer_, stage, progress, inputs_, run_}, written_);
  }
  std::expected<void, StageError> review() {
    return run_pass(
        [&](const WriteRun& r, WrittenSections& w) { return review_pass(r, w, report_); });
  }
  std::expected<void, StageError> audit() {
    return run_pass(
        [&](const WriteRun& r, WrittenSections& w) { return audit_pass(r, w, report_); });
  }
  // coherence_pass takes no report, so tests tell its effect from the stored s*.cohered.json
  // files, the sections and the log.
  std::expected<void, StageError> cohere() {
    return run_pass([&](const WriteRun& r, WrittenSections& w) { return coherence_pass(r, w); });
  }
  // Runs the whole sequence, including settling and the verdict counters, where the three helpers
  // above run one pass each.
  std::expected<void, StageError> passes() {
    return run_pass(
        [&](const WriteRun& r, WrittenSections& w) { return section_passes(r, w, report_); });
  }

  bool has_part(std::string_view name) const { return std::filesystem::exists(parts() / name); }
  uint64_t words_of(std::size_t i) const {
    return text::section_word_count(written_.sections[i].blocks);
  }
  // Counts the requests recorded so far under that name, over all passes of the test, unless the
  // test cleared completer_.requests in between.
  std::size_t sent(std::string_view name = "section") const { return completer_.of(name).size(); }

  WriteInputs inputs_;
  RunValues run_;
  WrittenSections written_;
  writing::Generation report_;
};

TEST_F(SectionPassesTest, ReviewTakesARewriteByItsRules) {
  // Uses the production constant, so the rows keep meeting the "not backed" rule if its wording
  // changes.
  const std::string unbacked(kUncheckedSectionWarning);
  struct Case {
    int old_words;
    std::vector<std::string> warnings;
    int new_words;
    bool replaced;
  };
  // A rewrite normally needs 60 percent of the old words: 59 * 10 = 590 is below 100 * 6 = 600 and
  // fails, 60 passes. A section that is a fallback or has the "not backed" warning is let off that
  // share, so 40 words may replace 300, but the floor of 40 words still holds for it.
  const std::vector<Case> cases = {
      {100, {}, 59, false},          // 590 < 600
      {100, {}, 60, true},           // 600 is not below 600
      {100, {unbacked}, 39, false},  // under 40 whatever the findings say
      {100, {std::string(kFallbackWarning)}, 39, false},
      {300, {unbacked}, 40, true},  // the "not backed" finding takes a short one
      {200, {std::string(kFallbackWarning)}, 45, true},  // so does a fallback
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} words to {}", c.old_words, c.new_words));
    // A stored s1.reviewed.json from the row before would be taken instead of a call, leaving this
    // row's scripted answer unused.
    std::filesystem::remove_all(parts());
    std::filesystem::create_directories(parts());
    // Without this, section ids noted in the rows before could still be in the two lists compared
    // below.
    report_ = {};
    sections({section_of(0, {paragraph(plain_words(c.old_words))}, c.warnings)});
    completer_.script("section", reply_of({plain_words(c.new_words, 7)}));
    ASSERT_TRUE(review().has_value());
    EXPECT_EQ(has_part("s1.reviewed.json"), c.replaced);
    EXPECT_EQ(words_of(0), static_cast<uint64_t>(c.replaced ? c.new_words : c.old_words));
    EXPECT_EQ(report_.reviewed_sections,
              c.replaced ? std::vector<std::string>{"s1"} : std::vector<std::string>{});
    EXPECT_EQ(report_.review_kept_original,
              c.replaced ? std::vector<std::string>{} : std::vector<std::string>{"s1"});
    if (c.replaced) {  // the rewrite is no fallback any more
      EXPECT_TRUE(fallback_section_ids(written_.sections).empty());
    }
  }
}

TEST_F(SectionPassesTest, ReviewAskForEverySectionAndTakesStoredResults) {
  sized({100, 100, 100});
  // s1 reviewed by an earlier run; s2's file has text after it.
  writing::ArticleSection stored = section_of(0, {paragraph(plain_words(80, 3))});
  // The stored text has 80 words and the section 100, so the comparison below shows that the
  // stored version really replaced the one in memory.
  ASSERT_TRUE(write_part(parts(), inputs_.outline.sections[0], PartPass::reviewed, stored));
  ASSERT_TRUE(write_part(parts(), inputs_.outline.sections[1], PartPass::reviewed,
                         section_of(1, {paragraph(plain_words(80, 4))})));
  // One character after a valid record is enough for the file not to count, so s2 is asked for
  // again just like s3, which has no file.
  quillory::testing::write_file(parts() / "s2.reviewed.json", part_text("s2.reviewed.json") + "x");
  completer_.standing.emplace("section", reply_of({plain_words(90, 5)}));

  ASSERT_TRUE(review().has_value());
  ASSERT_EQ(sent(), 2u);  // s2 and s3
  EXPECT_EQ(written_.sections[0], stored);
  // s1 counts as reviewed although this run made no call for it.
  EXPECT_EQ(report_.reviewed_sections, (std::vector<std::string>{"s1", "s2", "s3"}));
  // A clean section goes with no findings.
  EXPECT_EQ(prompt_of(*completer_.of("section")[0]).find("Problems a rule check found"),
            std::string::npos);
  const auto progress = events_->stage_progress();
  ASSERT_EQ(progress.size(), 2u);
  // The stored s1 is already among the finished ones when the first event is sent, hence 2 of 3
  // and not 1 of 3. It sends no event of its own.
  EXPECT_EQ(progress[0].second, "Reviewing sections: 2 of 3 done");

  // The audit makes no call for sections without findings, but reports them.
  completer_.requests.clear();
  ASSERT_TRUE(audit().has_value());
  EXPECT_EQ(sent(), 0u);
  // The two review events are still in the sink; the audit adds one per section, which makes five.
  EXPECT_EQ(events_->stage_progress().size(), 5u);
  // A section that needed no audit is not listed as audited; the list is for rewrites that were
  // taken.
  EXPECT_TRUE(report_.audited_sections.empty());
}

TEST_F(SectionPassesTest, UnusableReviewKeepsTheSection) {
  sized({100});
  // The first answer is broken JSON and the second is valid but has no blocks. The pass asks once
  // more after an unusable answer and then gives up on the section, not on the stage, with a
  // single warning for both tries.
  completer_.script("section", "{");
  completer_.script("section", R"({"heading":"x"})");
  ASSERT_TRUE(review().has_value());
  EXPECT_EQ(sent(), 2u);
  const auto logged = warnings(kWriteLogTarget);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("review of section s1 gave no usable answer ("));
  EXPECT_TRUE(logged[0].ends_with("); the first version stays"));
  EXPECT_EQ(report_.review_kept_original, std::vector<std::string>{"s1"});
  EXPECT_FALSE(has_part("s1.reviewed.json"));
}

TEST_F(SectionPassesTest, ReviewErrorsEndThePass) {
  sized({100, 100});
  // A rejected key would fail for the next section too, so unlike an unusable answer it ends the
  // whole pass with a permanent error.
  completer_.queued["section"].push_back(std::unexpected(ai::AiError::auth("401")));
  auto rejected = review();
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error(), StageError::permanent(std::string(write_test::kRejectedKey)));

  // A folder where the file goes: permanent, the section stays, no report.
  std::filesystem::create_directories(parts() / "s1.reviewed.json");
  completer_.standing.emplace("section", reply_of({plain_words(90, 5)}));
  // A new sink, so the check below sees just the events of the blocked run and not those of the
  // call before.
  events_ = std::make_shared<write_test::WriteSink>(parts());
  auto blocked = review();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind(), StageError::Kind::permanent);
  // The rewrite of 90 words was acceptable, yet the section still has its 100: the file is written
  // first and the section in memory changes only if that worked. Memory therefore never runs ahead
  // of what a later run would read.
  EXPECT_EQ(words_of(0), 100u);
  EXPECT_TRUE(events_->stage_progress().empty());

  control_->request_cancel();
  // Cancelling gives interrupted, not permanent, so a stopped job is not taken for a failed one.
  EXPECT_EQ(review().error(), StageError::interrupted());
}

TEST_F(SectionPassesTest, AuditDropsARewriteWithMoreFindings) {
  // s1 states both verdicts but is short: one finding.
  const std::string limit = "Exports stop at four gigabytes.";
  const std::string price = "The pro plan costs twelve dollars a month.";
  // Both times fall into s1, which runs from 0 to 60,000, so a rewrite that drops either fact gets
  // a finding for it.
  run_.verdicts = {{"limitation", limit, "", 10'000}, {"price", price, "", 20'000}};
  // 5 + 8 + 40 words make 53, which is still short for a section. That is the one finding that
  // sends it to the audit.
  sections({section_of(0, {paragraph(limit + " " + price + " " + plain_words(40))})});
  // Long enough now, but both verdicts gone: two findings.
  completer_.script("section", reply_of({plain_words(80, 2)}));
  ASSERT_TRUE(audit().has_value());
  EXPECT_EQ(sent(), 1u);
  EXPECT_FALSE(has_part("s1.audited.json"));
  EXPECT_TRUE(report_.audited_sections.empty());

  // One verdict gone for the short text: as many findings as before.
  completer_.script("section", reply_of({price + " " + plain_words(80, 2)}));
  // Works on the same section as the first audit, since that rewrite was dropped. Now there is one
  // finding before and one after: an equal count is enough, only a higher one refuses the rewrite.
  ASSERT_TRUE(audit().has_value());
  EXPECT_TRUE(has_part("s1.audited.json"));
  EXPECT_EQ(report_.audited_sections, std::vector<std::string>{"s1"});
}

TEST_F(SectionPassesTest, ProgressOfTheThreePasses) {
  // Every section short, so every pass sends each of them.
  sized({50, 50, 50, 50});
  // With 52 words the rewrites are long enough to replace 50 words but still short enough to be a
  // finding, so the audit and the coherence edit send all four sections as well.
  completer_.standing.emplace("section", reply_of({plain_words(52, 9)}));
  ASSERT_TRUE(review().has_value());
  ASSERT_TRUE(audit().has_value());
  ASSERT_TRUE(cohere().has_value());
  // Each pass has a fixed slice that its sections share equally: review from 0.88 to 0.95 in steps
  // of 0.0175, audit to 0.98 in steps of 0.0075, coherence to 1.0 in steps of 0.005. Four sections
  // in three passes give twelve values.
  const std::vector<double> expected = {0.8975, 0.915, 0.9325, 0.95, 0.9575, 0.965,
                                        0.9725, 0.98,  0.985,  0.99, 0.995,  1.0};
  const auto progress = events_->stage_progress();
  // Has to be an ASSERT, because the loop indexes progress by the length of expected.
  ASSERT_EQ(progress.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(progress[k].first, expected[k], 1e-9) << k;
  }
  EXPECT_EQ(progress.back().second, "Editing sections: 4 of 4 done");
  // Index 4 is the first event after the four of the review.
  EXPECT_EQ(progress[4].second, "Auditing sections: 1 of 4 done");
}

TEST_F(SectionPassesTest, CoherenceAsksOnlyWhereItIsNeeded) {
  sized({100, 100, 100});
  // An opening such as "However," leans on text before it, which is what makes a section need the
  // edit. s1 has plain words and is left alone.
  written_.sections[1].blocks = {paragraph("However, " + plain_words(100, 1))};
  ASSERT_TRUE(write_part(parts(), inputs_.outline.sections[2], PartPass::cohered,
                         section_of(2, {paragraph(plain_words(70, 6))})));
  // "These" would make s3 need the edit too, but its stored file of 70 words is taken first, so no
  // call is made for it.
  written_.sections[2].blocks = {paragraph("These " + plain_words(100, 2))};
  // The answer brings another heading on purpose: this edit may change the blocks, while id,
  // heading and times stay as they were.
  completer_.standing.emplace("section", reply_of({plain_words(90, 8)}, "Another heading"));
  written_.sections[1].warnings = {"Check this section: a note"};

  ASSERT_TRUE(cohere().has_value());
  EXPECT_EQ(sent(), 1u);  // s1 is clean, s3 is stored
  EXPECT_EQ(words_of(2), 70u);
  // One event for the edited s2 and one for s1, which needed no call. The stored s3 sends none, as
  // in the review.
  EXPECT_EQ(events_->stage_progress().size(), 2u);
  ASSERT_TRUE(has_part("s2.cohered.json"));
  const writing::ArticleSection& edited = written_.sections[1];
  EXPECT_EQ(edited.heading, "Part 2 of the tour");
  // Notes for the reader of the article survive the edit, unlike in the review, where a rewrite
  // drops the fallback warning.
  EXPECT_EQ(edited.warnings, std::vector<std::string>{"Check this section: a note"});
  EXPECT_EQ(edited.start_ms, kSectionMs);
  EXPECT_EQ(edited.end_ms, 2 * kSectionMs);
  EXPECT_EQ(words_of(1), 90u);
  // The prompt sends the section, not its findings.
  EXPECT_NE(prompt_of(*completer_.of("section")[0]).find("Heading: Part 2 of the tour"),
            std::string::npos);
}

TEST_F(SectionPassesTest, CoherenceEditsThatLoseSubstanceAreDropped) {
  struct Case {
    int old_words;
    int new_words;
    bool taken;
  };
  // Two limits apply: at least 40 words, and at least 45 percent of the old text. 39 of 80 is
  // nearly half but below 40. 45 percent of 88 is 39.6, so 40 words pass; of 89 it is 40.05, so
  // the same 40 words fail.
  for (const Case& c : std::vector<Case>{{80, 39, false}, {88, 40, true}, {89, 40, false}}) {
    SCOPED_TRACE(fmt::format("{} words to {}", c.old_words, c.new_words));
    std::filesystem::remove_all(parts());
    std::filesystem::create_directories(parts());
    // The log grows over the rows, so each row compares with the count from before its own call.
    const std::size_t warned = warnings(kWriteLogTarget).size();
    // "However," is a word itself, so one less is asked of plain_words to reach exactly old_words.
    sections({section_of(0, {paragraph("However, " + plain_words(c.old_words - 1))})});
    completer_.script("section", reply_of({plain_words(c.new_words, 3)}));
    ASSERT_TRUE(cohere().has_value());
    EXPECT_EQ(has_part("s1.cohered.json"), c.taken);
    const auto logged = warnings(kWriteLogTarget);
    if (c.taken) {
      EXPECT_EQ(logged.size(), warned);
    } else {
      ASSERT_EQ(logged.size(), warned + 1);
      EXPECT_EQ(logged.back(), fmt::format("the last edit of section s1 kept only {} of its {} "
                                           "words; it stays as it is",
                                           c.new_words, c.old_words));
    }
  }

  // One unsupported sentence: the edit goes with a warning.
  sections({section_of(0, {paragraph("However, " + plain_words(80))})});
  completer_.script("section", reply_of({plain_words(80, 3)}));
  // The answer to the check of the edit names one sentence as unsupported. For this pass a single
  // one is enough to throw the whole edit away.
  completer_.script("grounding", R"({"unsupported":[2],"repeated":[]})");
  ASSERT_TRUE(cohere().has_value());
  EXPECT_FALSE(has_part("s1.cohered.json"));
  EXPECT_EQ(warnings(kWriteLogTarget).back(),
            "the last edit of section s1 added 1 sentence(s) with something new in it; it stays "
            "as it is");
  const auto checks = completer_.of("grounding");
  ASSERT_FALSE(checks.empty());
  // The check has to see the section from before the edit. Without it, a statement the section
  // already made could pass for something new.
  EXPECT_NE(prompt_of(*checks.back()).find("The section as it stood:\nHeading: Part 1 of the tour"),
            std::string::npos);

  // A verdict the section stated and the edit leaves out: no change.
  const std::string limit = "Exports stop at four gigabytes.";
  // The time 10,000 puts the fact into s1. The edit is long enough, so the lost fact is the only
  // thing that speaks against it.
  run_.verdicts = {{"limitation", limit, "", 10'000}};
  sections({section_of(0, {paragraph("However, " + limit + " " + plain_words(80))})});
  completer_.script("section", reply_of({plain_words(80, 3)}));
  ASSERT_TRUE(cohere().has_value());
  EXPECT_FALSE(has_part("s1.cohered.json"));
  EXPECT_EQ(warnings(kWriteLogTarget).back(),
            "the last edit of section s1 left out 1 of the facts it stated; it stays as it is");
}

TEST_F(SectionPassesTest, CoherenceEditsLoseSentencesWithNumbersTheVideoNeverGives) {
  sections({section_of(0, {paragraph("However, " + plain_words(80))})});
  // The repair turn names 40 and the second answer keeps it.
  const std::string edit = reply_of({plain_words(80, 3) + " Exports run 40 times faster."});
  completer_.script("section", edit);
  completer_.script("section", edit);
  ASSERT_TRUE(cohere().has_value());
  ASSERT_TRUE(has_part("s1.cohered.json"));
  // Only the offending sentence is cut, and the other 80 words are kept as the edit. This is
  // milder than an unsupported sentence found by the check, which drops the edit altogether.
  EXPECT_EQ(written_.sections[0].blocks, (std::vector<text::Block>{paragraph(plain_words(80, 3))}));
  // The removal is noted on the section itself, with the number, so whoever reads the article can
  // look it up.
  EXPECT_EQ(written_.sections[0].warnings,
            std::vector<std::string>{
                "1 sentence(s) were removed because the video never gives these numbers: 40."});
}

TEST_F(SectionPassesTest, CoherenceBringsBackADroppedQuote) {
  // The segment has the quote's exact words and start time, so the quote is backed by the
  // transcript and may be put back.
  inputs_.segments = {{5'000, 9'000, "Exports finish in the background now.", {}}};
  const text::Quote quote{"Exports finish in the background now.", 5'000};
  sections({section_of(
      0, {paragraph("However, " + plain_words(60)), quote, paragraph(plain_words(30, 1))})});
  // Two paragraphs and a null quote: the model left the quote out, which does not refuse the edit.
  completer_.script("section", reply_of({plain_words(50, 3), plain_words(40, 4)}));
  ASSERT_TRUE(cohere().has_value());
  const auto& blocks = written_.sections[0].blocks;
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<text::Paragraph>(blocks[0]));
  // The quote returns between the two paragraphs, where the old section had it, and not at the
  // end.
  EXPECT_EQ(blocks[1], text::Block(quote));
}

// A section reply of these blocks, as the schema has them.
std::string reply_with(json blocks, std::string heading = "Rewritten") {
  return json{{"heading", std::move(heading)}, {"blocks", std::move(blocks)}, {"quote", nullptr}}
      .dump();
}

// A braced list of pairs that each start with a string becomes a JSON object in nlohmann::json, so
// this yields one block with the keys kind and text.
json paragraph_json(std::string text) { return {{"kind", "paragraph"}, {"text", std::move(text)}}; }

TEST_F(SectionPassesTest, RewritesLoseThePromptsLabelsBeforeTheyAreJudged) {
  // A model copies the labels of the section as the prompt shows it; each
  // pass would otherwise add a layer ("Paragraph: Paragraph: …").
  sections({section_of(0, {paragraph("However, " + plain_words(99))})});
  const std::string words = plain_words(90, 4);
  completer_.script(
      "section",
      reply_with({paragraph_json("Paragraph: However, " + words),
                  {{"kind", "list"}, {"items", {"List: Sub-heading: Fast export", "Undo"}}},
                  {{"kind", "heading"}, {"level", 3}, {"text", "Sub-heading: Export"}},
                  paragraph_json("Paragraph: " + plain_words(30, 5))},
                 "Heading: Rewritten"));
  ASSERT_TRUE(review().has_value());
  ASSERT_TRUE(has_part("s1.reviewed.json"));
  const writing::ArticleSection& reviewed = written_.sections[0];
  EXPECT_EQ(reviewed.heading, "Rewritten");
  ASSERT_EQ(reviewed.blocks.size(), 4u);
  // Taking the label off also matters for the next pass: with "Paragraph:" in front, the text
  // would no longer begin with "However,", and the section might not be sent for the edit below.
  EXPECT_EQ(reviewed.blocks[0], text::Block(paragraph("However, " + words)));
  EXPECT_EQ(reviewed.blocks[1], text::Block(text::List{{"Fast export", "Undo"}}));
  EXPECT_EQ(reviewed.blocks[2], text::Block(text::Heading{3, "Export"}));

  // The coherence edit of the reviewed section, copied with two layers.
  completer_.script("section", reply_with({paragraph_json("Paragraph: Paragraph: " + words)}));
  ASSERT_TRUE(cohere().has_value());
  ASSERT_TRUE(has_part("s1.cohered.json"));
  const auto& edited = written_.sections[0].blocks;
  ASSERT_FALSE(edited.empty());
  EXPECT_EQ(edited[0], text::Block(paragraph(words)));
  // Shown as a prompt again, the section has one label per paragraph. Labels left in the text
  // would show up doubled here.
  EXPECT_EQ(text::section_prompt_text(written_.sections[0]).find("Paragraph: Paragraph:"),
            std::string::npos);
}

TEST_F(SectionPassesTest, RewritesThatLeaveOutAFigureAreRefused) {
  inputs_.frames = {{.id = "f1", .timestamp_ms = 5'000, .caption = "A screen."}};
  const text::Figure figure{"f1", "A screen.", "A screen."};
  // Builds the section anew for each of the three parts of the test. The frame id has to be in the
  // outline section and in the context as well as in the figure block, since sections() leaves
  // both lists empty.
  const auto with_figure = [&] {
    sections({section_of(0, {paragraph("However, " + plain_words(99)), figure})});
    inputs_.outline.sections[0].frame_ids = {"f1"};
    written_.contexts[0].frame_ids = {"f1"};
  };
  // The figure came back as a paragraph of its line in the prompt.
  const std::string without =
      reply_with({paragraph_json(plain_words(90, 4)), paragraph_json("Figure f1: A screen.")});

  with_figure();
  completer_.script("section", without);
  auto reviewed = review();
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error().text();
  EXPECT_FALSE(has_part("s1.reviewed.json"));
  EXPECT_EQ(report_.review_kept_original, std::vector<std::string>{"s1"});
  EXPECT_EQ(warnings(kWriteLogTarget).back(),
            "review of section s1 left out 1 of its figure(s); the first version stays");
  // The lost figure is found by comparing blocks, so no model call is spent on a rewrite that is
  // refused anyway.
  EXPECT_EQ(completer_.of("grounding").size(), 0u);  // refused before it is checked

  with_figure();
  completer_.script("section", without);
  ASSERT_TRUE(cohere().has_value());
  EXPECT_FALSE(has_part("s1.cohered.json"));
  // The old blocks are still there, with the figure second, right after the paragraph.
  EXPECT_EQ(written_.sections[0].blocks[1], text::Block(figure));
  EXPECT_EQ(warnings(kWriteLogTarget).back(),
            "the last edit of section s1 left out 1 of its figure(s); it stays as it is");

  // Kept in place, with the label its caption copied taken off: taken.
  with_figure();
  completer_.script("section", reply_with({paragraph_json(plain_words(90, 4)),
                                           {{"kind", "figure"},
                                            {"frameId", "f1"},
                                            {"caption", "Figure f1: A screen."},
                                            {"alt", "A screen."}}}));
  // The two rewrites before were refused and stored nothing, so this review really asks the model.
  ASSERT_TRUE(review().has_value());
  ASSERT_TRUE(has_part("s1.reviewed.json"));
  EXPECT_EQ(written_.sections[0].blocks.back(), text::Block(figure));
}

TEST(SettleSections, ThinSectionsFoldIntoTheOneBefore) {
  auto sized = [](std::vector<int> counts) {
    std::vector<writing::ArticleSection> out;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      out.push_back(section_of(i, {text::Paragraph{plain_words(counts[i], static_cast<int>(i))}},
                               {fmt::format("note {}", i + 1)}));
    }
    return out;
  };
  // s2 with 30 words and s3 with 20 are both thin. s2 folds into s1, and s3 then goes into the
  // same section, since s2 is no longer there to take it.
  std::vector<writing::ArticleSection> merged = sized({120, 30, 20, 80});
  // Of the two folded sections, the returned list names only s3, the one with the fallback
  // warning. Its id is gone from the article afterwards, so the caller could not find it there.
  merged[2].warnings = {std::string(kFallbackWarning)};
  EXPECT_EQ(settle_sections(merged, records::ContentType::review, text::Language::english()),
            std::vector<std::string>{"s3"});
  ASSERT_EQ(merged.size(), 2u);
  // One paragraph from each of the three sections; the headings of the folded ones are not turned
  // into blocks. The warnings are joined in the same order.
  EXPECT_EQ(merged[0].blocks.size(), 3u);
  EXPECT_EQ(merged[0].warnings,
            (std::vector<std::string>{"note 1", "note 2", std::string(kFallbackWarning)}));
  // The end moves to 180,000, the end of s3, so the merged section covers the whole time of its
  // parts.
  EXPECT_EQ(merged[0].end_ms, 3 * kSectionMs);
  EXPECT_EQ(merged[1].id, "s4");

  // The first section has none before it to fold into and stays in spite of its 10 words. 50 words
  // are not thin any more.
  std::vector<writing::ArticleSection> kept = sized({10, 50});
  settle_sections(kept, records::ContentType::review, text::Language::english());
  EXPECT_EQ(kept.size(), 2u);

  // 80 words each, so nothing is folded and the numbers follow the original order.
  std::vector<writing::ArticleSection> list = sized({80, 80, 80});
  list[0].heading = "1) Fast setup";
  list[1].heading = "07 - Price";
  list[2].heading = "Support";
  // Copied before the first call changes the headings, so both content types start from the same
  // input.
  std::vector<writing::ArticleSection> other = list;
  settle_sections(list, records::ContentType::listicle, text::Language::english());
  // Numbers the model wrote, in whatever style, are taken off and replaced by the section's
  // position: "07 - Price" becomes 2, and "Support" gets a number it never had. Other content
  // types keep their headings as written.
  EXPECT_EQ(list[0].heading, "1. Fast setup");
  EXPECT_EQ(list[1].heading, "2. Price");
  EXPECT_EQ(list[2].heading, "3. Support");
  settle_sections(other, records::ContentType::how_to, text::Language::english());
  EXPECT_EQ(other[1].heading, "07 - Price");
}

TEST_F(SectionPassesTest, SkipReviewLeavesOnlyTheVerdictsAndTheSettling) {
  const std::string limit = "Exports stop at four gigabytes.";
  // With one minute per section, 70,000 lies in s2 and 10,000 in s1. Neither text states its
  // verdict.
  run_.verdicts = {{"limitation", limit, "", 70'000}, {"positive", "It is quick.", "", 10'000}};
  sized({100, 100});
  for (const auto& s : inputs_.outline.sections) {
    // Stored reviews of a single word lie ready for both sections. If the skipped pass still
    // picked up stored files, the word counts at the end would drop from 100 to 1.
    ASSERT_TRUE(write_part(parts(), s, PartPass::reviewed, section_of(0, {paragraph("x")})));
  }
  job_.options.skip_review = true;
  ASSERT_TRUE(passes().has_value());
  EXPECT_TRUE(completer_.requests.empty());
  EXPECT_TRUE(events_->stage_progress().empty());
  EXPECT_TRUE(report_.reviewed_sections.empty());
  EXPECT_TRUE(report_.review_kept_original.empty());
  EXPECT_TRUE(report_.audited_sections.empty());
  // Verdicts are counted and missing ones added even without a review, so skipping the passes does
  // not lose facts.
  EXPECT_EQ(report_.verdicts_found, 2u);
  EXPECT_EQ(report_.verdicts_appended, 1u);  // the limit, once; praise is never added
  EXPECT_EQ(words_of(0), 100u);
  // The five words of the limit were added to s2, the section that owns its time, while s1 is
  // unchanged.
  EXPECT_EQ(words_of(1), 100u + 5u);
}

}  // namespace section_passes_test
}  // namespace quillory::pipeline
