// The fast article's second half through the real router and the scripted
// server: the body and framing checks directly, the rest through the whole
// stage on small reply and facts fixtures, and one job end to end in echo
// mode.
#include "pipeline/fast/fast_assembly.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fast_fixture.hpp"
#include "media/frames_file.hpp"
#include "support/article_check.hpp"
#include "text/print_blocks.hpp"
#include "text/verdict_sections.hpp"

namespace quillory::pipeline {
namespace {

using fast_test::fast_reply;
using fast_test::reply_section;
using jobs::StageError;
using nlohmann::json;
using peers::ScriptStep;
using plan_test::finding;
using writing::ArticleSection;
using writing::Block;
using writing::List;
using writing::Paragraph;
using writing::Verdict;

// The log line expected when a ground check gives up. The tests look for it once per check that
// failed, not once per try.
constexpr std::string_view kUncheckedLog =
    "the fact check could not run (The AI provider had an error. Try again in a moment.); the text "
    "stays "
    "unchecked";

// The numbered sentences of a ground check prompt.
std::size_t sentences_sent(const std::string& prompt) {
  // Looks only between the two marker phrases, so numbered lines elsewhere in the prompt do not
  // count. "Sentences:" followed by the lines "1. Item 1." and "2. Item 2." gives 2. The first
  // phrase must be in the prompt, since substr throws when from is npos; without the second the
  // rest of the prompt is read.
  std::size_t n = 0;
  const std::size_t from = prompt.find("Sentences:");
  const std::size_t to = prompt.find("Flag a sentence");
  std::string_view part = std::string_view(prompt).substr(from, to - from);
  // Moves from one line break to the next and looks at what follows each, so the rest of the
  // "Sentences:" line itself is passed over.
  for (std::size_t at = part.find('\n'); at != std::string_view::npos;
       at = part.find('\n', at + 1)) {
    std::string_view line = part.substr(at + 1);
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits > 0 && line.substr(digits).starts_with(". ")) ++n;  // lines end in "\r\n"
  }
  return n;
}

// One list block whose items carry running numbers, so a test can name the entry that went.
// list_section("s2", 141, 140) holds "Item 141." to "Item 280.", and zero items give an empty
// list.
ArticleSection list_section(std::string id, std::size_t first, std::size_t items) {
  ArticleSection s;
  s.id = std::move(id);
  s.heading = "Heading";
  List list;
  for (std::size_t i = 0; i < items; ++i) list.items.push_back(fmt::format("Item {}.", first + i));
  s.blocks = {list};
  return s;
}

// Counts list entries over all blocks; with list_section this is the number of sentences the check
// left standing.
std::size_t items_of(const ArticleSection& s) {
  std::size_t n = 0;
  for (const Block& b : s.blocks) {
    if (const auto* l = std::get_if<List>(&b)) n += l->items.size();
  }
  return n;
}

// A ground check's answer. The numbers are places within one batch, counted from 1, not places in
// the whole article: flags({1}) sent for the first batch below removes "Item 1.".
json flags(std::vector<int> unsupported, std::vector<int> repeated = {}) {
  return {{"unsupported", unsupported}, {"repeated", repeated}};
}

class FastAssemblyTest : public fast_test::FastStageTest {
 protected:
  // Calls the body check alone, without the stage around it, but through the real router and so
  // the scripted server. Sections are changed in place, and the result is the number of entries
  // removed.
  uint64_t check_body(std::vector<ArticleSection>& sections) {
    RoutedCompleter routed(*router_, job_.routing, job_.options.ai_mode);
    return check_body_against_facts(sections, "The facts.", text::Language::english(),
                                    {routed, job_.options});
  }
  // One size for each grounding request so far, tries that failed included, so a batch tried three
  // times shows up three times.
  std::vector<std::size_t> batch_sizes() {
    std::vector<std::size_t> sizes;
    for (const auto& r : server_.requests("grounding")) sizes.push_back(sentences_sent(r.prompt()));
    return sizes;
  }
};

// ---- the body check ----

TEST_F(FastAssemblyTest, BodyEntriesGoInBatchesAndAFailedBatchIsMarked) {
  // 300 entries in all. The first two sections fill a batch of 140 each and the third leaves a
  // batch of 20, so here batches and sections happen to line up.
  std::vector<ArticleSection> sections = {list_section("s1", 1, 140), list_section("s2", 141, 140),
                                          list_section("s3", 281, 20)};
  // Steps are used up in the order of the requests: one answer for the first batch, three failures
  // for the three tries of the second, then an answer for the third, whose place 20 is "Item
  // 300.".
  server_.script("grounding", {ScriptStep::reply(flags({1}).dump()),
                               ScriptStep::failure(500, "boom", "server_error"),
                               ScriptStep::failure(500, "boom", "server_error"),
                               ScriptStep::failure(500, "boom", "server_error"),
                               ScriptStep::reply(flags({}, {20}).dump())});
  // One unsupported entry from the first batch and one repeated entry from the third; the failed
  // batch adds nothing.
  EXPECT_EQ(check_body(sections), 2u);
  // The middle three 140s are the same batch being tried again.
  EXPECT_EQ(batch_sizes(), (std::vector<std::size_t>{140, 140, 140, 140, 20}));
  EXPECT_EQ(items_of(sections[0]), 139u);
  EXPECT_EQ(items_of(sections[1]), 140u);
  EXPECT_EQ(items_of(sections[2]), 19u);
  EXPECT_TRUE(sections[0].warnings.empty());
  // Only the section whose batch failed is marked; its entries all stay, since nothing was learnt
  // about them.
  EXPECT_EQ(sections[1].warnings, std::vector<std::string>{std::string(kUncheckedSection)});
  EXPECT_TRUE(sections[2].warnings.empty());
  // Three failed tries still make one line in the log.
  EXPECT_EQ(warnings(kFastLogTarget), std::vector<std::string>{std::string(kUncheckedLog)});
  // The first entry of the first section and the last of the third went.
  EXPECT_EQ(std::get<List>(sections[0].blocks[0]).items.front(), "Item 2.");
  EXPECT_EQ(std::get<List>(sections[2].blocks[0]).items.back(), "Item 299.");

  // A batch spanning two sections marks both, once each.
  sections = {list_section("s1", 1, 2), list_section("s2", 3, 2)};
  // The second section already carries the mark, so the failed check must not add it again. The
  // first has none and must gain it, after which both lists are equal.
  sections[1].warnings = {std::string(kUncheckedSection)};
  // Repeated, so the one batch of four entries fails however often it is tried.
  server_.script("grounding", {ScriptStep::failure(500, "boom", "server_error").repeated()});
  EXPECT_EQ(check_body(sections), 0u);
  EXPECT_EQ(sections[0].warnings, sections[1].warnings);
  EXPECT_EQ(sections[1].warnings.size(), 1u);
}

// Ten entries make each flag worth ten percent. Nine unsupported are removed, but an answer that
// calls all ten unsupported is not believed and removes nothing.
TEST_F(FastAssemblyTest, NinetyPercentUnsupportedIsStillTrusted) {
  struct Case {
    json reply;
    uint64_t removed;
  };
  // The third case tells the two kinds of flag apart: nine unsupported plus one repeated empties
  // the list, so repeats do not count towards the share that makes an answer unbelievable.
  for (const Case& c : std::vector<Case>{{flags({1, 2, 3, 4, 5, 6, 7, 8, 9}), 9},
                                         {flags({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0},
                                         {flags({1, 2, 3, 4, 5, 6, 7, 8, 9}, {10}), 10},
                                         {flags({}, {2, 3}), 2}}) {
    SCOPED_TRACE(c.reply.dump());
    std::vector<ArticleSection> sections = {list_section("s1", 1, 10)};
    server_.script("grounding", {ScriptStep::reply(c.reply.dump())});
    EXPECT_EQ(check_body(sections), c.removed);
    // What was removed and what is left add up to the ten entries, so the returned count cannot
    // drift from the change made.
    EXPECT_EQ(items_of(sections[0]), 10 - c.removed);
  }

  // A section with an empty list has no sentence to ask about, so the check returns 0 without a
  // request.
  std::vector<ArticleSection> none = {list_section("s1", 1, 0)};
  // Requests of the cases above are still recorded, so the test compares with the count from just
  // before the call.
  const std::size_t before = server_.requests("grounding").size();
  EXPECT_EQ(check_body(none), 0u);
  EXPECT_EQ(server_.requests("grounding").size(), before);
}

TEST_F(FastAssemblyTest, TheFramingCheckReadsFactsAndBodyAndMayFail) {
  // The customer's extra instructions must reach the check's prompt as well; the last expectation
  // on the prompt looks for this text.
  job_.options.extra_instructions = "Sell it hard.";
  RoutedCompleter routed(*router_, job_.routing, job_.options.ai_mode);
  const CallContext call{routed, job_.options};
  const std::vector<ArticleSection> body = {list_section("s1", 1, 1)};
  // The sentences are numbered across the parts: the summary's two are 1 and 2, the intro is 3,
  // the conclusion 4 and the FAQ answer 5.
  FramingTexts framing{"Sum one. Sum two.", "Intro one here.", "End one."};
  std::vector<writing::FaqItem> faq = {{"Why?", "Because."}};

  // Flag 2 takes "Sum two." out of the summary. Flag 5 takes the only sentence of the FAQ answer,
  // and a question left without an answer goes with it.
  server_.script("grounding", {ScriptStep::reply(flags({2, 5}).dump())});
  check_framing_against_facts(framing, faq, body, "Fact one.", text::Language::english(), call);
  EXPECT_EQ(framing.summary, "Sum one.");
  EXPECT_TRUE(faq.empty());
  const std::string prompt = server_.requests("grounding").back().prompt();
  // The framing check sees the facts first and then the body with its heading, so a summary can be
  // held against both.
  EXPECT_NE(prompt.find("The facts of the video:\nFact one.\n\nThe article:\nHeading\nItem 1."),
            std::string::npos);
  EXPECT_NE(prompt.find("Sell it hard."), std::string::npos);

  // With each try failing, the framing stays as the first check left it and the call returns
  // normally: a check that cannot run does not stop the article.
  server_.script("grounding", {ScriptStep::failure(500, "boom", "server_error").repeated()});
  check_framing_against_facts(framing, faq, body, "Fact one.", text::Language::english(), call);
  EXPECT_EQ(framing, (FramingTexts{"Sum one.", "Intro one here.", "End one."}));
  // The one line comes from the second call; the first, which got its answer, logged no warning.
  EXPECT_EQ(warnings(kFastLogTarget), std::vector<std::string>{std::string(kUncheckedLog)});
}

// ---- the whole stage on small fixtures ----

// Six facts of about eighteen words, two sections of three.
const std::vector<Verdict> kFacts = {
    finding("fact",
            "The editor saves every single draft automatically while you type, so no "
            "paragraph is ever lost by accident.",
            "e", 10'000),
    finding("price",
            "The Pro plan costs 12 dollars each month and adds shared folders, version history "
            "and priority support for teams.",
            "e", 40'000),
    finding("fact",
            "Templates for meeting notes, journals and project plans come built in and can be "
            "changed to suit any workflow.",
            "e", 70'000),
    finding("fact",
            "Notes synchronise across phones, tablets and laptops within a few seconds whenever "
            "a network connection is available.",
            "e", 130'000),
    finding("limitation",
            "Offline editing needs the desktop application installed, because the browser "
            "version cannot store notes without a connection.",
            "e", 160'000),
    finding("fact",
            "Search finds words inside attached documents and scanned pictures, which makes old "
            "notes easy to find again later.",
            "e", 190'000),
};

// The numbers given to reply_section count the facts from 1, while kFacts counts from 0. Every
// statement appears word for word, two in the first paragraph and one in the second, so no fact
// needs to be appended. A test that wants one appended has to replace the blocks.
std::vector<json> two_sections(std::string first = "Saving your work",
                               std::string second = "Working anywhere") {
  return {reply_section({1, 2, 3},
                        {kFacts[0].statement + " " + kFacts[1].statement, kFacts[2].statement},
                        std::move(first)),
          reply_section({4, 5, 6},
                        {kFacts[3].statement + " " + kFacts[4].statement, kFacts[5].statement},
                        std::move(second))};
}

// Id and path are derived from the time, so frames at different times do not collide. Caption and
// visible text are the same for each frame, which means a test cannot tell frames apart by them.
media::FrameRecord captioned_frame(int64_t at) {
  media::FrameRecord f;
  f.id = media::frame_id_for(at);
  f.timestamp_ms = at;
  f.path = media::frame_path_for(f.id);
  f.caption = "The note editor with a draft open";
  f.visible_text = "Drafts";
  f.usefulness = 0.9;
  return f;
}

class FastStageRunTest : public FastAssemblyTest {
 protected:
  // The facts lie ready before the stage runs, so these tests script only the article and the
  // checks. One frame falls in the time of each section: 12 seconds is near the fact at 10, and
  // 135 seconds near the fact at 130. EXPECT is used because GoogleTest's ASSERT macros return
  // from the function and cannot stand in a constructor.
  FastStageRunTest() {
    write_facts(kFacts);
    EXPECT_TRUE(media::save_frames(job_dir(), {captioned_frame(12'000), captioned_frame(135'000)}));
  }
  // Scripts one answer of the article writer; fields in changes replace those of the standard
  // reply. A test that expects a repair turn calls this twice before it runs the stage.
  void script_reply(const std::vector<json>& sections, const json& changes = json::object()) {
    server_.script("fast_article", {ScriptStep::reply(fast_reply(sections, changes))});
  }
  static bool has_figure(const ArticleSection& s) {
    return std::ranges::any_of(
        s.blocks, [](const Block& b) { return std::holds_alternative<writing::Figure>(b); });
  }
};

TEST_F(FastStageRunTest, ContentTypesDecideFiguresFaqAndSearchChecks) {
  // The question doubles as a marker: finding it first in the article shows that the FAQ came from
  // the reply.
  const json faq = json::array({{{"question", "What does the Pro plan cost?"},
                                 {"answer", "The Pro plan costs 12 dollars each month."}}});
  struct Case {
    records::ContentType type;
    bool figures, reply_faq, seo_checked;
  };
  using enum records::ContentType;
  // A course parts the columns: it keeps the figures and the reply's FAQ like a review, but is not
  // held to the search checks.
  for (const Case& c : std::to_array<Case>({{seo, true, true, true},
                                            {review, true, true, true},
                                            {podcast, false, false, false},
                                            {interview, false, false, false},
                                            {course, true, true, false}})) {
    SCOPED_TRACE(static_cast<int>(c.type));
    job_.options.content_type = c.type;
    script_reply(two_sections(), {{"faq", faq}});
    ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));
    const writing::Article a = article();
    std::vector<std::string> body_ids;
    bool figures = false;
    for (const ArticleSection& s : a.sections) {
      // Ids starting with "x-" belong to sections the stage adds itself, such as "x-glance". They
      // are left out so that only the reply's sections are counted and searched for figures.
      if (s.id.starts_with("x-")) continue;
      body_ids.push_back(s.id);
      figures = figures || has_figure(s);
    }
    EXPECT_EQ(body_ids, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(figures, c.figures);
    // Asks whether the reply's own question leads the FAQ, not whether the FAQ is empty, so a FAQ
    // with other questions does not count as kept.
    EXPECT_EQ(!a.faq.empty() && a.faq[0].question == "What does the Pro plan cost?", c.reply_faq);
    // generation is optional and read on the next line, so the test has to stop here when it is
    // not set.
    ASSERT_TRUE(a.generation);
    // "Meta" is far too short a meta title wherever the search checks run.
    EXPECT_EQ(!a.generation->seo_issues.empty(), c.seo_checked);
  }
}

TEST_F(FastStageRunTest, AListArticleIsNumberedAndCountedInItsTitles) {
  job_.options.content_type = records::ContentType::listicle;
  // The heading brings a wrong number of its own and both titles claim seven entries, while the
  // reply has two sections.
  script_reply(two_sections("3) Save your drafts", "Sync everywhere"),
               {{"title", "7 Ways to Keep Notes"}, {"metaTitle", "7 note app tricks for teams"}});
  ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));
  const writing::Article a = article();
  std::vector<std::string> headings;
  // Added sections are kept in this list on purpose, to show that the glance section comes last
  // and gets no number.
  for (const ArticleSection& s : a.sections) headings.push_back(s.id + " " + s.heading);
  // "3) " is taken off before "1. " is put on, so the heading does not end up with two numbers.
  EXPECT_EQ(headings, (std::vector<std::string>{"s1 1. Save your drafts", "s2 2. Sync everywhere",
                                                "x-glance The list at a glance"}));
  // The leading 7 becomes 2, the number of numbered sections; the glance section is not counted.
  EXPECT_EQ(a.title, "2 Ways to Keep Notes");
  EXPECT_EQ(a.seo.meta_title, "2 note app tricks for teams");
}

TEST_F(FastStageRunTest, AThinSectionIsFoldedAndIdsKeepTheirReplyPlaces) {
  std::vector<json> sections = two_sections();
  // Put between the two full sections, the thin one takes the second place in the reply and pushes
  // "Working anywhere" to the third. That is why the blocks replaced below are those of
  // sections[2].
  sections.insert(sections.begin() + 1, reply_section({3}, {"Templates come built in."}, "Extra"));
  // A key fact the text leaves out goes after the last paragraph of its section.
  sections[2]["blocks"] = json::array({fast_test::paragraph_json(kFacts[3].statement),
                                       fast_test::paragraph_json(kFacts[5].statement)});
  script_reply(sections);
  ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));
  const writing::Article a = article();
  // The short section is gone as a section of its own, and only two are left.
  ASSERT_EQ(a.sections.size(), 2u);
  EXPECT_EQ(a.sections[0].id, "s1");
  // Ids are given by place in the reply before the folding, so the last section stays "s3" and is
  // not renumbered to "s2".
  EXPECT_EQ(a.sections[1].id, "s3");
  // Only fact 5, kFacts[4], was left out of the new blocks, so one statement is appended although
  // all six facts were found.
  EXPECT_EQ(a.generation->verdicts_appended, 1u);
  EXPECT_EQ(a.generation->verdicts_found, 6u);
  const auto& last = a.sections[1].blocks;
  std::vector<std::string> paragraphs;
  for (const Block& b : last) {
    if (const auto* p = std::get_if<Paragraph>(&b)) paragraphs.push_back(p->text);
  }
  // Fact 5 comes after fact 6: an appended statement goes to the end of its section and is not
  // sorted back into the order of the facts.
  EXPECT_EQ(paragraphs, (std::vector<std::string>{kFacts[3].statement, kFacts[5].statement,
                                                  kFacts[4].statement}));
}

// The fast reply is held to the brand's words too; what its repair turn
// leaves in is named in the job's warnings, part by part.
TEST_F(FastStageRunTest, WordsToAvoidThatStayAreNamed) {
  job_.options.brand_voice_avoid = {"seamless"};
  // The title has the word with a capital and the list has it without, so the match must not
  // depend on case.
  const json changes = {{"title", "Seamless notes"}, {"metaDescription", "A seamless app"}};
  script_reply(two_sections(), changes);
  // The answer to the repair turn is the same as the first, so the words are still there when the
  // stage has to go on.
  script_reply(two_sections(), changes);
  ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));
  const auto asked = server_.requests("fast_article");
  // Two requests, the first and one repair turn. After that the reply is taken as it is and not
  // asked for again.
  ASSERT_EQ(asked.size(), 2u);
  // The repair turn names the word that has to go, so the model is told exactly what to change.
  EXPECT_NE(asked[1].raw_body.find("never-use list, so rewrite without them: seamless"),
            std::string::npos);
  const writing::Article a = article();
  // Each part gets its own warning, in plain words: the field metaDescription is called the search
  // description.
  EXPECT_EQ(a.generation->warnings,
            (std::vector<std::string>{
                "The title still uses words the brand voice avoids: seamless. Rewrite it before "
                "publishing.",
                "The search description still uses words the brand voice avoids: seamless. "
                "Rewrite it before publishing."}));
}

TEST_F(FastStageRunTest, TheFramingIsCheckedAgainWhenTheBodyCheckChangedTheBody) {
  // The body and framing checks run at once and get the same first answer:
  // the body loses its first sentence, the framing its summary. The framing
  // is then checked against the body that is left.
  script_reply(two_sections(), {{"summary", "Notes are saved while you type. They sync too."}});
  // Both first answers are the same because either check may reach the server first. The repeated
  // last step answers the second framing check and whatever is asked after it.
  server_.script("grounding",
                 {ScriptStep::reply(flags({1}).dump()), ScriptStep::reply(flags({1}).dump()),
                  ScriptStep::reply(flags({}).dump()).repeated()});
  ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));
  // The phrase "The article:" tells a framing check from a body check. Each prompt is cut from
  // there on because the facts come before it, and they still contain the sentence that the body
  // lost.
  const auto framing_checks = [&] {
    std::vector<std::string> prompts;  // from the article on
    for (const auto& r : server_.requests("grounding")) {
      const std::string prompt = r.prompt();
      if (const std::size_t at = prompt.find("The article:"); at != std::string::npos)
        prompts.push_back(prompt.substr(at));
    }
    return prompts;
  };
  // One framing check ran beside the body check, and one more followed because the body had
  // changed.
  ASSERT_EQ(framing_checks().size(), 2u);
  // The second check was given the shortened body, not the one the writer sent.
  EXPECT_EQ(framing_checks()[1].find(kFacts[0].statement), std::string::npos);
  const writing::Article a = article();
  // The summary is whole again. The first framing answer had flagged its first sentence, but that
  // answer was dropped, and the second flagged nothing.
  EXPECT_EQ(a.summary, "Notes are saved while you type. They sync too.");
  EXPECT_EQ(text::join_record_texts(a.sections).find(kFacts[0].statement), std::string::npos);

