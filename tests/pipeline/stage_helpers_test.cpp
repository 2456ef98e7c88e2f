/*
 * Checks the small text and list helpers that pipeline stages share, mostly by comparing results
 * for short hand-written inputs. Two groups of helpers carry state between calls: the block walk
 * remembers where it stopped, and the proofreading steps add to counters that the caller owns. The
 * number checks build a set of known numbers from one text and then filter the sentences of
 * another with it, and pruning adds the polishing step after that filter.
 */
#include "pipeline/common/stage_helpers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::pipeline {
namespace {

using Texts = std::vector<std::string>;
using writing::Block;
using writing::Figure;
using writing::Paragraph;

// The decision rests on the wording of the problem. Complaints about length or unknown numbers do
// not block, in either letter case, and neither does an empty list.
TEST(HasBlockingProblem, OnlyAnEmptyFieldBlocks) {
  EXPECT_FALSE(
      has_blocking_problem(Texts{"too long", "these numbers appear nowhere in the material: 12"}));
  EXPECT_TRUE(has_blocking_problem(Texts{"title, intro and conclusion must all be filled in"}));
  EXPECT_FALSE(has_blocking_problem(Texts{"Appear Nowhere", "the intro is short"}));
  EXPECT_FALSE(has_blocking_problem(Texts{}));
}

TEST(SpokenLanguageOf, TheTranscriptsLanguageElseEnglish) {
  struct Case {
    std::optional<std::string> language;
    std::string code;
  };
  // Language names are turned into codes whatever their capitals, a known code passes through, and
  // a missing or unknown language gives "en".
  for (const auto& c : std::to_array<Case>({{std::nullopt, "en"},
                                            {"english", "en"},
                                            {"japanese", "ja"},
                                            {"Polish", "pl"},
                                            {"nl", "nl"},
                                            {"klingon", "en"}})) {
    SCOPED_TRACE(c.language.value_or("none"));
    EXPECT_EQ(spoken_language_of(c.language).code(), c.code);
  }
}

TEST(SetsFromLists, TopicBoundaries) {
  // The second topic starts where the first ends, so four ends give three boundaries.
  EXPECT_EQ(
      topic_boundary_set(std::vector<writing::Topic>{{"a", "", 0, 5'000}, {"b", "", 5'000, 9'000}}),
      (std::unordered_set<uint64_t>{0, 5'000, 9'000}));
  EXPECT_TRUE(topic_boundary_set({}).empty());
}

TEST(JoinMappedStrings, NumbersFollowTheOffset) {
  const Texts texts{"One.", "Two.", "Three.", "Four."};
  // The listed numbers are the texts to leave out, counted from offset + 1. With offset 5, number
  // 6 is "One." and 8 is "Three.", so the second and fourth remain.
  EXPECT_EQ(join_mapped_strings({6, 8}, 5, texts), "Two. Four.");
  EXPECT_EQ(join_mapped_strings({1, 2}, 0, texts), "Three. Four.");
  EXPECT_EQ(join_mapped_strings({}, 0, texts), "One. Two. Three. Four.");
  EXPECT_EQ(join_mapped_strings({1, 2, 3, 4}, 0, texts), "");
  EXPECT_EQ(join_mapped_strings({}, 0, {}), "");
  // Japanese sentences are not spread out.
  EXPECT_EQ(join_mapped_strings({2}, 0, {"一つ目です。", "二つ目です。", "三つ目です。"}),
            "一つ目です。三つ目です。");
}

TEST(NextMatchingBlock, ResumesAfterTheLastFigureFound) {
  writing::ArticleSection first;
  // Only lowercase ids that begin with "ai" match. The second call therefore passes "a", "AI-2"
  // and "f00012000", then the empty section, and finds "ai" in the last one. After that the walk
  // keeps returning null.
  first.blocks = {Figure{"ai-1", "A", "A"}, Paragraph{"x"}, Figure{"a", "short id", ""},
                  Figure{"AI-2", "capitals", ""}, Figure{"f00012000", "frame", ""}};
  writing::ArticleSection empty;
  writing::ArticleSection last;
  last.blocks = {Paragraph{"y"}, Figure{"ai", "B", "B"}};
  const std::vector<writing::ArticleSection> sections{first, empty, last};
  BlockWalk walk(sections);
  const Block* a = walk.next_matching_block();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::get<Figure>(*a).caption, "A");
  const Block* b = walk.next_matching_block();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::get<Figure>(*b).caption, "B");
  EXPECT_EQ(walk.next_matching_block(), nullptr);
  EXPECT_EQ(walk.next_matching_block(), nullptr);
  EXPECT_EQ(BlockWalk({}).next_matching_block(), nullptr);
}

TEST(PolishText, HeadingMarkersMetaAndOverusedPhrases) {
  // The bold label goes but its sentence stays, while the sentences with "In this video" and
  // "Unlock" are dropped whole. A text made only of such sentences comes back empty, as the next
  // check shows.
  EXPECT_EQ(polish_text("**Intro:** Teams plan fast. In this video we look. It can Unlock growth. "
                        "Plans stay."),
            "Teams plan fast. Plans stay.");
  EXPECT_EQ(polish_text("Nowadays everyone edits."), "");
}

TEST(ProofreadingSteps, SpacingCountsOnlyRealChanges) {
  uint64_t changes = 0;
  std::string text = "It works.The end";
  fix_spacing_counting(text::Language::english(), changes, text);
  EXPECT_EQ(text, "It works. The end");
  EXPECT_EQ(changes, 1u);
  // A second pass finds nothing to mend, so the count stays at 1. French keeps its space before
  // the question mark, which is no change either.
  fix_spacing_counting(text::Language::english(), changes, text);
  EXPECT_EQ(changes, 1u);
  std::string french = "Quoi ?";
  fix_spacing_counting(text::Language("fr"), changes, french);
  EXPECT_EQ(french, "Quoi ?");
  EXPECT_EQ(changes, 1u);

  Texts collected;
  collect_text(collected, "a");
  // An empty text is collected too and keeps its place in the list.
  collect_text(collected, "");
  EXPECT_EQ(collected, (Texts{"a", ""}));
}

// Number words count as well as digits, and the language decides how they are read: "twelve" makes
// 12 known in English.
text::NumberSet numbers_of(std::string_view text, const text::Language& language) {
  text::NumberSet set;
  set.add_text(text, language);
  return set;
}

TEST(KeepSentencesWithKnownNumbers, EveryNumberKnownByItsValue) {
  const Texts sentences{"No numbers here.", "It costs 12 dollars.", "It has 3 modes and 7 tabs.",
                        "Version 2.0 ships."};
  const text::Language en = text::Language::english();
  // One unknown number drops the whole sentence: 3 is known but 7 is not. Values are compared, not
  // spellings, so "two" covers 2.0.
  EXPECT_EQ(keep_sentences_with_known_numbers(sentences, numbers_of("twelve, three, two", en), en),
            (Texts{"No numbers here.", "It costs 12 dollars.", "Version 2.0 ships."}));
  EXPECT_EQ(keep_sentences_with_known_numbers(sentences, {}, en), Texts{"No numbers here."});
  // German groups thousands with a full stop: 4.500 is not 4.50.
  const text::Language de("de");
  EXPECT_EQ(keep_sentences_with_known_numbers({"Es kostet 4,50 €.", "Es kostet 4.500 €."},
                                              numbers_of("vier Euro fünfzig", de), de),
            (Texts{"Es kostet 4,50 €."}));
}

TEST(PruneUnsupportedSentences, NumbersThenPolish) {
  const text::Language en = text::Language::english();
  EXPECT_EQ(prune_unsupported_sentences({}, "It has 3 modes. It costs 9 dollars.", en), "");
  // The sentence about 3 modes falls to the number check. The "Game-Changer" sentence has no
  // number, so it passes that check and is removed by the polishing, which also strips the heading
  // marker.
  EXPECT_EQ(prune_unsupported_sentences(
                numbers_of("nine", en),
                "## It costs 9 dollars. It is a Game-Changer. It has 3 modes.", en),
            "It costs 9 dollars.");
}

TEST(ProofreadingSteps, CorrectionsFollowTheTextCounter) {
  // The first value is the index of the text that the correction belongs to. The counter supplies
  // that index and moves on by one per call, so texts must be visited in order. "teh start" is
  // text 1 and stays as it is, although text 0 has a correction for the same word. "absent" is not
  // found in text 2 and adds nothing, so the count goes from 1 to 3.
  const std::vector<writing::Correction> corrections{
      {0, "teh", "the"}, {2, "recieve", "receive"}, {2, "absent", "present"}};
  Texts texts{"teh end", "teh start", "recieve it"};
  uint64_t counter = 0;
  uint64_t changes = 1;  // the spacing walk's count goes on
  for (std::string& t : texts) apply_corrections_counting(corrections, counter, changes, t);
  EXPECT_EQ(texts, (Texts{"the end", "teh start", "receive it"}));
  EXPECT_EQ(counter, 3u);
  EXPECT_EQ(changes, 3u);
}

}  // namespace
}  // namespace quillory::pipeline
