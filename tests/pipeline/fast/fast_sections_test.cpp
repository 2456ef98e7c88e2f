// The fast assembly's text passes on small reply and facts fixtures.
#include "pipeline/fast/fast_sections.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "text/print_blocks.hpp"

namespace quillory::pipeline {

// Checks the passes that turn a model reply into article parts, using hand-built drafts in place
// of a job. draft_of supplies the facts, the transcript and the numbers known from both; a
// vocabulary made from the draft then steers how body sections are built. The later passes edit a
// vector of sections in place, so the tests compare whole block lists afterwards. Fact ids in a
// reply count from 1, while the fact sets made from them hold indexes from 0; flagged sentence
// numbers count from 1 too. PrintTo stays outside the unnamed namespace, beside FramingTexts, so
// that GoogleTest finds it by argument lookup and prints readable failures.
inline void PrintTo(const FramingTexts& f, std::ostream* os) {
  *os << ::testing::PrintToString(std::vector<std::string>{f.summary, f.intro, f.conclusion});
}

namespace {

using writing::ArticleSection;
using writing::Block;
using writing::FaqItem;
using writing::Heading;
using writing::List;
using writing::Paragraph;
using writing::Verdict;
using Blocks = std::vector<Block>;

// These three facts share hardly a word, so one cannot back a sentence taken from another. They
// are also long enough to be checked against the facts at all.
const std::string kSaves = "The editor saves every draft automatically while you type.";
const std::string kPrice = "The Pro plan costs 12 dollars each month.";
const std::string kSync = "Notes synchronise across phones, tablets and laptops.";

Verdict fact(std::string kind, std::string statement, int64_t at) {
  return {std::move(kind), std::move(statement), "evidence", at};
}

// The transcript is one segment over the whole duration and says the numbers 12 and 3, which tests
// rely on as spoken but not stated in a fact.
FastDraft draft_of(std::vector<Verdict> facts, int64_t duration_ms = 600'000) {
  FastDraft d;
  d.transcript = {
      "whisper", "de", {{0, duration_ms, "the plan costs 12 dollars and has 3 tiers", {}}}};
  d.duration_ms = duration_ms;
  d.facts = std::move(facts);
  // Reads d.facts, since the parameter has been moved from by now.
  d.facts_text = facts_text(d.facts);
  d.known = text::numbers_said_in_transcript(d.transcript.segments, text::Language::english());
  // Adds the facts' numbers to the spoken ones, so a number counts as known from either source.
  d.known.numbers.add_text(d.facts_text, text::Language::english());
  d.sizing = {2500, 500, 2, 3, 166, 4500};
  return d;
}

writing::FastSection reply_section(std::vector<int64_t> ids, Blocks blocks,
                                   std::string heading = "Saving your work") {
  return {std::move(heading), std::move(ids), std::move(blocks)};
}

ArticleSection body(std::string id, int64_t start, int64_t end, Blocks blocks) {
  ArticleSection s;
  s.id = std::move(id);
  // Built from s.id because id has been moved from. Tests expect the result, such as "Heading s2".
  s.heading = "Heading " + s.id;
  s.start_ms = start;
  s.end_ms = end;
  s.blocks = std::move(blocks);
  return s;
}

// ---- body sections ----

TEST(FastBodySections, IdsTimesAndFactSetsFromTheCitedFacts) {
  const FastDraft draft = draft_of(
      {fact("fact", kSaves, 30'000), fact("price", kPrice, 90'000), fact("fact", kSync, 200'000)});
  const FastVocabulary vocabulary = fast_vocabulary(draft, {});
  struct Case {
    std::vector<int64_t> ids;
    int64_t start, end;
    FactSet set;
  };
  // Ids are valid from 1 to 3 here. {2, 1, 2} loses its duplicate and spans the earliest to the
  // latest cited fact, 30'000 to 90'000. A single fact gets one extra millisecond so that the span
  // is not empty. Ids 0, -1 and 4 match no fact, so that section covers the whole video, as one
  // without ids does.
  const std::vector<Case> cases = {{{2, 1, 2}, 30'000, 90'000, {0, 1}},
                                   {{3}, 200'000, 200'001, {2}},
                                   {{0, -1, 4}, 0, 600'000, {}},
                                   {{}, 0, 600'000, {}}};
  std::vector<writing::FastSection> reply;
  for (const Case& c : cases) reply.push_back(reply_section(c.ids, {Paragraph{kSaves}}));
  const BodySections built = build_body_sections(reply, draft, vocabulary);
  // Later checks index sections and fact_sets side by side, so a dropped section would shift them.
  ASSERT_EQ(built.sections.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // Ids follow the position in the reply, from s1, and not the cited facts.
    EXPECT_EQ(built.sections[i].id, "s" + std::to_string(i + 1));
    EXPECT_EQ(built.sections[i].start_ms, cases[i].start);
    EXPECT_EQ(built.sections[i].end_ms, cases[i].end);
    EXPECT_EQ(built.fact_sets[i], cases[i].set);
  }

  // A video of unknown length: the section still spans a moment.
  const BodySections zero = build_body_sections({reply_section({}, {Paragraph{kSaves}})},
                                                draft_of({fact("fact", kSaves, 1)}, 0), vocabulary);
  EXPECT_EQ(zero.sections.at(0).start_ms, 0);
  EXPECT_EQ(zero.sections.at(0).end_ms, 1);
}

TEST(FastBodySections, FiguresGoWithANoteAndUnbackedSentencesGo) {
  // The draft lists no frames, so any frame id in the reply is unknown.
  const FastDraft draft = draft_of({fact("fact", kSaves, 30'000)});
  const BodySections built = build_body_sections(
      {reply_section({1}, {Paragraph{kSaves + " Short and sweet. Meanwhile giraffes wander "
                                              "slowly across distant savannah grasslands."},
                           writing::Figure{"f00001000", "A shot", "A shot"},
                           List{{"Tiny item",
                                 "Penguins organise elaborate midnight festivals "
                                 "underneath frozen glaciers"}}})},
      draft, fast_vocabulary(draft, {}));
  const ArticleSection& s = built.sections.at(0);
  // "Short and sweet." and "Tiny item" are backed by no fact but too short to be judged. The
  // giraffe sentence and the penguin item are long enough and share no content with the fact, so
  // they go, and the list lives on with its other item.
  EXPECT_EQ(s.blocks, (Blocks{Paragraph{kSaves + " Short and sweet."}, List{{"Tiny item"}}}));
  // Just the figure leaves a warning; sentences removed for lack of backing are dropped silently.
  EXPECT_EQ(s.warnings, std::vector<std::string>{
                            "removed a figure that referenced an unknown frame (f00001000)"});
}

TEST(FastBodySections, ANumberNeitherInTheFactsNorSaidIsNotPublished) {
  // The repair turn named 40 and the second answer kept it. 29 is never
  // said: only a fact gives it (read off a slide), and that is enough.
  const std::string team = "The Team plan costs 29 dollars each month.";
  const FastDraft draft = draft_of({fact("price", kPrice, 30'000), fact("price", team, 60'000)});
  // The sentence with 40 has nearly all its words in common with kPrice, so its number is what
  // gives it away. "Holds 40 kg" is too short for the word check, yet the number check still
  // applies to it.
  const BodySections built = build_body_sections(
      {reply_section({1, 2},
                     {Paragraph{kPrice + " " + team + " The Pro plan costs 40 dollars each year."},
                      List{{"Holds 40 kg", "It has 3 tiers"}}})},
      draft, fast_vocabulary(draft, {}));
  const ArticleSection& s = built.sections.at(0);
  // The 3 in "It has 3 tiers" comes from the transcript alone, which is enough to publish it.
  EXPECT_EQ(s.blocks, (Blocks{Paragraph{kPrice + " " + team}, List{{"It has 3 tiers"}}}));
  // The count covers a paragraph sentence and a list item, while the number they share is named
  // once.
  EXPECT_EQ(s.warnings,
            std::vector<std::string>{
                "2 sentence(s) were removed because the video never gives these numbers: 40."});
}

TEST(KeepFactBackedSentences, ShortOrContainedSentencesStay) {
  struct Case {
    std::string text;
    std::string kept;
  };
  const std::string facts = kSaves + "\n" + kPrice;
  // Four words are too few to judge. From five on, a sentence needs enough words in the facts, in
  // any order, but not all of them: "a monthly fee" stands in no fact and its sentence stays.
  // Removing a middle sentence leaves one space between its neighbours.
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"Four words only here.", "Four words only here."},
           {"Every draft saves automatically, the editor says.",
            "Every draft saves automatically, the editor says."},
           {"Octopuses juggle seventeen colourful umbrellas underwater.", ""},
           {"Drafts save. Octopuses juggle seventeen colourful umbrellas underwater. The Pro "
            "plan costs a monthly fee.",
            "Drafts save. The Pro plan costs a monthly fee."},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(keep_fact_backed_sentences(c.text, facts, text::Language::english()), c.kept);
  }
}

// Counted by spaces, a whole Japanese sentence would be one word and pass as too short, so
// unbacked text would stay.
TEST(KeepFactBackedSentences, ScriptsWithoutSpacesCountTheirWords) {
  struct Case {
    std::string text;
    std::string kept;
  };
  const std::string facts =
      "下書きは数秒ごとに自動で保存されます。\nプロプランは月額料金がかかります。";
  // The kept sentences are joined without a space, as they stood in the text.
  for (const Case& c : std::vector<Case>{
           {"短い文です。", "短い文です。"},  // under five words
           {"タコが水中で十七本の傘を回します。", ""},
           {"下書きは自動で保存されます。タコが水中で十七本の傘を回します。プロプランには月額料金が"
            "あります。",
            "下書きは自動で保存されます。プロプランには月額料金があります。"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(keep_fact_backed_sentences(c.text, facts, text::Language("ja")), c.kept);
  }
}

// A German sentence is held to the facts whole: cut after "ca." its
// unbacked half went and "… das Abo ca." stood alone in the article.
TEST(KeepFactBackedSentences, AnAbbreviationOfTheLanguageCutsNoSentence) {
  const std::string facts = "Laut Anbieter kostet das Abo 10 Euro.";
  const std::string text = "Laut Anbieter kostet das Abo ca. 10 Euro für jedes Teammitglied.";
  // The facts hold seven of the sentence's eleven words, but just two of the five after "ca.", so
  // a cut there would judge the second half on its own and lose it.
  EXPECT_EQ(keep_fact_backed_sentences(text, facts, text::Language("de")), text);
}

// Korean words carry their particles and endings: an unbacked sentence
// stayed on the strength of "플랜에서는" and "있습니다".
TEST(KeepFactBackedSentences, KoreanSentencesAreHeldToTheirStems) {
  const std::string facts = "무료 플랜에서는 보드를 세 개까지 만들 수 있습니다.";
  // Three of the six words in the added sentence recur in the facts letter for letter, so plain
  // word matching would find half of it backed.
  const std::string text = facts + " 유료 플랜에서는 동영상을 편집할 수 있습니다.";
  EXPECT_EQ(keep_fact_backed_sentences(text, facts, text::Language("ko")), facts);
}

TEST(FastVocabularyTest, NamesOnlyForAThirdPersonReviewAndTheBudget) {
  FastDraft draft = draft_of({fact("fact", kSaves, 0)});
  draft.transcript.language = "en";
  draft.transcript.segments = {{0, 5000, "Hi, I'm Anna Berg and this is Notely", {}}};
  draft.video_title = "Notely Review | Full Walkthrough";
  records::JobOptions review;
  review.content_type = records::ContentType::review;
  // A name list holds the parts of one person's name. "this is Notely" adds no entry, although it
  // stands right beside the introduction.
  EXPECT_EQ(fast_vocabulary(draft, review).names, (text::NameLists{{"Anna", "Berg"}}));
  // The terms carry their own copy of the names, and the two must agree.
  EXPECT_EQ(fast_vocabulary(draft, review).terms.names, fast_vocabulary(draft, review).names);
  // The phrases of the language spoken: German "im" and "am" introduce nobody.
  draft.transcript.language = "de";
  draft.transcript.segments = {
      {0, 5000, "Hallo! Im Sommer kostet Notely am Montag nur 5 Euro. Ich heiße Anna Berg.", {}}};
  EXPECT_EQ(fast_vocabulary(draft, review).names, (text::NameLists{{"Anna", "Berg"}}));
  // In a first person review the presenter is the narrator, so no names are collected.
  review.first_person = true;
  EXPECT_TRUE(fast_vocabulary(draft, review).names.empty());
  // Default options are no review, so the same introduction yields nothing.
  EXPECT_TRUE(fast_vocabulary(draft, {}).names.empty());

  struct Case {
    uint32_t words, max_sections, budget;
  };
  // The budget is twice a section's share of the words, with the share rounded down: 500 / 3 gives
  // 166, so 332, and 4400 / 14 gives 314, so 628. Small shares are lifted: 100 / 3 and 300 / 14
  // would give just 66 and 42. No sections counts as one, which avoids a division by zero and
  // gives 1000.
  for (const Case& c : std::to_array<Case>(
           {{500, 3, 332}, {100, 3, 200}, {300, 14, 160}, {4400, 14, 628}, {500, 0, 1000}})) {
    SCOPED_TRACE(c.words);
    draft.sizing.words = c.words;
    draft.sizing.max_sections = c.max_sections;
    EXPECT_EQ(fast_vocabulary(draft, {}).budget, c.budget);
  }
}

// ---- key facts ----

TEST(AppendMissingKeyFacts, UnbackedKeyFactsGoOnceToTheirSection) {
  const std::string kLimit = "Offline editing needs the desktop application installed.";
  // The first entry is of the plain kind "fact" and is not appended, though the body does not back
  // it. The "Price" entry shares its time with the price fact and is not appended either.
  const std::vector<Verdict> facts = {
      fact("fact", kSaves, 10'000), fact("price", kPrice, 50'000),
      fact("Price", "Students pay nothing whatsoever today.", 50'000),
      fact("limitation", kLimit, 140'000), fact("negative", kSync, 20'000)};
  std::vector<ArticleSection> sections = {
      body("s1", 0, 60'000, {Paragraph{"Drafts are kept."}, List{{"one"}}}),
      body("s2", 60'000, 120'000, {Paragraph{"Paying is simple."}, Heading{3, "More"}}),
      body("s3", 150'000, 200'000, {List{{"no paragraph here"}}}),
  };
  sections[0].blocks.push_back(Paragraph{kSync});  // the negative fact is already there
  // Indexes into facts, one set per section: s1 cites kSaves, s2 cites kPrice and s3 cites
  // nothing. The limitation and the negative fact are cited by no section.
  const std::vector<FactSet> sets = {{0}, {1}, {}};
  // Two facts are added, kPrice and kLimit. kSync is not cited, but it stands in s1, and text
  // anywhere in the body counts as backing.
  EXPECT_EQ(append_missing_key_facts(sections, facts, sets, text::Language::english()), 2u);
  // kPrice goes after the paragraph and before the sub-heading, since at the end of the section it
  // would fall under "More".
  EXPECT_EQ(sections[1].blocks,
            (Blocks{Paragraph{"Paying is simple."}, Paragraph{kPrice}, Heading{3, "More"}}));
  // Cited by nobody: the nearest section, s3 (10 s away) rather than s2 (20 s).
  EXPECT_EQ(sections[2].blocks, (Blocks{List{{"no paragraph here"}}, Paragraph{kLimit}}));
  // A second pass finds them backed now.
  EXPECT_EQ(append_missing_key_facts(sections, facts, sets, text::Language::english()), 0u);

  std::vector<ArticleSection> none;
  // With no section to hold them, missing facts are not added and the count stays 0.
  EXPECT_EQ(append_missing_key_facts(none, facts, sets, text::Language::english()), 0u);
}

// ---- body check removals ----

TEST(BodyCheckRemovals, NinetyPercentIsTrustedAndNumbersRunAcrossSections) {
  // Exactly ninety percent still passes: 9 of 10 and 126 of 140 do, 127 of 140 does not. Zero of
  // zero must be false, so an empty body does not count as failed.
  EXPECT_FALSE(too_many_unsupported(9, 10));
  EXPECT_TRUE(too_many_unsupported(10, 10));
  EXPECT_FALSE(too_many_unsupported(126, 140));
  EXPECT_TRUE(too_many_unsupported(127, 140));
  EXPECT_FALSE(too_many_unsupported(0, 0));

  // One long sentence, so it takes a single number and still gives its sub-heading enough text to
  // escape the thin check.
  const std::string body_text =
      "Editors keep every version of the document safely stored in the cloud for later use, "
      "and any version can be opened again from the history panel at any time you like.";
  // Numbers run on over sections and count list items but not headings: s1 holds 1 and 2, then the
  // long sentence is 3, "Three goes." is 4 and the items are 5 and 6.
  std::vector<ArticleSection> sections = {
      body("s1", 0, 1, {Paragraph{"One stays. Two goes."}}),
      body("s2", 1, 2,
           {Heading{3, "Lead"}, Paragraph{body_text}, Heading{3, "Thin"}, Paragraph{"Three goes."},
            List{{"four stays", "five goes"}}}),
  };
  // 99 matches no sentence and is ignored, so four flags remove three. The sub-heading clean-up is
  // not part of the count, although it takes the unflagged "four stays" along.
  EXPECT_EQ(remove_checked_sentences(sections, {2, 4, 6, 99}, text::Language::english()), 3u);
  EXPECT_EQ(sections[0].blocks, (Blocks{Paragraph{"One stays."}}));
  // The thin sub-heading goes with its list, and the heading left first.
  EXPECT_EQ(sections[1].blocks, (Blocks{Paragraph{body_text}}));
}

// ---- fixed lists and numbering ----

TEST(FastFixedLists, ListsStandAroundTheBodyAndListHeadingsAreNumbered) {
  std::vector<ArticleSection> sections = {body("s1", 0, 10, {Paragraph{"A."}}),
                                          body("s2", 10, 20, {Paragraph{"B."}})};
  writing::ExtrasReply lists;
  lists.requirements = {"A free account."};
  lists.recap = {"Drafts save themselves."};
  add_fixed_lists(sections, records::ContentType::how_to, text::FirstPerson::not_allowed, lists, {},
                  {}, writing::fixed_texts("en"), text::Language::english(), "Notely");
  std::vector<std::string> ids;
  for (const ArticleSection& s : sections) ids.push_back(s.id);
  // Requirements come before the body and the recap after it. The "x-" prefix marks added lists
  // and leaves the body ids as they were.
  EXPECT_EQ(ids, (std::vector<std::string>{"x-requirements", "s1", "s2", "x-recap"}));

  // Built afresh because the call above has added its lists to the vector.
  sections = {body("s1", 0, 10, {Paragraph{"A."}}), body("s2", 10, 20, {Paragraph{"B."}})};
  // A number the model wrote itself must be replaced, or the heading would read "1. 7) Pick a
  // theme".
  sections[0].heading = "7) Pick a theme";
  add_fixed_lists(sections, records::ContentType::listicle, text::FirstPerson::not_allowed, {}, {},
                  {}, writing::fixed_texts("en"), text::Language::english(), "Notely");
  // Runs after the lists are added, so it has to tell body sections from added ones: "The list at
  // a glance" gets no number.
  number_list_headings(sections);
  std::vector<std::string> headings;
  for (const ArticleSection& s : sections) headings.push_back(s.heading);
  EXPECT_EQ(headings,
            (std::vector<std::string>{"1. Pick a theme", "2. Heading s2", "The list at a glance"}));
}

TEST(FastFixedLists, ABodySectionThatOnlyRepeatsWhatYouNeedIsFolded) {
  const writing::Figure tools{"f00002000", "The drill and the screws.",
                              "The drill and the screws."};
  const Blocks fitting = {Paragraph{"Screw the hinge plate to the side of the cabinet."}};
  // s1 holds nothing beyond the requirements but a heading and a figure. s3 opens with a
  // requirement too, but its pencil sentence is new.
  std::vector<ArticleSection> sections = {
      body("s1", 0, 10,
           {Heading{3, "Tools"}, List{{"A drill with a 35 mm bit.", "Four short screws"}}, tools}),
      body("s2", 10, 20, fitting),
      body("s3", 20, 30, {Paragraph{"You need a drill with a 35 mm bit. Keep a pencil near."}})};
  writing::ExtrasReply lists;
  // The full stops differ from those in s1 on purpose: the items must match regardless of closing
  // punctuation.
  lists.requirements = {"A drill with a 35 mm bit", "Four short screws."};
  add_fixed_lists(sections, records::ContentType::how_to, text::FirstPerson::not_allowed, lists, {},
                  {}, writing::fixed_texts("en"), text::Language::english(), "Hinge Kit");
  std::vector<std::string> ids;
  for (const ArticleSection& s : sections) ids.push_back(s.id);
  // s3 says more than the list, so it stays.
  EXPECT_EQ(ids, (std::vector<std::string>{"x-requirements", "s2", "s3"}));
  // The figure of the folded section moves behind the list, so the picture is not lost with its
  // text. The item wording is that of the reply's list.
  EXPECT_EQ(sections[0].blocks,
            (Blocks{List{{"A drill with a 35 mm bit", "Four short screws."}}, tools}));
  EXPECT_EQ(sections[1].blocks, fitting);
}

// ---- framing texts and the reply FAQ ----

TEST(FastFraming, NumbersPresenterNamesAndRepeats) {
  const FastDraft draft = draft_of({fact("price", kPrice, 0)});
  writing::FastArticle reply;
  // 12 is in the fact and the transcript, 99 in neither, so the second sentence goes.
  reply.summary = "The plan costs 12 dollars. Storage grows to 99 gigabytes.";
  // No fact mentions staying safe, yet the sentence survives: framing texts are filtered by
  // numbers and names, not held to the facts' wording.
  reply.intro = "Anna Berg shows the editor. Drafts stay safe while the editor keeps running.";
  reply.conclusion = "It has 3 tiers.";
  EXPECT_EQ(framing_texts(reply, draft, {}, {}),
            (FramingTexts{"The plan costs 12 dollars.",
                          "Anna Berg shows the editor. Drafts stay safe while the editor keeps "
                          "running.",
                          "It has 3 tiers."}));
  // With the presenter's name given, the sentence naming her goes and the rest of the intro stays.
  const FramingTexts named = framing_texts(reply, draft, {{"Anna", "Berg"}}, {});
  EXPECT_EQ(named.intro, "Drafts stay safe while the editor keeps running.");

  reply.intro = "The plan costs 12 dollars, as the summary says.";
  reply.summary = "The plan costs 12 dollars, as the summary says.";
  // An intro that repeats the summary is dropped. There are no sections here to take another text
  // from.
  EXPECT_EQ(framing_texts(reply, draft, {}, {}).intro, "");
}

TEST(FastFraming, TextsThePresenterFilterEmptiesComeFromTheBody) {
  const FastDraft draft = draft_of({fact("price", kPrice, 0)});
  // The list section comes first to show that it is skipped. From s1 the name and the 99 each rule
  // out a sentence, leaving two for the summary; the intro then has to go on to s2.
  const std::vector<ArticleSection> sections = {
      body("x-requirements", 0, 0, {Paragraph{"A list section is no body."}}),
      body("s1", 0, 10,
           {Paragraph{"Anna Berg opens the editor. The editor saves every draft on its own."},
            Paragraph{"Storage grows to 99 gigabytes. Exports finish in the background."}}),
      body("s2", 10, 20, {Paragraph{"Templates cover most layouts."}})};
  const text::NameLists anna = {{"Anna", "Berg"}};
  writing::FastArticle reply;
  reply.summary = "Anna Berg reviews the editor.";
  // The first name alone is enough to remove the second sentence, so nothing of the intro is left.
  reply.intro = "Anna Berg shows how she works. Anna likes it.";
  reply.conclusion = "The editor suits small teams.";
  // Each the first sentences that pass the same filters: the presenter's
  // and the number's (99 is neither a fact number nor known); the intro's
  // are not the summary's.
  EXPECT_EQ(
      framing_texts(reply, draft, anna, sections),
      (FramingTexts{"The editor saves every draft on its own. Exports finish in the background.",
                    "Templates cover most layouts.", "The editor suits small teams."}));

  // Not emptied by the filter: it stays as the filters leave it.
  reply.summary = "Storage grows to 99 gigabytes.";
  reply.intro = "Anna Berg shows how she works. Drafts stay safe while the editor runs.";
  EXPECT_EQ(framing_texts(reply, draft, anna, sections),
            (FramingTexts{"", "Drafts stay safe while the editor runs.",
                          "The editor suits small teams."}));
  EXPECT_EQ(framing_texts(reply, draft, {}, sections).summary, "");
}

TEST(FastReplyFaq, CleanedFilteredAndCapped) {
  const FastDraft draft = draft_of({fact("price", kPrice, 0)});
  // The first item loses its bold marks and the question repeated in its answer. The next three
  // are dropped: 99 is an unknown number, "we" does not fit a text that is not first person, and
  // one question is empty.
  std::vector<FaqItem> items = {
      {"**What does it cost?**", "What does it cost? It costs 12 dollars a month."},
      {"Is there a free tier?", "Yes, 99 users get it free."},
      {"Did we like it?", "We liked it a lot."},
      {"", "An answer without a question."},
      {"Does Anna use it?", "Anna uses it daily."},
  };
  for (int i = 0; i < 6; ++i)
    items.push_back({"Question " + std::to_string(i) + "?", "An answer."});
  records::JobOptions options;
  std::vector<FaqItem> kept = reply_faq(items, draft, options, {});
  // Eight items pass the filters: the price, Anna and six numbered ones. The cap of five therefore
  // ends at "Question 2?".
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[0], (FaqItem{"What does it cost?", "It costs 12 dollars a month."}));
  EXPECT_EQ(kept[1].question, "Does Anna use it?");
  EXPECT_EQ(kept[4].question, "Question 2?");

  kept = reply_faq(items, draft, options, {{"Anna"}});
  // Anna's item is gone, so the numbered questions move up by one.
  EXPECT_EQ(kept[1].question, "Question 0?");

  options.first_person = true;
  // With first person allowed, the "we" item passes and takes its place in the original order.
  EXPECT_EQ(reply_faq(items, draft, options, {})[1],
            (FaqItem{"Did we like it?", "We liked it a lot."}));

  // These two types take no FAQ from the reply, whatever the items hold.
  for (auto type : {records::ContentType::podcast, records::ContentType::interview}) {
    options.content_type = type;
    EXPECT_TRUE(reply_faq(items, draft, options, {}).empty());
  }
}

TEST(FastFramingCheck, FlaggedSentencesGoUnlessTooManyOrTooMuch) {
  // The sentences number 1 and 2 for the summary, 3 and 4 for the intro, 5 for the conclusion,
  // then 6 to 8 for the first question with its answer and 9 and 10 for the second.
  const FramingTexts framing{"Sum one. Sum two is a longer sentence here.", "Intro one. Intro two.",
                             "End one."};
  const std::vector<FaqItem> faq = {{"First?", "Answer one. Answer two."}, {"Second?", "Fine."}};
  const FramingList list = framing_list(framing, faq, text::Language::english());
  EXPECT_EQ(list.sentences.size(), 10u);
  // Starts are indexes from 0, so 5 and 8 are the sentences that the flags call 6 and 9.
  EXPECT_EQ(list.question_starts, (std::vector<uint64_t>{5, 8}));

  struct Case {
    std::string label;
    std::unordered_set<uint64_t> flagged;
    FramingTexts framing;
    std::vector<std::string> questions;
  };
  // Flag 8 hits an answer and 9 a question, and either takes the whole item. Dropping sentence 4
  // leaves two of the intro's four words, which is still allowed; dropping 2 would leave two of
  // the summary's nine, so that text stays whole. Flag 5 would empty the conclusion and is
  // ignored, while flag 1 in the same case still applies. Ten of ten is above ninety percent, so
  // no flag is applied.
  for (const Case& c : std::vector<Case>{
           {"none flagged", {}, framing, {"First?", "Second?"}},
           {"intro sentence and an answer sentence",
            {4, 8},
            {framing.summary, "Intro one.", "End one."},
            {"Second?"}},
           {"a second question", {9}, framing, {"First?"}},
           {"more than half of the summary's words kept only", {2}, framing, {"First?", "Second?"}},
           {"a text emptied whole stays",
            {1, 5},
            {"Sum two is a longer sentence here.", "Intro one. Intro two.", "End one."},
            {"First?", "Second?"}},
           {"ten of ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, framing, {"First?", "Second?"}},
       }) {
    SCOPED_TRACE(c.label);
    // Fresh copies for each case, because the flags are applied in place, while the sentence list
    // keeps describing the unedited texts.
    FramingTexts got = framing;
    std::vector<FaqItem> items = faq;
    apply_framing_flags(got, items, list, c.flagged);
    EXPECT_EQ(got, c.framing);
    std::vector<std::string> questions;
    for (const FaqItem& item : items) questions.push_back(item.question);
    EXPECT_EQ(questions, c.questions);
  }
}

// ---- fields ----

TEST(FastArticleFields, TitleSlugLanguageAndReport) {
  FastDraft draft = draft_of({fact("fact", kSaves, 0), fact("fact", kSync, 1)});
  draft.video_title = "Notely Review";
  // Blank but not empty: the fields must be trimmed before the test for a fallback, or the spaces
  // would be published.
  draft.reply.title = "  ";
  draft.reply.slug = " \t";
  draft.reply.meta_title = " Meta ";
  draft.reply.keywords = {" notes ", "", "  ", "editor"};
  draft.language = text::Language("de");
  writing::Article a = fast_article_fields(draft, {"S.", "I.", "C."}, {}, {}, 1);
  EXPECT_EQ(a.title, "Notely Review");
  // With no usable slug in the reply, one is made from the title, which here is itself the
  // video's.
  EXPECT_EQ(a.seo.slug, "notely-review");
  EXPECT_EQ(a.seo.meta_title, "Meta");
  // Blank keywords are dropped after trimming and the order of the others is kept.
  EXPECT_EQ(a.seo.keywords, (std::vector<std::string>{"notes", "editor"}));
  EXPECT_EQ(a.language, "de");
  // Pinned on purpose: a change of the prompt version has to be made here too.
  EXPECT_EQ(a.prompt_version, "2025-09-z");
  // Asserted because the next lines dereference the optional.
  ASSERT_TRUE(a.generation);
  EXPECT_EQ(a.generation->outline_source, "fast");
  // Found is the number of facts in the draft; appended is the last argument, passed through.
  EXPECT_EQ(a.generation->verdicts_found, 2u);
  EXPECT_EQ(a.generation->verdicts_appended, 1u);

  draft.reply.title = " Ten Note Tricks ";
  draft.reply.slug = " my-notes ";
  a = fast_article_fields(draft, {}, {}, {}, 0);
  EXPECT_EQ(a.title, "Ten Note Tricks");
  // A slug given by the reply is trimmed and kept, although the title would yield another.
  EXPECT_EQ(a.seo.slug, "my-notes");
}

}  // namespace
}  // namespace quillory::pipeline