  // A body the check leaves as it was is not sent twice.
  const std::size_t before = framing_checks().size();
  script_reply(two_sections());
  ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));
  // Just one more framing check: the repeated answer flags nothing, so the body stays the same and
  // the first framing result is used.
  EXPECT_EQ(framing_checks().size(), before + 1);
}

TEST_F(FastStageRunTest, AThinArticleIsRefusedAndTheEarlierFileStays) {
  std::vector<media::Segment> talk = plan_test::spoken(60, 11);  // 660 words
  write_transcript(talk);
  // Stands for an article from an earlier run. Its bytes are compared at the end to show that a
  // refused article does not overwrite it.
  quillory::testing::write_file(job_dir() / "article.json", "earlier bytes");
  // Four words of body against 660 words of talk, far too little for a video of that length.
  script_reply({reply_section({1}, {"Drafts save."}), reply_section({4}, {"Notes sync."})});
  auto result = run_stage();
  ASSERT_FALSE(result);
  // Permanent, not something to be retried by itself; the text tells the user what to try.
  EXPECT_EQ(result.error().kind(), StageError::Kind::permanent);
  EXPECT_TRUE(
      result.error().text().starts_with("The article did not come out well enough to show: "))
      << result.error().text();
  // The job writes in the cloud: the advice names a provider, not a free model.
  EXPECT_TRUE(result.error().text().ends_with(
      "Try again, or try a larger model or another provider under AI Models."))
      << result.error().text();
  EXPECT_EQ(file("article.json"), "earlier bytes");
  const auto progress = stage_progress(records::Stage::write);
  ASSERT_FALSE(progress.empty());
  // The last progress reported is 0.7, where the checks begin. The stage was refused after that
  // point and so never reported 1.0.
  EXPECT_NEAR(progress.back().first, 0.7, 1e-9);
}

