// Section grounding on a small fixture (a short transcript, three frames and
// their term context) through the real router and the scripted model
// server.
#include "pipeline/steps/grounding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "pipeline/common/step_notes.hpp"
#include "pipeline/steps/ground_check.hpp"
#include "pipeline/steps/ground_fixture.hpp"
#include "text/print_blocks.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using peers::ScriptStep;
using text::Block;
using text::Figure;
using text::Heading;
using text::Paragraph;
using text::Quote;

// The second segment's words without the full stop. That segment starts at 40'000 ms, the time a
// kept quote ends up with although the replies below give 0.
constexpr std::string_view kSaidQuote =
    "I always export the project as a video file because clients can open it anywhere";

// Ten sentences that pass every clean-up pass unchanged.
const std::vector<std::string> kSentences = {
    "The export panel opens from the File menu.",
    "Choosing a common file format keeps the project easy to share with clients.",
    "A render of the finished cut takes about twelve minutes on a laptop.",
    "The finished file appears in the output folder afterwards.",
    "Clients can open the file on almost any device.",
    "Picking the right format early saves a second export later.",
    "Longer projects need more time to render.",
    "The output folder can be changed in the preferences.",
    "Keeping the default choices works well for most people.",
    "Checking the finished file before sending it avoids surprises.",
};

// Takes the half-open range [from, to), so joined(0, 5) is sentences 1 to 5. Expected paragraphs
// compare by exact text, so the single spaces must match what removal leaves behind.
std::string joined(size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += (text.empty() ? "" : " ") + kSentences[i];
  return text;
}

// What the reply numbers to flag become in the ground check's answer.
std::string ground_reply(const std::vector<int>& unsupported, const std::vector<int>& repeated) {
  return json{{"unsupported", unsupported}, {"repeated", repeated}}.dump();
}

// ground() packs the fixture's members into SectionInputs and runs ground_section, so a test sets
// up its case by changing members such as words_ or translating_ before the call. Results are read
// from three places: the returned section, the requests the server logged, and notes_ for what
// concerns the whole job.
class GroundSectionTest : public ground_test::GroundTest {
 protected:
  // Runs after the member initialisers, so frames_ and segments_ are already filled. The ids and
  // the transcript are derived once: changing frames_ or segments_ later would leave them,
  // numbers_ and terms_ as they were.
  GroundSectionTest() {
    options_.extra_instructions = "Keep it friendly.";
    for (const auto& f : frames_) frame_ids_.insert(f.id);
    for (const auto& s : segments_) transcript_ += (transcript_.empty() ? "" : " ") + s.text;
  }

  // The reply of ten sentences in two paragraphs.
  writing::SectionOutput ten_sentences(std::string heading = "Exporting the project") const {
    return {std::move(heading), {Paragraph{joined(0, 5)}, Paragraph{joined(5, 10)}}, {}};
  }

  // problems holds complaints raised before grounding, which may come back as "Check this section"
  // warnings. The reply is taken by value, so a test can ground one prepared reply several times.
  std::expected<writing::ArticleSection, StageError> ground(
      writing::SectionOutput reply, std::vector<std::string> problems = {}) {
    CallContext job = context();
    job.notes = &notes_;
    const SectionInputs inputs{
        .job = job,
        .section = outline_,
        .allowed_frame_ids = frame_ids_,
        .numbers = numbers_,
        .screen_terms = terms_,
        .frames = frames_,
        .segments = segments_,
        .screen_text = "Export Settings",
        .screen_lines = "- The export dialog. [text on screen: Export Settings]",
        .transcript = transcript_,
        .section_frames = section_frames_,
        .earlier = "Earlier the project was cut.",
        .words = words_,
        .translating = translating_};
    return ground_section(std::move(reply), std::move(problems), inputs);
  }

  // The numbered sentences the last ground check was shown.
  std::vector<std::string> checked_sentences() const {
    // Looks for "\n1. ", "\n2. " and so on until a number is missing, and takes the text up to the
    // next \r\n, or to the prompt's end if there is none. Each search starts at the top of the
    // prompt, so the fixture's source text must not contain such numbered lines itself.
    std::vector<std::string> out;
    std::string prompt = server_.requests("grounding").back().prompt();
    for (size_t n = 1;; ++n) {
      std::string mark = fmt::format("\n{}. ", n);
      size_t at = prompt.find(mark);
      if (at == std::string::npos) return out;
      at += mark.size();
      out.push_back(prompt.substr(at, prompt.find("\r\n", at) - at));
    }
  }

