/*
 * Pins down the filters that cut unwanted sentences out of article text. Most take one text, judge
 * it sentence by sentence and return what is left joined by single spaces, so the tables pair an
 * input with the exact text expected back. drop_dangling_references works on a whole run of blocks
 * instead, because what a sentence points at may stand in the block before it. The last test
 * covers checks that change nothing and only answer yes or no.
 */
#include "text/filters.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "text/keys.hpp"

namespace quillory::text {
namespace filters_test {

// The views point at string literals, which live for the whole run, so the tables can hold them
// without copying.
struct Case {
  std::string_view in, out;
};

TEST(SentenceFilters, EmptyAndRejoinedTexts) {
  const WordSet none;
  const NameLists no_names;
  const std::vector<std::string> no_texts;
  // None of these sentences matches a filter, yet the line break and the double space come back as
  // one space. A caller that compares output with input will therefore see a difference even when
  // no sentence was dropped.
  for (const auto& c : std::to_array<Case>({
           {"", ""},
           {"One.\nTwo.", "One. Two."},
           {"One.  Two.", "One. Two."},  // two spaces end a sentence as one does
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(drop_meta_sentences(c.in), c.out);
    EXPECT_EQ(drop_overused_phrase_sentences(c.in, kOverusedPhrases), c.out);
    EXPECT_EQ(drop_presenter_references(c.in, no_names, Language::english()), c.out);
    EXPECT_EQ(drop_quote_reference_sentences(c.in), c.out);
    EXPECT_EQ(drop_quote_restatements(c.in, none, none, Language::english()), c.out);
    EXPECT_EQ(drop_repeated_framing_sentences(c.in, no_texts, Language::english()), c.out);
  }
  // With no phrases the text comes back byte for byte, not re-joined.
  EXPECT_EQ(drop_repeated_ngram_sentences("One.\nTwo.", {}, Language::english()), "One.\nTwo.");
  // The first sentence is nothing but an aside, so no step is left to keep once it is cut, and the
  // text ends up empty.
  EXPECT_EQ(drop_meta_sentences("As you can see. In this video."), "");
}

TEST(DropMetaSentences, PhrasesHypeAndOpeners) {
  // Phrases match without regard to case, as "THE SCREEN SHOWS" and "Game-Changer" show, but the
  // apostrophe must be the straight one: "You'll see" goes and the same words with U+2019 stay.
  // "To sum up" counts only at the start of a sentence, so "We sum up the costs." is kept.
  for (const auto& c : std::to_array<Case>({
           {"As you can see, it works. It is fast.", "It works. It is fast."},
           {"In this article we compare two apps. Fine.", "Fine."},
           {"To sum up, it is fast.", ""},
           {"We sum up the costs.", "We sum up the costs."},                // opener must begin it
           {"You\u2019ll see the result.", "You\u2019ll see the result."},  // curly apostrophe
           {"You'll see the result.", ""},
           {"THE SCREEN SHOWS a chart. Done.", "Done."},
           {"It is a Game-Changer. Good.", "Good."},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(drop_meta_sentences(c.in), c.out);
  }
  // One meta sentence anywhere in the text is enough; here it is the second.
  EXPECT_TRUE(holds_meta_sentence("Great tool. As you can see, it works."));
  EXPECT_FALSE(holds_meta_sentence("Great tool.\nIt works."));
  EXPECT_TRUE(mentions_meta_phrase("Great tool. The transcript says so."));
  EXPECT_FALSE(mentions_meta_phrase("Great tool."));
  EXPECT_FALSE(mentions_meta_phrase(""));
}

TEST(DropMetaSentences, AMetaAsideGoesAndTheStepStays) {
  // Cutting an aside also takes its commas, and the rest gets a capital when it now opens the
  // sentence: "the glue" becomes "The glue". "iPhone" keeps its small letter, so the capital is
  // not set blindly. Two asides in a row both go, as in "As you can see, in this video, it works."
  for (const auto& c : std::to_array<Case>({
           {"As you can see here, the glue has to set for an hour before you sand it.",
            "The glue has to set for an hour before you sand it."},
           {"The glue, as shown in the video, has to set for an hour.",
            "The glue has to set for an hour."},
           {"Sand it with 120 grit, as you can see.", "Sand it with 120 grit."},
           {"In this guide, iPhone photos are sorted by date.",
            "iPhone photos are sorted by date."},
           {"As you can see, in this video, it works.", "It works."},
           // What is left still talks about the video: it goes too.
           {"As you can see here, the presenter sands it. Done.", "Done."},
           // An aside that says more than where to look is not cut out.
           {"As you can see the glue sets quickly, sand it next.", ""},
           {"As you can see, in the video.", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(drop_meta_sentences(c.in), c.out);
  }
}

TEST(DropOverusedPhraseSentences, FixedAndGivenLists) {
  // The phrase list is an argument: the first call uses the fixed list, the second its own. The
  // given "dogs" finds "Dogs", so case is ignored here, unlike for presenter names.
  EXPECT_EQ(drop_overused_phrase_sentences("Let us delve into it. Nowadays it is common. Ok.",
                                           kOverusedPhrases),
            "Ok.");
  EXPECT_EQ(drop_overused_phrase_sentences("Cats nap. Dogs run.", std::vector<std::string>{"dogs"}),
            "Cats nap.");
}

TEST(DropPresenterReferences, PhrasesAndExactNames) {
  // A name is a list of words, and a one-word name must match a whole word with the same case.
  // "Annabel" and "anna" are therefore left alone, while "Anna2" splits into "Anna" and a digit
  // and is found.
  const NameLists anna{{"Anna"}};
  for (const auto& c : std::to_array<Case>({
           {"Anna opened the menu. It works.", "It works."},
           {"Thanks, Anna! Next.", "Next."},
           {"Annabel opened it.", "Annabel opened it."},
           {"anna opened it.", "anna opened it."},
           {"Anna2 opened it.", ""},  // digits separate words
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(drop_presenter_references(c.in, anna, Language::english()), c.out);
  }
  // Without any name the fixed phrases still work: "The speaker" is enough to drop the sentence.
  EXPECT_EQ(drop_presenter_references("The speaker agrees. Yes.", {}, Language::english()), "Yes.");
}

TEST(DropPresenterReferences, NamesMatchAsWholeWordSequences) {
  // The full name and its first word both count as a reference. The last row has neither "Anna"
  // nor "Berg", so a capitalised pair of words is not taken for a name by itself.
  const NameLists anna_berg{{"Anna", "Berg"}};
  for (const auto& c : std::to_array<Case>({
           {"Anna Berg agrees. Fine.", "Fine."},
           {"Anna agrees. Fine.", "Fine."},               // the first word alone
           {"Berg agrees. Fine.", "Berg agrees. Fine."},  // a later word alone is no name
           {"Open Data rocks. Data too.", "Open Data rocks. Data too."},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(drop_presenter_references(c.in, anna_berg, Language::english()), c.out);
  }
  // A name mis-read across a sentence end must not take every "This" with it.
  const std::string paragraph =
      "This editor exports clean PDF files. The export menu is simple. This saves a lot of time.";
  // "This" is the second word of the name, so alone it matches nothing, though it opens two of the
  // three sentences. If later words counted alone, both would be lost.
  EXPECT_EQ(drop_presenter_references(paragraph, {{"Sam", "This"}}, Language::english()),
            paragraph);
  // "Open Data" matches in full and goes; "Data too." has only the second word and stays.
  EXPECT_EQ(drop_presenter_references("Open Data rocks. Data too.", {{"Open", "Data"}},
                                      Language::english()),
            "Data too.");
  // The apostrophe is part of the word, so "O'Brien" is one word and "Brien" is a different one.
  EXPECT_EQ(
      drop_presenter_references("O'Brien said so. Brien too.", {{"O'Brien"}}, Language::english()),
      "Brien too.");
  // Decomposed letters stay in their word: the name is found, and "Zoe"
  // alone is another word.
  EXPECT_EQ(drop_presenter_references("Zoe\u0308 opened it. Zoe did not.", {{"Zoe\u0308"}},
                                      Language::english()),
            "Zoe did not.");
  // Names compare in NFC: the decomposed name is the composed one, both ways.
  EXPECT_EQ(drop_presenter_references("Zo\u00EB opened it. Zoe did not.", {{"Zoe\u0308"}},
                                      Language::english()),
            "Zoe did not.");
  // The same comparison holds inside a name of several words: the text is decomposed here and the
  // name composed.
  EXPECT_EQ(drop_presenter_references("Zoe\u0308 Berg agrees. Fine.", {{"Zo\u00EB", "Berg"}},
                                      Language::english()),
            "Fine.");
}

TEST(DropQuoteReferences, PointersAtAQuote) {
  EXPECT_EQ(drop_quote_reference_sentences(
                "This quote shows his view. As the quoted line says, it helps. Fine."),
            "Fine.");
  // This variant takes a list of texts. A text that loses all its sentences leaves the list; no
  // empty string stays in its place.
  EXPECT_EQ(drop_quote_references({"The Quote below helps.", "Fine."}),
            std::vector<std::string>{"Fine."});
}

TEST(DropQuoteRestatements, ScreenAndTranscriptThresholds) {
  // The two sets are matched differently: the screen set against the whole sentence, the
  // transcript set against the words inside quotation marks.
  const WordSet screen = word_trigrams("Export the report as a PDF file now");
  const WordSet transcript = word_trigrams("we never ship code on a friday at all");
  // For "never ship code on fridays" the triples are "never ship code", "ship code on" and "code
  // on fridays"; the first two were spoken, so 2 of 3 drops the sentence. In "ship code on mondays
  // only" just "ship code on" was spoken, and 1 of 3 is too little.
  for (const auto& c : std::to_array<Case>({
           {"Export the report as a.", "Export the report as a."},  // five words stay
           {"Export the report as a PDF. Fine.", "Fine."},          // six words, all shown
           {"He said \"never ship code on fridays\" there.", ""},   // 2 of 3 trigrams spoken
           {"He said \u201Cnever ship code\u201D there.",
            "He said \u201Cnever ship code\u201D there."},  // three words are too few
           {"He said \"ship code on mondays only\" there.",
            "He said \"ship code on mondays only\" there."},  // 1 of 3 trigrams
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(drop_quote_restatements(c.in, screen, transcript, Language::english()), c.out);
  }
}

TEST(DropRepeatedNgramSentences, ConsecutiveStems) {
  // A phrase is a list of words compared by stem, in order and side by side. "saved timers"
  // therefore matches "saves time", while "Time saves" has the same stems the wrong way round and
  // stays.
  const NameLists phrases{{"saves", "time"}};
  EXPECT_EQ(drop_repeated_ngram_sentences("This saved timers. Time saves us.", phrases,
                                          Language::english()),
            "Time saves us.");
  // A sentence shorter than the phrase cannot match it.
  EXPECT_EQ(drop_repeated_ngram_sentences("Saves.", phrases, Language::english()), "Saves.");
  // A phrase of a single word is not acted on, even where the word occurs.
  EXPECT_EQ(drop_repeated_ngram_sentences("Saves time.", {{"saves"}}, Language::english()),
            "Saves time.");
}

TEST(DropRepeatedFramingSentences, RepeatsOfOtherTextsAndEarlierSentences) {
  const std::vector<std::string> summary{"The app exports clean reports in seconds."};
  // The summary's sentence stays when it opens the text, as in the first row, and goes when
  // another sentence stands before it, as in the second. In the last row the second sentence is
  // measured against the first, which was kept, and not against the summary.
  for (const auto& c : std::to_array<Case>({
           {"The app exports clean reports in seconds. This saves time for everyone.",
            "The app exports clean reports in seconds. This saves time for everyone."},
           {"Setup is quick and easy. The app exports clean reports in seconds.",
            "Setup is quick and easy."},
           {"App exports clean reports. Fine.", "App exports clean reports. Fine."},  // 4 words
           {"Reports export in seconds today. Reports export in seconds today again.",
            "Reports export in seconds today."},  // repeats a kept sentence
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(drop_repeated_framing_sentences(c.in, summary, Language::english()), c.out);
  }
}

TEST(DropDanglingReferences, MergesOrCutsFirstSentences) {
  using Blocks = std::vector<Block>;
  const Heading h{3, "Setup"};
  const Figure fig{"f1", "Chart.", "Chart"};
  struct BlockCase {
    std::string_view name;
    Blocks in, out;
  };
  // A first sentence that points back is cut, or joined to the paragraph before it: "It is fast."
  // moves over the figure to the end of "A is good." and its own block disappears. After a heading
  // there is nothing to join, so it is dropped, and a paragraph left without sentences goes as a
  // block. A paragraph that was blank from the start is returned as it is.
  for (const auto& c : std::to_array<BlockCase>({
           {"pronoun", {h, Paragraph{"It is fast. It helps."}}, {h, Paragraph{"It helps."}}},
           {"demonstrative alone",
            {h, Paragraph{"This is fast. It helps."}},
            {h, Paragraph{"It helps."}}},
           {"demonstrative with a back-pointing noun",
            {h, Paragraph{"That one is fast. Go."}},
            {h, Paragraph{"Go."}}},
           // A demonstrative with a noun of its own names what it means.
           {"demonstrative with its noun",
            {h, Paragraph{"This shelf holds 30 kg. It helps."}},
            {h, Paragraph{"This shelf holds 30 kg. It helps."}}},
           {"inner demonstrative with its noun",
            {List{{"one"}}, Paragraph{"In this wall the studs are 40 cm apart."}},
            {List{{"one"}}, Paragraph{"In this wall the studs are 40 cm apart."}}},
           {"such with a noun", {h, Paragraph{"Such tools are rare. Go."}}, {h, Paragraph{"Go."}}},
           {"reference word",
            {h, Paragraph{"For this reason it works. Good."}},
            {h, Paragraph{"Good."}}},
           {"reference verb",
            {h, Paragraph{"Such is life. Go on."}},
            {h, Paragraph{"Such is life. Go on."}}},
           {"last word", {h, Paragraph{"We like this. Go."}}, {h, Paragraph{"We like this. Go."}}},
           {"examples",
            {h, Paragraph{"Files such as PDFs can be dropped onto a board. Go."}},
            {h, Paragraph{"Files such as PDFs can be dropped onto a board. Go."}}},
           {"merge across figure",
            {Paragraph{"A is good."}, fig, Paragraph{"It is fast."}},
            {Paragraph{"A is good. It is fast."}, fig}},
           {"no merge without pronoun",
            {Paragraph{"A."}, Paragraph{"B is fine."}},
            {Paragraph{"A."}, Paragraph{"B is fine."}}},
           {"one sentence goes", {h, Paragraph{"It rocks."}}, {h}},
           {"at the start", {Paragraph{"This is fast. It helps."}}, {Paragraph{"It helps."}}},
           // A list or a quote right before is what the sentence points at.
           {"after a list",
            {List{{"Divide 9 by 450."}}, Paragraph{"That is 20 mA. Go."}},
            {List{{"Divide 9 by 450."}}, Paragraph{"That is 20 mA. Go."}}},
           {"after a quote",
            {Quote{"Q", 5}, fig, Paragraph{"Those were better."}},
            {Quote{"Q", 5}, fig, Paragraph{"Those were better."}}},
           {"empty paragraph", {h, Paragraph{" "}}, {h, Paragraph{" "}}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drop_dangling_references(c.in), c.out);
  }
}

TEST(ReportOnlyTests, ScreenEchoAndPromptLeak) {
  const std::string_view text = "Open the Settings page and click Save changes now";
  // Both "|" and ";" part the screen text. "Settings page" and "Save changes" are both found here,
  // which makes an echo; in the next call only "Settings page" is, which does not.
  EXPECT_TRUE(echoes_screen_text(text, "Settings page|Save changes;OK"));
  EXPECT_FALSE(echoes_screen_text(text, "Settings page|OK"));
  // Case and runs of white space, tabs included, are evened out on both sides before the pieces
  // are looked for.
  EXPECT_TRUE(
      echoes_screen_text("a  SETTINGS\tPAGE b save changes", " settings page ;save changes"));
  // Naming what the screen shows and saying more about it is no echo.
  const std::string_view book = "Fix It Yourself | Maria Holm";
  EXPECT_TRUE(echoes_screen_text("Fix It Yourself by Maria Holm.", book));
  EXPECT_FALSE(echoes_screen_text(
      "Moss names Fix It Yourself by Maria Holm as the book that shaped her thinking. Her "
      "advice is to make one product really well before making a second.",
      book));

  // A leak has the shape of a frame line: "f" with digits, "at", a number and "ms", with or
  // without dashes in front. The last three checks each break one part of it: "noon" is no number,
  // "frames" has no digits, and "f12 at 5" lacks the unit.
  EXPECT_TRUE(is_prompt_leak("- f00012000 at 12000 ms: a chart"));
  EXPECT_TRUE(is_prompt_leak("--f7 at 7 ms"));
  EXPECT_TRUE(is_prompt_leak("[Text on frame: Sale]"));
  EXPECT_FALSE(is_prompt_leak("f12 at noon ms"));
  EXPECT_FALSE(is_prompt_leak("the frames available"));
  EXPECT_FALSE(is_prompt_leak("f12 at 5"));
}

}  // namespace filters_test
}  // namespace quillory::text