TEST_F(FastStageRunTest, ABodyWithoutSentencesSendsOnlyTheFramingCheckAndIsRefused) {
  write_facts(3);  // no key facts to append
  const json heading_only = json::array({{{"kind", "heading"}, {"level", 3}, {"text", "Aside"}}});
  std::vector<json> sections = {reply_section({1}, {}), reply_section({2}, {})};
  // The sections exist but hold nothing except a subheading, and a heading is no sentence to
  // check.
  for (json& section : sections) section["blocks"] = heading_only;
  script_reply(sections);
  // Nothing of the body is left to show, however short the video; the facts
  // step found enough, so the cause is the writer's answer, not the video.
  EXPECT_EQ(run_stage(), std::unexpected(StageError::permanent(
                             "The article could not be written: the AI model's answers were "
                             "empty. Try again; if it happens again, choose another model under "
                             "AI Models.")));
  const auto checks = server_.requests("grounding");
  // The body check has nothing to send, so the only request must be the framing check, which the
  // phrase on the next line confirms.
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_NE(checks[0].prompt().find("The article:"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(job_dir() / writing::kArticleFile));
}

TEST_F(FastStageRunTest, AnArticleThatCannotBeWrittenEndsPermanentlyWithTheReason) {
  const std::filesystem::path target = job_dir() / writing::kArticleFile;
  // A directory with something in it stands where the file should go, so the article cannot be put
  // in its place.
  std::filesystem::create_directories(target / "held");
  // Saving to the same path directly yields the message this system gives for the failure. The
  // stage must end with that very text, so the test does not spell out wording that differs
  // between platforms.
  const auto refused = writing::save_article(target, {});
  ASSERT_FALSE(refused);
  script_reply(two_sections());
  EXPECT_EQ(run_stage(), std::unexpected(StageError::permanent(refused.error().message())));
  const auto progress = stage_progress(records::Stage::write);
  ASSERT_FALSE(progress.empty());
  // The article was written and checked before the save failed, so progress stands at 0.7.
  EXPECT_NEAR(progress.back().first, 0.7, 1e-9);
}

TEST_F(FastStageRunTest, AReviewStepErrorEndsTheStageUnchanged) {
  script_reply(two_sections());
  // A rejected key in a step that runs after the article reply. Unlike a ground check that cannot
  // run, this ends the whole stage.
  server_.script("faq",
                 {ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error")});
  EXPECT_EQ(run_stage(),
            std::unexpected(StageError::permanent(std::string(plan_test::kRejectedKey))));
  // Nothing is saved when a later step fails, not even the article that was already written.
  EXPECT_FALSE(has_file("article.json"));
}

// An article written in a language without spaces from an English video:
// its four sections (heading, paragraphs) and its framing.
struct TranslatedSection {
  std::string heading;
  std::vector<std::string> paragraphs;
  // Lets the test compare whole lists of sections at once, heading and paragraphs together.
  bool operator==(const TranslatedSection&) const = default;
};
struct TranslatedArticle {
  // Used directly as the job's output language and expected back in the article.
  std::string language;
  std::vector<TranslatedSection> sections;  // 50 to 80 words each
  std::string title, summary, intro, conclusion;
};

// A local static, built on the first call and then shared, so the reference stays good for the
// whole test run.
const std::vector<TranslatedArticle>& translated_articles() {
  static const std::vector<TranslatedArticle> articles = {
      {"ja",
       {{"下書きの自動保存",
         {"エディターで書いた下書きは、入力を止めるたびに自動で保存されるので、保存ボタンを押す必要"
          "はありません。",
          "ブラウザーを誤って閉じても、次に開いたときには最後に書いた文章がそのまま残っています。",
          "長い文章を書く日でも、途中で作業が消える心配をせずに集中できます。"}},
        {"端末のあいだの同期",
         {"ネットワークにつながっていれば、スマートフォンとタブレットとノートパソコンのあいだでメモ"
          "がすぐに同期されます。",
          "ある端末で直した内容は、ほかの端末で画面を開き直さなくても反映されます。",
          "出先で思いついたことを携帯で書き留めれば、机に戻ったときにはもう手元のパソコンで続きを書"
          "けます。"}},
        {"オフラインでの編集",
         {"接続がない場所で編集するには、デスクトップ版のアプリを入れておく必要があります。",
          "ブラウザー版は接続がないとメモを保存できないため、移動の多い人はデスクトップ版を選ぶと安"
          "心です。",
          "飛行機や地下鉄の中で書いた内容は、次に接続したときにまとめて同期されます。"}},
        {"添付ファイルの検索",
         {"検索は添付した文書やスキャンした画像の中の文字まで探すので、古いメモもすぐに見つかります"
          "。",
          "キーワードを一つ入れるだけで、本文と添付ファイルの両方から結果が一覧で表示されます。",
          "会議の資料や名刺の写真に書かれた言葉も、同じ検索欄から探し出せます。"}}},
       "ノートアプリの使い方",
       "下書きの保存から検索まで、ノートアプリの主な機能をまとめました。",
       "メモを書きためる人にとって、保存と同期と検索の仕組みは毎日の作業を左右します。",
       "移動が多いならデスクトップ版を入れて、オフラインでも編集できるようにしておきましょう。"},
      {"zh",
       {{"草稿自动保存",
         {"在编辑器里写的草稿会在每次停止输入时自动保存，所以不需要手动点击保存按钮。",
          "即使不小心关闭了浏览器，下次打开时最后写的内容也会原样保留下来。",
          "写长文章的时候，也不用担心写到一半的内容突然丢失，可以专心写作。"}},
        {"设备之间同步",
         {"只要连接了网络，笔记就会在手机、平板电脑和笔记本电脑之间很快同步。",
          "在一台设备上修改的内容，不用重新打开页面，其他设备上也会马上显示出来。",
          "在外面想到的点子用手机记下来，回到办公桌后就能在电脑上接着写。"}},
        {"离线编辑",
         {"如果想在没有网络的地方编辑，就需要事先安装桌面版应用程序。",
          "浏览器版在没有网络时无法保存笔记，所以经常出差的人最好选择桌面版。",
          "在飞机或地铁上写的内容，会在下次连接网络时一次性同步到所有设备。"}},
        {"搜索附件",
         {"搜索功能会查找附件文档和扫描图片里的文字，因此旧笔记也能很快找到。",
          "只要输入一个关键词，正文和附件中的结果就会一起列出来。",
          "会议资料和名片照片上的文字，也可以在同一个搜索框里找到，非常方便。"}}},
       "笔记应用使用指南",
       "从草稿保存到搜索，这里介绍笔记应用的主要功能。",
       "对于经常记笔记的人来说，保存、同步和搜索的方式会影响每天的工作。",
       "如果经常出差，最好安装桌面版，这样没有网络时也能继续编辑。"},
      {"th",
       {{"การบันทึกฉบับร่างอัตโนมัติ",
         {"ฉบับร่างที่เขียนในโปรแกรมแก้ไขจะถูกบันทึกโดยอัตโนมัติทุกครั้งที่หยุดพิมพ์ "
          "จึงไม่จำเป็นต้องกดปุ่มบันทึกเอง",
          "แม้จะปิดเบราว์เซอร์โดยไม่ตั้งใจ เมื่อเปิดขึ้นมาใหม่ข้อความล่าสุดที่เขียนไว้ก็ยังอยู่ครบถ้วน",
          "แม้ในวันที่ต้องเขียนบทความยาว "
          "ก็สามารถจดจ่อกับงานได้โดยไม่ต้องกังวลว่างานที่ทำไว้จะหายไประหว่างทาง"}},
        {"การซิงค์ระหว่างอุปกรณ์",
         {"เมื่อเชื่อมต่ออินเทอร์เน็ตอยู่ บันทึกจะซิงค์ระหว่างโทรศัพท์ แท็บเล็ต "
          "และแล็ปท็อปได้อย่างรวดเร็ว",
          "สิ่งที่แก้ไขบนอุปกรณ์เครื่องหนึ่งจะแสดงบนเครื่องอื่นทันทีโดยไม่ต้องเปิดหน้าจอใหม่",
          "ไอเดียที่จดไว้บนโทรศัพท์ระหว่างอยู่นอกบ้าน "
          "สามารถเขียนต่อบนคอมพิวเตอร์ได้ทันทีเมื่อกลับถึงโต๊ะทำงาน"}},
        {"การแก้ไขแบบออฟไลน์",
         {"หากต้องการแก้ไขในที่ที่ไม่มีสัญญาณ จะต้องติดตั้งแอปเวอร์ชันเดสก์ท็อปไว้ก่อน",
          "เวอร์ชันเบราว์เซอร์ไม่สามารถบันทึกโน้ตได้เมื่อไม่มีการเชื่อมต่อ "
          "ผู้ที่เดินทางบ่อยจึงควรเลือกเวอร์ชันเดสก์ท็อป",
          "ข้อความที่เขียนระหว่างอยู่บนเครื่องบินหรือรถไฟใต้ดิน "
          "จะถูกซิงค์ทั้งหมดในครั้งถัดไปที่เชื่อมต่อ"}},
        {"การค้นหาไฟล์แนบ",
         {"ระบบค้นหาจะตรวจหาข้อความในเอกสารแนบและรูปภาพที่สแกนไว้ด้วย "
          "ทำให้พบบันทึกเก่าได้อย่างรวดเร็ว",
          "เพียงพิมพ์คำค้นหาคำเดียว ผลลัพธ์จากทั้งเนื้อหาและไฟล์แนบจะแสดงขึ้นมาพร้อมกันในรายการ",
          "ข้อความบนเอกสารการประชุมและรูปถ่ายนามบัตรก็สามารถค้นหาได้จากช่องค้นหาเดียวกัน"}}},
       "วิธีใช้แอปจดบันทึก",
       "สรุปความสามารถหลักของแอปจดบันทึก ตั้งแต่การบันทึกฉบับร่างไปจนถึงการค้นหา",
       "สำหรับคนที่จดบันทึกเป็นประจำ วิธีบันทึก ซิงค์ และค้นหาข้อมูลมีผลต่องานในแต่ละวัน",
       "หากเดินทางบ่อย ควรติดตั้งเวอร์ชันเดสก์ท็อปเพื่อให้แก้ไขได้แม้ไม่มีสัญญาณ"},
  };
  return articles;
}

TEST_F(FastStageRunTest, ArticlesInScriptsWithoutSpacesPassTheGateWithTheirSections) {
  // The same English talk serves all three languages. The Chinese and Japanese paragraphs have no
  // spaces, so a count that splits at spaces would take each for a single word and find the
  // sections far too thin.
  write_transcript(plan_test::spoken(160, 10));  // 1,600 English words: 3 sections, 200 words
  for (const TranslatedArticle& t : translated_articles()) {
    SCOPED_TRACE(t.language);
    job_.options.output_language = t.language;
    std::vector<json> sections;
    for (std::size_t i = 0; i < t.sections.size(); ++i) {
      // Section i names fact i + 1, so the four sections use facts 1 to 4. The facts are English
      // and their wording does not occur in the paragraphs, which would invite the stage to append
      // them.
      sections.push_back(reply_section({static_cast<int64_t>(i + 1)}, t.sections[i].paragraphs,
                                       t.sections[i].heading));
    }
    // The title also serves as focus keyword, meta title and only keyword, so the search fields
    // are in the article's language too.
    script_reply(sections, {{"title", t.title},
                            {"summary", t.summary},
                            {"intro", t.intro},
                            {"conclusion", t.conclusion},
                            {"focusKeyword", t.title},
                            {"metaTitle", t.title},
                            {"metaDescription", t.summary},
                            {"keywords", {t.title}}});
    ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));

    const writing::Article a = article();
    EXPECT_EQ(a.language, t.language);
    EXPECT_EQ(a.title, t.title);
    // Every section stays whole, and no English fact comes into one.
    std::vector<TranslatedSection> body;
    for (const ArticleSection& s : a.sections) {
      if (s.id.starts_with("x-")) continue;
      body.push_back({s.heading, {}});
      for (const Block& b : s.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b)) body.back().paragraphs.push_back(p->text);
      }
    }
    // Equality of the whole list shows three things at once: no section was folded away, no
    // paragraph was removed, and none was added.
    EXPECT_EQ(body, t.sections);
  }
}

