// Drafting one section on a three-section fixture: what the writing call
// carries, how its replies are settled, and the file, event and progress
// that follow; with a completer that answers by name, and once through the
// real router against the scripted model server.
#include "pipeline/write/drafting.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/write/prompt_inputs.hpp"
#include "pipeline/write/stage_progress.hpp"
#include "pipeline/write/write_fixture.hpp"
#include "text/blocks.hpp"
#include "text/numbers.hpp"
#include "text/term_context.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {
namespace drafting_test {

using jobs::StageError;
using nlohmann::json;
using write_test::figure_ids;
using write_test::kSentences;
using write_test::prompt_of;
using write_test::section_reply;
using write_test::words;

// Holds one outline, its frames and transcript, and the run values derived from them. A test
// queues replies by call name in completer_, calls draft() for a section index, then looks at the
// requests the completer kept, at written_, at the files in the parts folder and at the recorded
// events. written_ and done_ carry over from one draft() to the next, so sections build up until
// start_over() clears them.
class DraftingTest : public write_test::WriteStageTest {
 protected:
  DraftingTest() {
    inputs_.video_title = "Quillory Basics";
    inputs_.outline.title = "Editing with Quillory";
    inputs_.outline.focus_keyword = "video editor";
    inputs_.outline.secondary_keywords = {"export", "render"};
    inputs_.outline.angle = "for beginners";
    inputs_.outline.sections = {
        {"s1", "Setting up the editor", {"Install the editor", "Sign in"}, 0, 60'000, {"f1"}},
        {"s2", "Exporting the project", {"Pick a format", "Render"}, 60'000, 120'000, {"f2", "f3"}},
        {"s3", "Sharing the result", {"Send the file"}, 120'000, 180'000, {}},
    };
    inputs_.frames = {
        {.id = "f1",
         .timestamp_ms = 10'000,
         .caption = "The installer window.",
         .visible_text = "Quillory Setup"},
        {.id = "f2",
         .timestamp_ms = 70'000,
         .caption = "The export dialog.",
         .visible_text = "Export Settings"},
        {.id = "f3", .timestamp_ms = 90'000},
    };
    // The spelling differs from "Quillory Setup" in the visible text of f1, which gives the
    // transcript correction of s1 a word to put right.
    inputs_.segments = {{0, 10'000, "Open Quilory and sign in.", {}}};
    // 300 words in s2, so its target is the full allowance.
    for (int i = 0; i < 5; ++i) {
      // The five segments start at 71000, 81000 and so on to 111000, all before the end of s2 at
      // 120000, and hold 5 * 60 = 300 words. The last one ends at 121000, just inside the time of
      // s3.
      inputs_.segments.push_back(
          {71'000 + i * 10'000, 81'000 + i * 10'000, words(60, "render"), {}});
    }
    inputs_.segments.push_back({130'000, 140'000, "Then the file goes to the client.", {}});

    // Derived from the finished segment list, so a test that replaces inputs_.segments has to
    // compute this again, as the router test does.
    run_.allowed_numbers =
        text::numbers_said_in_transcript(inputs_.segments, text::Language::english());
    run_.screen_terms = text::collect_screen_terms(inputs_.frames, inputs_.segments);
    run_.target_words = 2500;
    run_.words_per_section = 500;
    run_.system_prompt = "stage system";
    run_.transcript_budget = 4500;
    run_.parts_folder = parts();
    run_.verdicts = {
        {"negative", "Large exports fail.", "", 60'000},           // s1's end is s2's start: s2
        {"limitation", "No offline mode.", "", 30'000},            // s1
        {"price", "The Pro plan costs 12 dollars.", "", 100'000},  // s2
        {"positive", "Exports are quick.", "", 65'000},            // s2, never elsewhere
    };
    // The ranges come before the plan because the plan's text uses them to put each verdict under
    // its section.
    run_.ranges = section_ranges(inputs_.outline.sections);
    run_.plan = article_plan_text(inputs_.outline.sections, run_.verdicts, run_.ranges);
    // Sizes written_ by the outline, so it has to run after the sections are set.
    start_over();
    std::filesystem::create_directories(parts());
  }

  // No requests and no sections written yet.
  void start_over() {
    // Drops the queued replies and the recorded requests together. Files in the parts folder and
    // recorded events stay, so a test that repeats a draft must allow for what the earlier one
    // left there.
    completer_ = {};
    written_.sections.assign(inputs_.outline.sections.size(), {});
    written_.contexts.assign(inputs_.outline.sections.size(), {});
    done_ = 0;
  }

  std::expected<void, StageError> draft(std::size_t index) { return draft(index, completer_); }
  std::expected<void, StageError> draft(std::size_t index, Completer& completer) {
    // Runs the three steps in their needed order: the material is prepared, the section is drafted
    // from it, and the result is stored. An error in either of the first two returns before
    // written_ or done_ changes.
    auto material = prepare_section(job_.options, inputs_, run_, index);
    if (!material) return std::unexpected(material.error());
    jobs::StageContext& stage = context();
    StageProgress progress(stage);
    const WriteRun run{completer, stage, progress, inputs_, run_};
    auto drafted = draft_section(run, index, *material);
    if (!drafted) return std::unexpected(drafted.error());
    // The count goes up before the store runs, so a store that fails has still used its number.
    // start_over() sets it back to zero.
    return store_drafted_section(run, index, ++done_, std::move(*drafted), written_);
  }

  // Drafts the sections before `index` with plain replies.
  void draft_before(std::size_t index) {
    // Replies reuse the outline's headings. A failed ASSERT in this helper leaves only the helper,
    // not the test that called it.
    for (std::size_t i = 0; i < index; ++i) {
      completer_.script("section", section_reply(inputs_.outline.sections[i].heading));
      ASSERT_TRUE(draft(i).has_value());
    }
  }

  WriteInputs inputs_;
  RunValues run_;
  WrittenSections written_;
  std::size_t done_ = 0;  // sections stored so far
};

// Drafts a section once alone and once after the other two, and expects the same prompt both
// times. A prompt that picked up text from sections already written would differ between the two.
TEST_F(DraftingTest, PromptCarriesThePlanAndNoOtherSectionsText) {
  // Verdicts keep the order of run_.verdicts within their section, so s2 reports negative, price
  // and positive. The one at 60000 lies on the border of s1 and s2 and is listed under s2 only.
  const std::string plan =
      "1. Setting up the editor \u2014 Install the editor; Sign in\n"
      "   Reports (limitation): No offline mode.\n"
      "2. Exporting the project \u2014 Pick a format; Render\n"
      "   Reports (negative): Large exports fail.\n"
      "   Reports (price): The Pro plan costs 12 dollars.\n"
      "   Reports (positive): Exports are quick.\n"
      "3. Sharing the result \u2014 Send the file";
  struct Case {
    std::size_t index;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  // A section's own verdicts appear with their kind, as in "- limitation: No offline mode.", and
  // those of other sections without it. The plan quotes every verdict as "Reports (kind)", so the
  // strings that must be absent need the leading dash and kind to be told apart from it. Frame f3
  // has no caption, and its 90000 ms turn into "video frame at 1:30".
  const Case cases[] = {
      {0,
       {"Section heading: Setting up the editor", "- Install the editor", "- Sign in",
        "- f1 (at 10000 ms): The installer window.", "Visible text: Quillory Setup",
        "- limitation: No offline mode.", "- Large exports fail.",
        "- The Pro plan costs 12 dollars."},
       {"- positive: Exports are quick.", "Written before"}},
      {1,
       {"Section heading: Exporting the project", "Export Settings",
        "- f2 (at 70000 ms): The export dialog.", "- f3 (at 90000 ms): video frame at 1:30",
        "- negative: Large exports fail.", "- price: The Pro plan costs 12 dollars.",
        "- positive: Exports are quick.", "- No offline mode.", "[71000] render render"},
       {"- limitation: No offline mode.", "Quillory Setup", "Written before"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    start_over();
    completer_.script("section", section_reply("Heading"));
    ASSERT_TRUE(draft(c.index).has_value());
    // Copied as a string because start_over() discards the request it was read from.
    const std::string alone = prompt_of(*completer_.of("section").back());
    // The same prompt when every other section was written first.
    start_over();
    // The heading "Written before" is a marker: it is in no outline text, so finding it in the
    // prompt would mean that another section's text got in.
    for (std::size_t i = 0; i < 3; ++i) {
      if (i == c.index) continue;
      completer_.script("section", section_reply("Written before"));
      ASSERT_TRUE(draft(i).has_value());
    }
    // The section under test goes last, so back() is its request whatever its index is.
    completer_.script("section", section_reply("Heading"));
    ASSERT_TRUE(draft(c.index).has_value());
    const auto sent = completer_.of("section");
    const std::string prompt = prompt_of(*sent.back());
    EXPECT_EQ(prompt, alone);
    for (const std::string& common :
         {std::string("Write one section of the article \"Editing with Quillory\"."),
          std::string("Video title: Quillory Basics"), std::string("Focus keyword: video editor"),
          std::string("Secondary keywords: export, render"), std::string("Angle: for beginners"),
          plan}) {
      EXPECT_NE(prompt.find(common), std::string::npos) << common;
    }
    // What every section shares comes before what is its own.
    EXPECT_LT(prompt.find(plan), prompt.find("Section heading:"));
    for (const std::string& s : c.shown) EXPECT_NE(prompt.find(s), std::string::npos) << s;
    for (const std::string& s : c.not_shown) EXPECT_EQ(prompt.find(s), std::string::npos) << s;
    EXPECT_NE(sent.back()->system->find("Write"), std::string::npos);
  }
}

// Checks that the limits of the call grow with the words a section may have, and that a cut-off
// answer is asked for again with those limits put into words.
TEST_F(DraftingTest, CallSettingsFollowTheSectionsWords) {
  struct Case {
    std::size_t index;
    uint32_t tokens;
    uint64_t max_items;
    std::vector<std::string> frame_ids;
    std::string cut_off;
  };
  // The short transcript of s3 gives 90 words, the 300 words said in s2 give 500. Both token
  // limits fit words * 4 + 600: 90 * 4 + 600 = 960 and 500 * 4 + 600 = 2600.
  const Case cases[] = {
      {2,
       960,
       4,
       {},
       "the answer was cut off because it was far too long; write at most 2 paragraphs (about 90 "
       "words in total) and stop"},
      {1,
       2600,
       13,
       {"f2", "f3"},
       "the answer was cut off because it was far too long; write at most 6 paragraphs (about "
       "500 words in total) and stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    start_over();
    // The JSON stops in the middle of a string and the reply is marked "length", so the second
    // reply is needed to get a section.
    completer_.script("section", R"({"heading":"Cut","blocks":[{"kind":"para)", "length");
    completer_.script("section", section_reply("Sharing"));
    ASSERT_TRUE(draft(c.index).has_value());
    const auto sent = completer_.of("section");
    ASSERT_EQ(sent.size(), 2u);
    // Checked on both requests: the second attempt keeps the token limit, temperature and schema
    // of the first instead of asking for more room.
    for (const ai::ChatRequest* request : sent) {
      EXPECT_EQ(request->max_tokens, c.tokens);
      EXPECT_EQ(request->temperature, 0.4f);
      EXPECT_FALSE(request->light);
      const json& schema = *request->schema->schema;
      EXPECT_EQ(schema["properties"]["blocks"]["maxItems"], c.max_items);
      // The schema offers just the frames of this section as figures. s3 has none, so its list is
      // empty.
      EXPECT_EQ(figure_ids(schema), c.frame_ids);
    }
    // The retry carries three messages, and the last one, at index 2, tells the model what went
    // wrong.
    ASSERT_EQ(sent[1]->messages.size(), 3u);
    EXPECT_NE(message_text(sent[1]->messages[2]).find(c.cut_off), std::string::npos);
  }
}

TEST_F(DraftingTest, RepliesAreSettled) {
  // More blocks than the limit of 4 pass.
  completer_.script("section", section_reply("Sharing the result", 6));
  ASSERT_TRUE(draft(2).has_value());
  // A single request shows that six blocks, over the schema's limit, did not lead to a repair.
  EXPECT_EQ(completer_.of("section").size(), 1u);
  EXPECT_EQ(written_.sections.at(2).warnings, std::vector<std::string>{});

  // The same fault twice: repaired once, then accepted with its problem.
  start_over();
  // A heading of one space and an empty one count as the same fault, so the second reply repairs
  // nothing.
  completer_.script("section", section_reply(" "));
  completer_.script("section", section_reply(""));
  ASSERT_TRUE(draft(1).has_value());
  const auto sent = completer_.of("section");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(message_text(sent[1]->messages.at(2)).find("- the heading is empty"),
            std::string::npos);
  const writing::ArticleSection& settled = written_.sections.at(1);
  // The outline's heading takes the place of the empty one, while the warning still tells the user
  // to look at the section.
  EXPECT_EQ(settled.heading, "Exporting the project");
  EXPECT_EQ(settled.warnings, std::vector<std::string>{"Check this section: the heading is empty"});
  // Two writing calls but one grounding call: the rejected first reply is never checked against
  // the material.
  EXPECT_EQ(completer_.of("grounding").size(), 1u);
}

TEST_F(DraftingTest, TwoUnreadableRepliesGiveTheKeyPoints) {
  // Writes s1 normally first, which accounts for the one grounding request counted at the end.
  draft_before(1);
  // This is well-formed JSON that still cannot be read, because timestampMs is 1.0 where an
  // integer is expected.
  const std::string unreadable = R"({"heading":"H","blocks":[{"kind":"paragraph","text":"T."}],)"
                                 R"("quote":{"text":"q","timestampMs":1.0}})";
  completer_.script("section", unreadable);
  completer_.script("section", unreadable);
  ASSERT_TRUE(draft(1).has_value());

  // The technical reason is expected in the log line only; the section's warning puts the cause in
  // plain words.
  const std::string reason =
      "the answer could not be read: invalid type: floating point `1.0`, expected i64";
  const writing::ArticleSection& fallback = written_.sections.at(1);
  EXPECT_EQ(fallback.id, "s2");
  EXPECT_EQ(fallback.heading, "Exporting the project");
  // The user reads the cause, not what the model was told.
  EXPECT_EQ(fallback.warnings,
            std::vector<std::string>{
                "This section could not be written automatically (the AI model's answers did not "
                "hold what was asked). The key points are shown instead \u2014 rewrite it in the "
                "editor."});
  // Stops the test before blocks[0] is read from an empty list.
  ASSERT_FALSE(fallback.blocks.empty());
  EXPECT_EQ(std::get<text::List>(fallback.blocks[0]).items,
            (std::vector<std::string>{"Pick a format", "Render"}));
  EXPECT_EQ(warnings(kWriteLogTarget),
            std::vector<std::string>{fmt::format(
                "section s2 could not be written ({}); using the key-point fallback", reason)});
  // A fallback is no finished part: the next run writes it again.
  EXPECT_FALSE(std::filesystem::exists(parts() / "s2.json"));
  EXPECT_EQ(written_.fallbacks.at(1), Unusable::wrong_form);
  EXPECT_EQ(completer_.of("grounding").size(), 1u);  // s1's only: a fallback is not grounded
}

TEST_F(DraftingTest, FixedTranscriptFileEventAndProgress) {
  // The one correction queued goes to s1, which is drafted first.
  completer_.script("transcript_fix", R"({"text":"[0] Open Quillory and sign in."})");
  draft_before(2);
  ASSERT_EQ(completer_.of("transcript_fix").size(), 2u);  // s3's window shows no text
  // The correction has to come back before the writing call is built, so that the prompt quotes
  // the corrected line and not the misspelled one.
  EXPECT_NE(prompt_of(*completer_.of("section")[0]).find("[0] Open Quillory and sign in."),
            std::string::npos);

  // The stored context keeps what the writing call was given: the corrected transcript, the
  // offered frames and the word budget. These are indexed like the sections.
  EXPECT_EQ(written_.contexts[0].transcript, "[0] Open Quillory and sign in.");
  EXPECT_EQ(written_.contexts[0].frame_ids, std::vector<std::string>{"f1"});
  EXPECT_EQ(written_.contexts[0].budget, 90u);
  EXPECT_EQ(written_.contexts[1].frame_ids, (std::vector<std::string>{"f2", "f3"}));
  EXPECT_EQ(written_.contexts[1].budget, 500u);
  // f3 belongs to s2 as well but has no visible text, so only the text of f2 is here.
  EXPECT_EQ(written_.contexts[1].screen_text, "Export Settings");

  const auto announced = events_->sections();
  ASSERT_EQ(announced.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The event counts sections from 0 while the files count from 1: index 0 goes with s1.json.
    EXPECT_EQ(announced[i].event,
              (jobs::ArticleSectionWritten{job_.id, i, 3, written_.sections[i].heading}));
    // The part file must already be there when the event goes out, so that whoever receives it can
    // read the section.
    EXPECT_TRUE(announced[i].files_then.contains(fmt::format("s{}.json", i + 1)));
    EXPECT_EQ(writing::parse_article_section(part_text(fmt::format("s{}.json", i + 1))),
              written_.sections[i]);
  }
  const auto progress = events_->stage_progress();
  ASSERT_EQ(progress.size(), 2u);
  // Each of the three sections adds 0.25, so after two of three the stage stands at 0.5 and not at
  // two thirds.
  EXPECT_NEAR(progress[0].first, 0.25, 1e-9);
  EXPECT_EQ(progress[0].second, "Writing sections: 1 of 3 done");
  EXPECT_NEAR(progress[1].first, 0.5, 1e-9);
  EXPECT_EQ(progress[1].second, "Writing sections: 2 of 3 done");
}

// Each case breaks a different step of drafting s1. The number of writing requests shows how far
// it got, and the shared checks show that no section, context, event or progress was left behind.
TEST_F(DraftingTest, FailuresEndTheStepWithNothingKept) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    StageError error;
    std::size_t section_requests;
  };
  const std::string path = (parts() / "s1.json").string();
  const Case cases[] = {
      {"the section file cannot be written",
       [this] {
         // A directory under the target name lets the temporary file be written but makes the
         // rename over it fail.
         std::filesystem::create_directories(parts() / "s1.json");
         completer_.script("section", section_reply("Setting up"));
       },
       StageError::permanent(
           fmt::format("cannot write \"{}\" (rename temporary file): Is a directory", path)),
       1},
      {"a later pass's file cannot be removed",
       [this] {
         // Creates s1.reviewed.json as a directory with a file inside, which a plain remove
         // refuses. Storing a new draft has to clear the later pass's result, so this failure ends
         // the step.
         quillory::testing::write_file(parts() / "s1.reviewed.json" / "inside", "x");
         completer_.script("section", section_reply("Setting up"));
       },
       StageError::permanent(fmt::format("cannot remove \"{}\": Directory not empty",
                                         (parts() / "s1.reviewed.json").string())),
       1},
      {"the transcript fix is refused",
       [this] {
         // The transcript is corrected before the section is written, so a refused key here means
         // no writing request at all.
         completer_.queued["transcript_fix"].push_back(std::unexpected(ai::AiError::auth("401")));
       },
       StageError::permanent(std::string(write_test::kRejectedKey)), 0},
      {"the writing call is refused",
       [this] {
         // One request and no second attempt: a rejected key is permanent, unlike an answer that
         // can be repaired.
         completer_.queued["section"].push_back(std::unexpected(ai::AiError::auth("401")));
       },
       StageError::permanent(std::string(write_test::kRejectedKey)), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    c.arrange();
    auto drafted = draft(0);
    ASSERT_FALSE(drafted.has_value());
    EXPECT_EQ(drafted.error().kind(), c.error.kind());
    EXPECT_EQ(drafted.error(), c.error);
    EXPECT_EQ(completer_.of("section").size(), c.section_requests);
    EXPECT_EQ(written_.sections[0], writing::ArticleSection{});
    EXPECT_EQ(written_.contexts[0], text::SectionContext{});
    // The event record is not cleared between cases, so one event from any earlier case would show
    // here.
    EXPECT_TRUE(events_->sections().empty());
    EXPECT_TRUE(events_->stage_progress().empty());
    // Asks for a regular file because the first case puts a directory at this path, which a plain
    // existence check would find.
    EXPECT_FALSE(std::filesystem::is_regular_file(parts() / "s1.json"));
    // Removes what a case put in the way, directories with contents included, so that it cannot
    // make the next case fail.
    std::filesystem::remove_all(parts() / "s1.json");
    std::filesystem::remove_all(parts() / "s1.reviewed.json");
  }
}

TEST_F(DraftingTest, OneSectionThroughTheRouterAndTheScriptedServer) {
  // Replaces the fixture's transcript with four sentences that all lie within the first 40
  // seconds, inside s1.
  inputs_.segments = {
      {0, 10'000, kSentences[0], {}},
      {10'000, 20'000, kSentences[1], {}},
      {20'000, 30'000, kSentences[2], {}},
      {30'000, 40'000, kSentences[3], {}},
  };
  run_.allowed_numbers =
      text::numbers_said_in_transcript(inputs_.segments, text::Language::english());
  RoutedCompleter routed(*router_, job_.routing, job_.options.ai_mode);
  ASSERT_TRUE(draft(0, routed).has_value());

  // One request of each kind means that every reply was accepted at the first attempt.
  EXPECT_EQ(server_.requests("transcript_fix").size(), 1u);
  EXPECT_EQ(server_.requests("section").size(), 1u);
  EXPECT_EQ(server_.requests("grounding").size(), 1u);
  // Reads the section back from its file, so the checks below cover the written form and not just
  // the copy in memory.
  auto stored = writing::parse_article_section(part_text("s1.json"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->id, "s1");
  EXPECT_EQ(stored->start_ms, 0);
  EXPECT_EQ(stored->end_ms, 60'000);
  EXPECT_EQ(stored->warnings, std::vector<std::string>{});
  EXPECT_GE(writing::count_paragraph_and_list_words(stored->blocks, 0), 20u);
  // The echo shows the offered frame after the text of its time.
  EXPECT_EQ(
      std::ranges::count_if(stored->blocks,
                            [](const auto& b) { return std::holds_alternative<text::Figure>(b); }),
      1);
  EXPECT_FALSE(std::holds_alternative<text::Figure>(stored->blocks.front()));
}

}  // namespace drafting_test
}  // namespace quillory::pipeline
