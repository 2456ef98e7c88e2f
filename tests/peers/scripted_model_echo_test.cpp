// The echo against the real templates and the real schema builders: every
// template rendered with small values, printed by the product's own
// functions as the steps print them, gets a reply its schema accepts, with
// the values its rule promises.
#include "peers/scripted_model_echo.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "pipeline/fast/fast_write.hpp"
#include "pipeline/frames/describe.hpp"
#include "pipeline/frames/matching.hpp"
#include "pipeline/steps/faq.hpp"
#include "pipeline/steps/filters.hpp"
#include "pipeline/steps/outline_rules.hpp"
#include "pipeline/steps/proofread.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "prompts/render.hpp"
#include "text/framing.hpp"
#include "text/section_prompt_text.hpp"
#include "util/json_write.hpp"
#include "writing/schema.hpp"
#include "writing/validate.hpp"

namespace quillory::peers {
namespace {

using nlohmann::json;
using writing::ArticleSection;

// Feeds the prompt templates, filled with small fixed inputs, through echo_reply and checks what
// comes back. cases() pairs a template and its variables with a schema and the members expected;
// the first test renders each row, parses the reply, validates it and compares those members. The
// constants and helpers at the top are shared between rows, so changing one word or time in them
// can shift several expected values. The other tests cover what the table leaves out: that no
// named rule goes without a row, the frame description, names without a rule, and hostile input.
const std::vector<std::string> kFrameIds = {"f_0002", "f_0005"};

// The times matter to the write_section row: its paragraphs start at 1000 and 4000 ms, so the
// frame at 2500 goes after the first paragraph and the one at 9000 after the second. The captions
// come back in that row as both caption and alt text.
const std::vector<media::FrameRecord> kFrames = {
    {.id = "f_0002",
     .timestamp_ms = 2500,
     .caption = "The wizard",
     .visible_text = "Step 1",
     .usefulness = 0.8},
    {.id = "f_0005", .timestamp_ms = 9000, .caption = "The list", .usefulness = 0.4}};

// Two finished sections, printed as the framing, extras and FAQ steps print them.
const std::vector<ArticleSection> kWritten = {
    {.id = "s1",
     .heading = "How long does setup take",
     .blocks = {writing::Paragraph{"Setup takes five minutes."},
                writing::Figure{"f_0002", "The wizard.", "Wizard"}}},
    {.id = "s2",
     .heading = "Pricing",
     .blocks = {writing::Paragraph{"There is a free plan."},
                writing::List{{"It costs 20 dollars."}}}}};

// Fifteen words, long enough to show where the rules cut: the topic title keeps the first six, the
// evidence keeps words two to thirteen, and the summary and the statement keep the whole line.
const std::string kLongLine =
    "The editor saves every draft automatically so that nothing is ever lost while you type";

// The transcript as the steps print it: one timed line per segment.
std::string transcript() {
  // Each segment has a job. The first is long enough to be cut, the second holds a digit and so
  // becomes a price, the third has two words and is dropped from the facts, and the fourth is
  // short but kept. Four lines also split into three and one, which gives the write_section row
  // its two paragraphs.
  const std::vector<media::Segment> segments = {
      {1000, 2000, kLongLine, {}},
      {2000, 3000, "The Pro plan costs 20 dollars a month", {}},
      {3000, 4000, "Hello there", {}},
      {4000, 5000, "Sharing works with one click", {}}};
  std::string out;
  // The line break goes before every line but the first, so the text ends without one.
  for (const media::Segment& s : segments)
    out += (out.empty() ? "" : "\n") + pipeline::timed_line(s);
  return out;
}

// `at` is the start of the segment that the line was printed from, so the line at 1000 to 2000 ms
// carries 1000.
json verdict(std::string kind, std::string statement, std::string evidence, int at) {
  return {{"kind", kind}, {"statement", statement}, {"evidence", evidence}, {"timestampMs", at}};
}

// The items the facts and verdicts rules make of transcript(): lines of
// four words or more, a price where a digit stands, the evidence the line
// after its first word.
json gathered(const std::string& plain) {
  // Four lines give three items, because "Hello there" has too few words. `plain` is the kind of a
  // line without a digit, fact in one row and positive in the other, while the line with 20
  // dollars is a price in both. The first evidence stops after twelve words; the other two are
  // shorter and run to the end of their line.
  return json::array(
      {verdict(plain, kLongLine,
               "editor saves every draft automatically so that nothing is "
               "ever lost while",
               1000),
       verdict("price", "The Pro plan costs 20 dollars a month",
               "Pro plan costs 20 dollars a month", 2000),
       verdict(plain, "Sharing works with one click", "works with one click", 4000)});
}

json paragraph(std::string text) { return {{"kind", "paragraph"}, {"text", text}}; }

// Facts as the fast article's prompt lists them.
json fact_items(std::size_t n) {
  std::vector<writing::Verdict> facts;
  // Ids count from 1 and go into both the wording and the time, so fact 6 says "Fact number 6" and
  // stands at 6000 ms. A fact placed in the wrong section then shows in its text as well as in
  // factIds.
  for (std::size_t id = 1; id <= n; ++id) {
    facts.push_back({.kind = "fact",
                     .statement = "Fact number " + std::to_string(id) + " about the app.",
                     .evidence = "",
                     .timestamp_ms = static_cast<int64_t>(id) * 1000});
  }
  // The verdicts are given no id of their own here; the expected factIds count from 1 in the order
  // of this list.
  return pipeline::fact_prompt_items(facts);
}

// One row of the table. `name` selects the echo's rule and `template_name` the prompt, and they
// differ where templates share a rule: section serves write_section, review_section and
// cohere_section. `expected` may list fewer members than the reply has; the ones it leaves out are
// checked by the schema alone.
struct Case {
  std::string label;  // what the case shows
  std::string name;   // the schema name
  std::string template_name;
  json context;   // the template's variables
  json schema;    // from the real builder
  json expected;  // members the reply must hold, exactly
};

// A section with one block of each kind, as the review, audit and
// coherence prompts show it and as the echo must give it back.
const ArticleSection kShown = {
    .id = "s1",
    .heading = "Setting up",
    .blocks = {writing::Paragraph{"First paragraph."}, writing::Quote{"It just works.", 4000},
               writing::Figure{"f_0002", "The wizard.", "The wizard."},
               writing::Heading{3, "Saving"}, writing::List{{"Open it", "Save it"}},
               writing::Paragraph{"Second paragraph."}}};
// The blocks keep their order, but the quote, second in kShown, leaves the list and becomes a
// member of its own, so six blocks come back as five. The review and cohere rows can share this
// value because both print the section with section_prompt_text.
const json kShownReply = {{"heading", "Setting up"},
                          {"blocks",
                           {paragraph("First paragraph."),
                            {{"kind", "figure"},
                             {"frameId", "f_0002"},
                             {"caption", "The wizard."},
                             {"alt", "The wizard."}},
                            {{"kind", "heading"}, {"level", 3}, {"text", "Saving"}},
                            {{"kind", "list"}, {"items", {"Open it", "Save it"}}},
                            paragraph("Second paragraph.")}},
                          {"quote", {{"text", "It just works."}, {"timestampMs", 4000}}}};

std::string topics_json(const std::vector<writing::Topic>& topics) {
  // The template variable is one string of finished JSON, not a list, and the echo has to read the
  // topics back out of the prompt text.
  return util::write_json(pipeline::topics_prompt_json(topics));
}

// Each section becomes a heading and one flattened text, in which the figure's caption counts as a
// line. That is why the audit row expects "The wizard." as its intro, while the intro_conclusion
// row, which prints the same sections through another function, expects "There is a free plan."
json audit_sections() {
  json out = json::array();
  for (const ArticleSection& s : kWritten)
    out.push_back({{"heading", s.heading}, {"text", text::join_flattened_texts(s)}});
  return out;
}

// A new rule needs at least one row here, or the coverage test below fails. Two limits are easy to
// miss in the framing rows: the title is cut at 60 characters even inside a word, so "sixty" ends
// as "sixt", and the slug is made from the focus keyword, or from the title when the keyword is
// empty, which gives note-app and old-title.
std::vector<Case> cases() {
  // Shared by two rows that print it differently: write_section through frame_prompt_objects and
  // review_section through figure_prompt_objects.
  const pipeline::SectionFrames shown_frames = pipeline::section_frames(kFrameIds, kFrames);
  // f_0002 comes first, and the frame_pick row expects that id alone although its max_frames is 2.
  const std::vector<pipeline::FrameRef> candidates(kFrames.begin(), kFrames.end());
  // "Teh" gives a proofreader something to correct, yet the proofread row expects an empty list:
  // the echo never proposes a change there.
  const std::vector<std::string> texts = {"Teh text.", "Fine text."};
  const std::vector<uint64_t> batch = {0, 1};
  // In the merge row the topics arrive out of order and overlap: B runs from 480000 to 1020000 and
  // A from 0 to 540000. Sorted by start, A is cut back to end at 480000, where B begins, and B
  // keeps its end. The window row takes its times from the window's bounds instead, so its only
  // topic ends at 1020000 although the last transcript line starts at 4000.
  return {
      {"a window is one topic named by its first line",
       "topics",
       "topics_window",
       {{"window_start_ms", 1000},
        {"window_end_ms", 1020000},
        {"chapters", json::array()},
        {"transcript", transcript()}},
       writing::topics_schema(),
       {{"topics",
         {{{"title", "The editor saves every draft automatically"},
           {"summary", kLongLine},
           {"startMs", 1000},
           {"endMs", 1020000}}}}}},
      {"a merge orders the topics and ends each where the next starts",
       "topics",
       "topics_reduce",
       {{"duration_ms", 1020000},
        {"topics_json", topics_json({{"B", "b", 480000, 1020000}, {"A", "a", 0, 540000}})}},
       writing::topics_schema(),
       {{"topics",
         {{{"title", "A"}, {"summary", "a"}, {"startMs", 0}, {"endMs", 480000}},
          {{"title", "B"}, {"summary", "b"}, {"startMs", 480000}, {"endMs", 1020000}}}}}},
      {"an outline is the fewest sections as equal slices, each heading once",
       "outline",
       "outline",
       {{"content_type", "review"},
        {"duration_ms", 600000},
        {"given_keyword", ""},
        {"article_language", "English"},
        {"min_sections", 6},
        {"max_sections", 8},
        {"topics_json", topics_json({{"Setup", "How setup works.", 0, 250000},
                                     {"Pricing", "What it costs.", 250000, 600000}})}},
       writing::outline_schema(),
       [] {
         // min_sections is 6, so the 600000 ms are divided into six slices of 100000 each. The
         // lambda is called on the spot, which lets a loop build the expected sections inside the
         // table.
         json sections = json::array();
         for (int k = 0; k < 6; ++k) {
           // A slice belongs to the topic in which it starts. Slice 2 starts at 200000, before
           // Setup ends at 250000, so it is still Setup although half of it lies in Pricing;
           // slices 3 to 5 are Pricing.
           const bool setup = k < 3;
           const std::string name = setup ? "Setup" : "Pricing";
           // k % 3 is the position within the topic, since each topic gets three slices. The first
           // keeps the bare name and the others add a number to stay distinct: slice 4 is "Pricing
           // (part 2)".
           sections.push_back(
               {{"heading", k % 3 == 0 ? name : fmt::format("{} (part {})", name, k % 3 + 1)},
                {"keyPoints", {setup ? "How setup works." : "What it costs."}},
                {"startMs", k * 100000},
                {"endMs", (k + 1) * 100000}});
         }
         // Title and summary come from the first topic, and the focus keyword is empty because
         // given_keyword is. The next row has no topics, so its title falls back to "Scripted
         // article", its 1000 ms split at 500, and each heading doubles as its key point.
         return json{{"title", "Setup"},   {"summary", "How setup works."},
                     {"focusKeyword", ""}, {"secondaryKeywords", json::array()},
                     {"angle", ""},        {"sections", sections}};
       }()},
      {"an outline without topics has numbered parts",
       "outline",
       "outline",
       {{"content_type", "seo"},
        {"duration_ms", 1000},
        {"given_keyword", "note app"},
        {"article_language", "English"},
        {"min_sections", 2},
        {"max_sections", 3},
        {"topics_json", topics_json({})}},
       writing::outline_schema(),
       {{"title", "Scripted article"},
        {"sections",
         {{{"heading", "Part 1"}, {"keyPoints", {"Part 1"}}, {"startMs", 0}, {"endMs", 500}},
          {{"heading", "Part 2"}, {"keyPoints", {"Part 2"}}, {"startMs", 500}, {"endMs", 1000}}}}}},
      {"facts are the lines of four words or more",
       "facts",
       "facts",
       {{"transcript", transcript()}, {"screen", ""}, {"found", json::array()}},
       writing::facts_schema(),
       {{"verdicts", gathered("fact")}}},
      {"verdicts are the same lines as strengths and prices",
       "verdicts",
       "verdicts",
       {{"transcript", transcript()},
        {"screen", ""},
        {"found", {{{"kind", "price"}, {"statement", "It costs money."}}}}},
       writing::verdicts_schema(),
       {{"verdicts", gathered("positive")}}},
      {"picks are every numbered line",
       "picks",
       "pick_lines",
       {{"max", 5},
        {"found", json::array()},
        {"lines", "1. The editor saves drafts\n2. Hi everyone\n12. It costs 20 dollars"}},
       writing::picks_schema(),
       {{"picks",
         {{{"line", 1}, {"kind", "fact"}},
          {{"line", 2}, {"kind", "fact"}},
          {{"line", 12}, {"kind", "fact"}}}}}},
      {"a frame pick is the first frame offered",
       "frame_pick",
       "frame_pick",
       {{"max_frames", 2},
        {"heading", "Setup"},
        {"key_points", {"The wizard"}},
        {"frames", pipeline::frame_pick_values(candidates)}},
       writing::frame_pick_schema(kFrameIds),
       {{"frameIds", {"f_0002"}}}},
      {"a transcript fix gives the fragment back unchanged",
       "transcript_fix",
       "transcript_fix",
       {{"terms", "Quillory"}, {"text", "Open quilery now\nand then save  "}},
       writing::transcript_fix_schema(),
       {{"text", "Open quilery now\nand then save  "}}},
      {"a new section has a paragraph per three transcript lines, each frame after its time",
       "section",
       "write_section",
       {{"article_title", "Note App Review"},
        {"video_title", "Note App"},
        {"focus_keyword", "note app"},
        {"secondary_keywords", ""},
        {"angle", ""},
        {"heading", "Saving and sharing"},
        {"key_points", {"Saving"}},
        {"screen_text", "[1000] Settings screen open now"},
        {"plan",
         "1. Getting started \u2014 Install\n2. Saving and sharing \u2014 Saving\n"
         "   Reports (price): The plan costs 9 dollars."},
        {"frames", pipeline::frame_prompt_objects(shown_frames)},
        {"verdicts", json::array()},
        {"elsewhere", json::array()},
        {"transcript", transcript()}},
       writing::section_schema_limited(kFrameIds, 6),
       {{"heading", "Saving and sharing"},
        {"blocks",
         {paragraph(kLongLine + " The Pro plan costs 20 dollars a month Hello there"),
          {{"kind", "figure"},
           {"frameId", "f_0002"},
           {"caption", "The wizard"},
           {"alt", "The wizard"}},
          paragraph("Sharing works with one click"),
          {{"kind", "figure"},
           {"frameId", "f_0005"},
           {"caption", "The list"},
           {"alt", "The list"}}}},
        {"quote", nullptr}}},
      {"a reviewed section comes back block for block",
       "section",
       "review_section",
       {{"article_title", "Note App Review"},
        {"section", text::section_prompt_text(kShown)},
        {"findings", {"Too short."}},
        {"figures", pipeline::figure_prompt_objects(shown_frames)},
        {"screen_text", ""},
        {"screen_lines", ""},
        {"transcript", transcript()},
        {"verdicts", json::array()},
        {"elsewhere", json::array()},
        {"budget", 200}},
       writing::section_schema_limited(kFrameIds, 7),
       kShownReply},
      {"a cohered section comes back block for block",
       "section",
       "cohere_section",
       {{"article_title", "Note App Review"},
        {"section", text::section_prompt_text(kShown)},
        {"facts", json::array()},
        {"figures", "f_0002, f_0005"},
        {"budget", 200}},
       writing::section_schema_limited(kFrameIds, 7),
       kShownReply},
      {"the framing is cut to 60 characters, its parts three different lines",
       "framing",
       "intro_conclusion",
       {{"focus_keyword", "Note App"},
        {"secondary_keywords", ""},
        {"angle", ""},
        {"outline_title", "A very long outline title that goes on and on well past sixty chars"},
        {"content_type", "review"},
        {"sections", pipeline::intro_section_objects(kWritten)}},
       writing::article_meta_schema(),
       {{"title", "A very long outline title that goes on and on well past sixt"},
        {"summary", "Setup takes five minutes."},
        {"intro", "There is a free plan."},
        {"conclusion", "It costs 20 dollars."},
        {"slug", "note-app"},
        {"keywords", {"Note App"}},
        {"faq", json::array()}}},
      {"an audited framing keeps its title",
       "framing",
       "audit_framing",
       {{"title", "Old title"},
        {"summary", "S."},
        {"intro", "I."},
        {"conclusion", "C."},
        {"meta_title", "Meta"},
        {"meta_description", "Desc"},
        {"faq", json::array()},
        {"findings", json::array()},
        {"sections", audit_sections()},
        {"focus_keyword", ""},
        {"content_type", "seo"}},
       writing::article_meta_schema(),
       {{"title", "Old title"}, {"slug", "old-title"}, {"intro", "The wizard."}}},
      {"a question per section, answered by its first line",
       "faq",
       "faq",
       {{"wanted", 3},
        {"first_person", false},
        {"existing", json::array()},
        {"title", "T"},
        {"summary", "S."},
        {"intro", "I."},
        {"conclusion", "C."},
        {"sections", pipeline::sections_for_prompt(kWritten)}},
       writing::faq_schema(),
       {{"faq",
         {{{"question", "How long does setup take?"}, {"answer", "Setup takes five minutes."}},
          {{"question", "Pricing?"}, {"answer", "There is a free plan."}}}}}},
      {"a fast article has a section per five facts",
       "fast_article",
       "fast_article",
       {{"content_type", "review"},
        {"facts", fact_items(6)},
        {"video_title", "Note App Review"},
        {"given_keyword", "note app"},
        {"min_sections", 2},
        {"max_sections", 4},
        {"words", 800}},
       writing::fast_article_schema(),
       {{"focusKeyword", "note app"},
        {"title", "Note App Review"},
        {"summary", "Fact number 1 about the app."},
        {"intro", "Fact number 2 about the app."},
        {"conclusion", "Fact number 6 about the app."},
        {"sections",
         {{{"heading", "Fact number 1 about the app."},
           {"factIds", {1, 2, 3, 4, 5}},
           {"blocks",
            {paragraph("Fact number 1 about the app."), paragraph("Fact number 2 about the app."),
             paragraph("Fact number 3 about the app."), paragraph("Fact number 4 about the app."),
             paragraph("Fact number 5 about the app.")}}},
          {{"heading", "Fact number 6 about the app."},
           {"factIds", {6}},
           {"blocks", {paragraph("Fact number 6 about the app.")}}}}}}},
      {"many facts fill no more sections than allowed, each heading once",
       "fast_article",
       "fast_article",
       {{"content_type", "seo"},
        {"facts", fact_items(12)},
        {"video_title", ""},
        {"given_keyword", ""},
        {"min_sections", 1},
        {"max_sections", 2},
        {"words", 500}},
       writing::fast_article_schema(),
       [] {
         // Twelve facts at five to a section would need three sections, but max_sections is 2, so
         // each takes six. The other two rows show the remaining cases: six facts split into five
         // and one, and three facts split into two and one because min_sections is 2.
         json sections = json::array();
         // The sections open at facts 1 and 7, and each takes the statement of its first fact as
         // heading, so no heading repeats.
         for (int first : {1, 7}) {
           json ids = json::array();
           json blocks = json::array();
           // The ids run on without gaps, 1 to 6 and 7 to 12, and each fact gives one paragraph,
           // so factIds and blocks have the same length.
           for (int id = first; id < first + 6; ++id) {
             ids.push_back(id);
             blocks.push_back(paragraph(fmt::format("Fact number {} about the app.", id)));
           }
           sections.push_back({{"heading", fmt::format("Fact number {} about the app.", first)},
                               {"factIds", ids},
                               {"blocks", blocks}});
         }
         // With an empty video_title the title falls back to the fixed text. Summary, intro and
         // conclusion are not listed, so for this row only the schema checks them.
         return json{{"title", "Scripted article"}, {"sections", sections}};
       }()},
      {"three facts still make two sections",
       "fast_article",
       "fast_article",
       {{"content_type", "seo"},
        {"facts", fact_items(3)},
        {"video_title", ""},
        {"given_keyword", ""},
        {"min_sections", 2},
        {"max_sections", 3},
        {"words", 500}},
       writing::fast_article_schema(),
       {{"title", "Scripted article"},
        {"sections",
         {{{"heading", "Fact number 1 about the app."},
           {"factIds", {1, 2}},
           {"blocks",
            {paragraph("Fact number 1 about the app."),
             paragraph("Fact number 2 about the app.")}}},
          {{"heading", "Fact number 3 about the app."},
           {"factIds", {3}},
           {"blocks", {paragraph("Fact number 3 about the app.")}}}}}}},
      {"grounding flags nothing",
       "grounding",
       "ground_check",
       {{"source", "S"},
        {"framing", false},
        {"brief", ""},
        {"sentences", {"One.", "Two."}},
        {"earlier", ""}},
       writing::ground_schema(),
       {{"unsupported", json::array()}, {"repeated", json::array()}}},
      {"a quote is complete",
       "quote_check",
       "quote_check",
       {{"heading", "Setup"}, {"text", "It just works."}},
       writing::quote_check_schema(),
       {{"complete", true}}},
      {"proofreading corrects nothing",
       "proofread",
       "proofread",
       {{"language", "English"}, {"items", pipeline::proofread_items(batch, texts)}},
       writing::proofread_schema(),
       {{"corrections", json::array()}}},
      {"extras are twelve empty lists",
       "extras",
       "extras",
       {{"content_type", "review"},
        {"sections", pipeline::sections_for_prompt(kWritten)},
        {"points", json::array()},
        {"first_person", false}},
       writing::extras_schema(),
       {{"pros", json::array()}, {"whatsNew", json::array()}}},
      {"no regions to hide",
       "regions",
       "frame_locate",
       {{"width", 640}, {"height", 360}, {"hide_faces", true}, {"extra", ""}},
       writing::frame_locate_schema(),
       {{"regions", json::array()}}},
      {"no prices read",
       "prices",
       "price_read",
       {{"hint", "$9.99"}},
       writing::price_read_schema(),
       {{"prices", json::array()}}},
      {"the keyword is the phrase sent",
       "keyword",
       "keyword_translate",
       {{"keyword", "Notiz App"}, {"language", "German"}},
       writing::keyword_schema(),
       {{"keyword", "Notiz App"}}},
  };
}

// A failed ASSERT leaves the whole test, so the rows after a prompt that does not render, or a
// reply that is not an object, do not run. A failed EXPECT lets the loop go on.
TEST(ScriptedEcho, EveryTemplateGetsASchemaValidReplyWithItsRulesValues) {
  // The vector that cases() returns lives until the loop ends, so `c` and the schema address
  // passed on below stay valid.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    auto prompt = prompts::render_prompt(c.template_name, c.context);
    ASSERT_TRUE(prompt) << prompt.error();
    // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
    // object check instead of throwing.
    json reply = json::parse(echo_reply(c.name, *prompt, &c.schema), nullptr, false);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(writing::schema_errors(c.schema, reply), std::nullopt);
    // Only the listed members are compared. A listed key that the reply lacks reads as null, so a
    // mismatch with any other value is reported under that key.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(reply[key], value) << key;
  }
}

// The check runs one way: a rule without a row fails, while several rows may share one name.
// Adding a name to echo_names() therefore means adding a row to cases() as well.
TEST(ScriptedEcho, EveryNamedRuleIsCoveredByATemplate) {
  std::vector<std::string> covered = {"frame"};  // the frame description test below
  for (const Case& c : cases()) covered.push_back(c.name);
  for (std::string_view name : echo_names()) {
    EXPECT_NE(std::ranges::find(covered, name), covered.end()) << name;
  }
}

// The frame schema uses bounds the validator does not know; the stage's own
// reader is the yardstick.
TEST(ScriptedEcho, AFrameDescriptionReadsAsACaptionWithoutVisibleText) {
  // This template is rendered without variables, so an empty object has to be enough.
  auto prompt = prompts::render_prompt("frame_describe", json::object());
  ASSERT_TRUE(prompt);
  const json schema = pipeline::frame_describe_schema();
  // parse_described must accept the reply text as it stands, with no JSON parsing here beforehand.
  auto described = pipeline::parse_described(echo_reply("frame", *prompt, &schema));
  ASSERT_TRUE(described) << described.error().text();
  EXPECT_FALSE(described->caption.empty());
  EXPECT_EQ(described->visible_text, "");
  // Normalising must leave the frame type and the usefulness as they are, which shows that the
  // echo already sends values the stage keeps rather than ones it has to correct.
  const pipeline::Described normal = pipeline::normalize_described(*described);
  EXPECT_EQ(normal.frame_type, described->frame_type);
  EXPECT_EQ(normal.usefulness, described->usefulness);
}

TEST(ScriptedEcho, NamesWithoutARuleGetTheirSchemaOrThePlainReply) {
  // Two required members of different types and no others allowed: an empty object, an extra key
  // or a wrong type would fail the validation.
  const json schema = {{"type", "object"},
                       {"properties", {{"a", {{"type", "string"}}}, {"n", {{"type", "integer"}}}}},
                       {"required", {"a", "n"}},
                       {"additionalProperties", false}};
  json reply = json::parse(echo_reply("summary", "Any prompt.", &schema), nullptr, false);
  EXPECT_EQ(writing::schema_errors(schema, reply), std::nullopt);
  // The plain reply is not JSON, so it is compared as text. It is returned for the empty name and
  // also for an unknown name that comes without a schema.
  EXPECT_EQ(echo_reply("", "Reply with a single JSON object.", nullptr), kPlainEchoReply);
  EXPECT_EQ(echo_reply("summary", "Any prompt.", nullptr), kPlainEchoReply);
}

TEST(ScriptedEcho, HostilePromptsStillGetReadableValidReplies) {
  // Broken UTF-8 in a line, and a prompt asking for an absurd number of sections.
  std::string broken = "[1000] The price is 20 \xff\xfe euros today";
  // The parser rejects bytes that are not UTF-8, so this passes only if the echo does not copy the
  // broken bytes into its reply unchanged. The null schema also shows that a named rule works
  // without one.
  json facts = json::parse(echo_reply("facts", broken, nullptr), nullptr, false);
  ASSERT_TRUE(facts.is_object());
  EXPECT_EQ(writing::schema_errors(writing::facts_schema(), facts), std::nullopt);
  // The line has a digit, so it is a price even with the broken bytes after the number.
  EXPECT_EQ(facts["verdicts"][0]["kind"], "price");

  // The minimum is far above the maximum, and the duration is the largest signed 64-bit value, so
  // working out a slice as k * duration / n would overflow from k = 2 on.
  json outline = json::parse(
      echo_reply("outline", "a video of 9223372036854775807 ms, between 999999999 and 1 sections",
                 nullptr),
      nullptr, false);
  ASSERT_TRUE(outline.is_object());
  EXPECT_EQ(writing::schema_errors(writing::outline_schema(), outline), std::nullopt);
  // The echo stops at 100 sections whatever the prompt asks for. This is an ASSERT because back()
  // below needs a list that is not empty.
  ASSERT_EQ(outline["sections"].size(), 100u);
  // The duration does not divide evenly by 100, yet the last slice must end exactly on it, with
  // nothing lost to rounding.
  EXPECT_EQ(outline["sections"].back()["endMs"], 9223372036854775807);
}

}  // namespace
}  // namespace quillory::peers