  std::vector<media::Segment> segments_ = {
      {30'000, 40'000, "Welcome back, today we look at how the export works in practice.", {}},
      {40'000, 55'000, std::string(kSaidQuote) + ".", {}},
      {55'000, 70'000, "The render takes about 12 minutes on my laptop.", {}},
      {70'000, 90'000, "After that the file lands in the output folder.", {}},
  };
  // f1 (0:35) and f2 (1:05) lie inside the section's span of 0:30 to 1:30, f3 (3:20) outside it.
  // f2 has no caption, so a figure made for it is described by its time.
  std::vector<media::FrameRecord> frames_ = {
      {.id = "f1",
       .timestamp_ms = 35'000,
       .caption = "The export dialog.",
       .visible_text = "Export Settings"},
      {.id = "f2", .timestamp_ms = 65'000},
      {.id = "f3", .timestamp_ms = 200'000, .caption = "Closing slide."},
  };
  std::vector<media::FrameRecord> section_frames_ = {frames_[1]};
  std::unordered_set<std::string> frame_ids_;
  std::string transcript_;
  // Members are initialised in the order they are declared: section_frames_, numbers_ and terms_
  // read frames_ or segments_ and have to stay below them. The transcript says 12, so "twelve" in
  // a sentence passes, while 25 and 40 are unsaid.
  text::TextIndex numbers_ = text::numbers_said_in_transcript(segments_, text::Language::english());
  text::TermContext terms_ = text::collect_screen_terms(frames_, segments_);
  writing::OutlineSection outline_{.id = "s2",
                                   .heading = "Exporting a finished project",
                                   .key_points = {"Export"},
                                   .start_ms = 30'000,
                                   .end_ms = 90'000};
  bool translating_ = false;
  uint32_t words_ = 200;
  StepNotes notes_;
};

// What gets appended when a reply does not place f2: 65'000 ms is 1:05, and that text fills both
// fields.
const Block kMissingFigure = Figure{"f2", "Video frame at 1:05", "Video frame at 1:05"};

// The model is believed up to 9 of 10 unsupported sentences. When it rejects all ten, the text
// stays whole and the section carries kUncheckedSectionWarning; removal would have left no prose
// at all.
TEST_F(GroundSectionTest, RemovesFlaggedSentencesUnlessTheCheckIsNotTrusted) {
  struct Case {
    const char* name;
    std::vector<int> unsupported;
    std::vector<int> repeated;
    std::vector<Block> blocks;
    std::string warning;
  };
  // Numbers run on across paragraphs, 6 being the first of the second. In the third case 2, 3 and
  // 4 go from the first paragraph, leaving 1 and 5, and 7 and 8 from the second, leaving 6, 9 and
  // 10. A paragraph with no sentence left disappears, as in the first case.
  const Case cases[] = {
      {"9 of 10 unsupported are removed",
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       {},
       {Paragraph{kSentences[9]}, kMissingFigure},
       "9 sentence(s) were removed because the video does not support them."},
      {"10 of 10 unsupported is not trusted",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {},
       {Paragraph{joined(0, 5)}, Paragraph{joined(5, 10)}, kMissingFigure},
       std::string(kUncheckedSectionWarning)},
      {"repeats are removed with the unsupported",
       {2, 7},
       {3, 4, 8},
       {Paragraph{kSentences[0] + " " + kSentences[4]},
        Paragraph{kSentences[5] + " " + kSentences[8] + " " + kSentences[9]}, kMissingFigure},
       "5 sentence(s) were removed because the video does not support them."},
      {"a sentence in both lists counts once",
       {1, 2},
       {2, 3},
       {Paragraph{joined(3, 5)}, Paragraph{joined(5, 10)}, kMissingFigure},
       "3 sentence(s) were removed because the video does not support them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script("grounding", {ScriptStep::reply(ground_reply(c.unsupported, c.repeated))});
    auto section = ground(ten_sentences());
    ASSERT_TRUE(section.has_value()) << section.error().text();
    EXPECT_EQ(checked_sentences(), kSentences);
    EXPECT_EQ(section->blocks, c.blocks);
    EXPECT_EQ(section->warnings, std::vector<std::string>{c.warning});
    EXPECT_EQ(section->id, "s2");
    EXPECT_EQ(section->heading, "Exporting the project");
    EXPECT_EQ(section->start_ms, 30'000);
    EXPECT_EQ(section->end_ms, 90'000);
  }
}

// 40 is not in numbers_, so its sentence goes before the ground check is asked, and the model sees
// just the other ten. The emptied paragraph goes too, and the problem passed in does not come back
// as a warning, because no unsaid number is left.
TEST_F(GroundSectionTest, ASentenceWithANumberTheVideoNeverGivesGoes) {
  writing::SectionOutput reply = ten_sentences();
  reply.blocks.push_back(Paragraph{"The render queue holds up to 40 projects at once."});
  auto section = ground(
      std::move(reply),
      {"these numbers do not appear in the transcript: 40. Only use numbers that were actually "
       "said"});
  ASSERT_TRUE(section.has_value()) << section.error().text();
  EXPECT_EQ(checked_sentences(), kSentences);
  EXPECT_EQ(section->blocks, (std::vector<Block>{Paragraph{joined(0, 5)}, Paragraph{joined(5, 10)},
                                                 kMissingFigure}));
  EXPECT_EQ(section->warnings,
            std::vector<std::string>{
                "1 sentence(s) were removed because the video never gives these numbers: 40."});
}

TEST_F(GroundSectionTest, NothingGoesForItsLength) {
  // Each paragraph alone is past 1.2 times the budget: the writer was not
  // told it, and the review pass shortens.
  words_ = 40;
  // The paragraphs hold 52 and 44 words, 96 together against a budget of 40, and both come out
  // whole.
  auto section = ground(ten_sentences());
  ASSERT_TRUE(section.has_value()) << section.error().text();
  EXPECT_EQ(section->blocks, (std::vector<Block>{Paragraph{joined(0, 5)}, Paragraph{joined(5, 10)},
                                                 kMissingFigure}));
}

// The brief in the prompt is the job's extra_instructions, set in the constructor. One search
// string spans the transcript and the screen block, so it pins their order, the blank line between
// them, and that the block opens with screen_text, not screen_lines.
TEST_F(GroundSectionTest, AsksWithTheSectionsSourceTheBriefAndTheEarlierText) {
  ASSERT_TRUE(ground(ten_sentences()).has_value());
  std::string prompt = server_.requests("grounding").at(0).prompt();
  EXPECT_NE(prompt.find("Transcript of this part of the video:\n" + transcript_ +
                        "\n\nWhat the screen showed:\nExport Settings"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("Keep it friendly."), std::string::npos);
  EXPECT_NE(prompt.find("Earlier the project was cut."), std::string::npos);
}

TEST_F(GroundSectionTest, QuotesStayOnlyWhenSaidUsableAndInTheVideosLanguage) {
  writing::SectionOutput quoted = ten_sentences();
  quoted.quote = writing::QuoteOut{std::string(kSaidQuote), 0};

  auto kept = ground(quoted);
  ASSERT_TRUE(kept.has_value()) << kept.error().text();
  // The quote lands between the two paragraphs, and its time of 0 is replaced by the start of the
  // segment where it was said.
  EXPECT_EQ(kept->blocks,
            (std::vector<Block>{Paragraph{joined(0, 5)}, Quote{std::string(kSaidQuote), 40'000},
                                Paragraph{joined(5, 10)}, kMissingFigure}));
  EXPECT_EQ(server_.requests("quote_check").size(), 1u);

  // When translating, the quote goes without a model call: the request count, which runs over the
  // whole test, stays at 1.
  translating_ = true;
  auto translated = ground(quoted);
  ASSERT_TRUE(translated.has_value());
  EXPECT_EQ(translated->blocks, (std::vector<Block>{Paragraph{joined(0, 5)},
                                                    Paragraph{joined(5, 10)}, kMissingFigure}));
  EXPECT_EQ(server_.requests("quote_check").size(), 1u);

  translating_ = false;
  writing::SectionOutput blank = ten_sentences();
  // Whitespace counts as no quote, even with a time inside the section. It goes without a warning
  // or a request.
  blank.quote = writing::QuoteOut{" \n\t ", 45'000};
  auto unquoted = ground(blank);
  ASSERT_TRUE(unquoted.has_value());
  EXPECT_EQ(unquoted->blocks, translated->blocks);
  EXPECT_TRUE(unquoted->warnings.empty());
  EXPECT_EQ(server_.requests("quote_check").size(), 1u);
}

// Checks that get no usable answer keep the text, and the job says so.
TEST_F(GroundSectionTest, UncheckedTextIsNamedInTheJobsWarnings) {
  writing::SectionOutput quoted = ten_sentences();
  quoted.quote = writing::QuoteOut{std::string(kSaidQuote), 0};
  // Each check gets two replies, because a first unusable one is followed by a repair turn. After
  // the second the text stays and the failure is noted.
  server_.script("quote_check", {ScriptStep::reply("Sure."), ScriptStep::reply("Yes.")});
  server_.script("grounding", {ScriptStep::reply("All backed."), ScriptStep::reply("Yes.")});
  auto kept = ground(quoted);
  ASSERT_TRUE(kept.has_value()) << kept.error().text();
  EXPECT_EQ(kept->blocks.size(), 4u);  // nothing went
  // The order follows the work: the quote is checked before the text. Each note names the section
  // by its heading, since the list belongs to the job.
  EXPECT_EQ(notes_.all(),
            (std::vector<std::string>{
                "The quote check of section \u201cExporting the project\u201d could not be done: "
                "the AI model's answers were not JSON; its quotes are kept unchecked.",
                "The fact check of section \u201cExporting the project\u201d could not be done: "
                "the AI model's answers were not JSON; its text is kept as written, unchecked."}));
}

// A quote that arrives as a block is matched to its segment as well and gets 40'000. Without a
// paragraph there are no sentences to number, so no request is sent, and f2 is already placed, so
// no second figure is added.
TEST_F(GroundSectionTest, ASectionWithoutTextIsNotGroundChecked) {
  writing::SectionOutput reply{
      "Exporting the project",
      {Quote{std::string(kSaidQuote), 0}, Figure{"f2", "Export done.", ""}},
      {}};
  auto section = ground(reply);
  ASSERT_TRUE(section.has_value()) << section.error().text();
  EXPECT_EQ(section->blocks, (std::vector<Block>{Quote{std::string(kSaidQuote), 40'000},
                                                 Figure{"f2", "Export done.", ""}}));
  EXPECT_TRUE(section->warnings.empty());
  EXPECT_TRUE(server_.requests("grounding").empty());
}

// Warnings come in a fixed order: unknown frames, unsaid numbers, the model's verdict, then the
// problems still open. The numbers problem stays or goes as a whole, by whether the remaining text
// still has an unsaid number, so it can come back naming 40 although the case uses 25.
TEST_F(GroundSectionTest, WarnsInOrderAndKeepsANumbersProblemOnlyWhileANumberIsUnsaid) {
  const std::string numbers_problem =
      "these numbers do not appear in the transcript: 40. Only use numbers that were actually "
      "said";
  const std::vector<std::string> problems = {numbers_problem, "the heading is empty"};
  struct Case {
    const char* name;
    std::string last_sentence;
    std::string sub_heading;  // before the second paragraph, when not empty
    std::vector<std::string> warnings;
  };
  const std::string unsaid_removed =
      "1 sentence(s) were removed because the video never gives these numbers: 25.";
  // 12 is said in the transcript, 25 is not. In a sentence, 25 goes with that sentence and the
  // problem is settled; in a sub-heading it stays in the section, so the problem comes back.
  const Case cases[] = {
      {"every number said",
       "The render took 12 minutes.",
       "",
       {"removed a figure that referenced an unknown frame (f9)",
        "2 sentence(s) were removed because the video does not support them.",
        "Check this section: the heading is empty"}},
      {"an unsaid number in a sentence takes it out",
       "The render took 25 minutes.",
       "",
       {"removed a figure that referenced an unknown frame (f9)", unsaid_removed,
        "2 sentence(s) were removed because the video does not support them.",
        "Check this section: the heading is empty"}},
      {"another number still unsaid in a sub-heading",
       "The render took 12 minutes.",
       "After 25 minutes",
       {"removed a figure that referenced an unknown frame (f9)",
        "2 sentence(s) were removed because the video does not support them.",
        "Check this section: " + numbers_problem, "Check this section: the heading is empty"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script("grounding", {ScriptStep::reply(ground_reply({1, 2}, {}))});
    writing::SectionOutput reply = ten_sentences();
    reply.blocks.push_back(Figure{"f9", "Gone.", ""});
    // Has to come before the sub-heading goes in: after that insert, index 1 is the heading and
    // std::get<Paragraph> would throw.
    std::get<Paragraph>(reply.blocks[1]).text += " " + c.last_sentence;
    if (!c.sub_heading.empty())
      reply.blocks.insert(reply.blocks.begin() + 1, Heading{3, c.sub_heading});
    auto section = ground(reply, problems);
    ASSERT_TRUE(section.has_value()) << section.error().text();
    EXPECT_EQ(section->warnings, c.warnings);
  }
}

// The choice goes from the written heading to the outline's, then to the first paragraph's opening
// words, and back to the written one if that paragraph gives nothing. "paragraph" and "Final
// thoughts" are both refused as labels.
TEST_F(GroundSectionTest, SettlesTheHeading) {
  struct Case {
    const char* name;
    std::string written;
    std::string outline;
    std::string first_sentence;
    std::string want;
  };
  // Ten words; the heading made from them stops after nine, before "tablet". "Export works." does
  // not serve as a heading, and the paragraphs after it are not tried.
  const std::string opening = "Clients open exported files on almost any phone or tablet.";
  const Case cases[] = {
      {"blank takes the outline's", "  ", "Exporting a finished project", opening,
       "Exporting a finished project"},
      {"a field name takes the outline's", "paragraph", "Exporting a finished project", opening,
       "Exporting a finished project"},
      {"both labels: the first paragraph's", "paragraph", "Final thoughts", opening,
       "Clients open exported files on almost any phone or"},
      {"both labels, no usable paragraph: the written one", "paragraph", "Final thoughts",
       "Export works.", "paragraph"},
      {"names joined by & make a heading", "How did Lund & Moss start?", "Final thoughts", opening,
       "How did Lund & Moss start?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outline_.heading = c.outline;
    writing::SectionOutput reply = ten_sentences(c.written);
    reply.blocks.insert(reply.blocks.begin(), Paragraph{c.first_sentence});
    auto section = ground(reply);
    ASSERT_TRUE(section.has_value()) << section.error().text();
    EXPECT_EQ(section->heading, c.want);
  }
}

// A sub-heading in front of the first paragraph goes, while one between paragraphs may stay. The
// reply places f1, which keeps its position and texts; f2 is missing and is appended.
TEST_F(GroundSectionTest, DropsALeadingSubHeadingAndAddsOnlyUnplacedFrames) {
  section_frames_ = {frames_[0], frames_[1]};
  writing::SectionOutput reply = ten_sentences();
  reply.blocks.insert(reply.blocks.begin(), Heading{3, "Getting the file out"});
  reply.blocks.push_back(Figure{"f1", "The export dialog.", "Dialog"});
  auto section = ground(reply);
  ASSERT_TRUE(section.has_value()) << section.error().text();
  EXPECT_EQ(section->blocks,
            (std::vector<Block>{Paragraph{joined(0, 5)}, Paragraph{joined(5, 10)},
                                Figure{"f1", "The export dialog.", "Dialog"}, kMissingFigure}));
}

// The first round stops at the quote check, so grounding is not asked. In the second the quote
// check's one scripted failure is used up and grounding fails instead. Both rounds return the same
// error, so the final count of 1 is what tells them apart.
TEST_F(GroundSectionTest, AModelErrorFailsTheSection) {
  writing::SectionOutput quoted = ten_sentences();
  quoted.quote = writing::QuoteOut{std::string(kSaidQuote), 0};
  const auto rejected =
      std::unexpected(StageError::permanent(std::string(ground_test::kRejectedKey)));
  for (const char* name : {"quote_check", "grounding"}) {
    SCOPED_TRACE(name);
    server_.script(name, {ground_test::rejected_key()});
    EXPECT_EQ(ground(quoted), rejected);
  }
  EXPECT_EQ(server_.requests("grounding").size(), 1u);
}

}  // namespace
}  // namespace quillory::pipeline