// ---- end to end ----

// Sixty lines of third-person talk, eleven words each, every tenth naming
// a price; every line says something of its own.
std::vector<media::Segment> product_talk() {
  std::vector<media::Segment> segments;
  for (std::size_t i = 0; i < 60; ++i) {
    const std::string text = i % 10 == 3 ? fmt::format("The plan costs {} dollars for {}", 10 + i,
                                                       plan_test::own_words(i * 9, 6))
                                         : "The editor offers " + plan_test::own_words(i * 9, 8);
    // Lines of eight seconds follow each other without a gap, so the last ends at 60 * 8,000 =
    // 480,000 ms, the same figure the test passes to write_source.
    const auto at = static_cast<int64_t>(i) * 8'000;
    segments.push_back({at, at + 8'000, text, {}});
  }
  return segments;
}

// Unlike the tests above, this one scripts no reply and writes no facts beforehand, so the stage
// has to take the facts out of the transcript itself.
TEST_F(FastAssemblyTest, AFastJobEndToEndInEchoMode) {
  write_transcript(product_talk());
  // Guards the fixture: if product_talk is ever shortened, the test stops here and does not fail
  // later for a less clear reason.
  ASSERT_GE(util::count_words(product_talk()), 600u);
  write_source("Notely Review", 480'000);
  std::vector<media::FrameRecord> frames;
  // All three times lie within the 480 seconds of talk.
  for (int64_t at : {20'000, 150'000, 300'000}) frames.push_back(captioned_frame(at));
  ASSERT_TRUE(media::save_frames(job_dir(), frames));
  job_.options.content_type = records::ContentType::review;

  ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));
  // The bytes are kept for the comparison with the second run at the end.
  const std::string first = file("article.json");
  EXPECT_EQ(quillory::testing::job_article_faults(job_dir()), std::vector<std::string>{});
  const writing::Article a = article();
  ASSERT_TRUE(a.generation);
  EXPECT_EQ(a.generation->outline_source, "fast");
  auto facts = writing::load_verdicts(job_dir(), writing::VerdictFile::facts);
  ASSERT_TRUE(facts);
  EXPECT_GE(facts->size(), 3u);
  // The article's count is held against the facts file the stage saved, so the two records must
  // agree.
  EXPECT_EQ(a.generation->verdicts_found, facts->size());
  EXPECT_EQ(a.prompt_version, "2025-09-z");
  std::vector<std::string> body_ids;
  // Added sections are skipped. The ids left must then run s1, s2 and on without a gap, which they
  // would not if a section had been folded away.
  for (const ArticleSection& s : a.sections) {
    if (!s.id.starts_with("x-")) body_ids.push_back(s.id);
  }
  ASSERT_GE(body_ids.size(), 2u);
  for (std::size_t i = 0; i < body_ids.size(); ++i)
    EXPECT_EQ(body_ids[i], fmt::format("s{}", i + 1));
  // The complete list of steps for a run that has to make its facts first. The final text repeats
  // the word count of the saved article.
  expect_progress({{0.05, "taking the facts out of the video"},
                   {0.35, "writing the article"},
                   {0.7, "checking the article against the facts"},
                   {1.0, fmt::format("{} words", writing::count_article_words(a))}});
  // The summary line is the last one logged at info level. Only its beginning is compared, as what
  // follows is not fixed by this test.
  const auto info = logged(kFastLogTarget, spdlog::level::info);
  ASSERT_FALSE(info.empty());
  EXPECT_TRUE(
      info.back().starts_with(fmt::format("fast mode: {} facts, 0 sentence(s) removed by "
                                          "the check, ",
                                          facts->size())))
      << info.back();

  // The second run finds the facts file of the first and must not ask for facts again.
  const std::size_t facts_requests = server_.requests("facts").size();
  ASSERT_EQ(run_stage(), (std::expected<void, StageError>{}));
  EXPECT_EQ(server_.requests("facts").size(), facts_requests);
  // Byte for byte the same, so nothing that changes from run to run, such as the time of writing,
  // may go into the file.
  EXPECT_EQ(file("article.json"), first);
}

}  // namespace
}  // namespace quillory::pipeline
