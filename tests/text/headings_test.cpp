/*
 * Checks the functions that clean headings, emphasis marks, list numbers, lead-in labels and FAQ
 * answers, and the two that recognise bare labels. The tests are tables of inputs with their exact
 * results, and SCOPED_TRACE prints the input of a failing row. Where a function takes a Language,
 * that argument decides which rules apply: English label and acronym rules leave other languages
 * alone, and Greek ends a question with its own mark.
 */
#include "text/headings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace quillory::text {
namespace headings_test {

// Shared by the tables that need just a text and its result; the others declare a struct with
// further columns. The views point at string literals, so they stay valid for the whole run.
struct Case {
  std::string_view in, out;
};

TEST(CleanHeading, MarkersHashtagsAndLabels) {
  // In the first row the marks, the label "Intro:" and the hashtag go, but the hashtag's full stop
  // moves to "started". A "#" before a number is no hashtag, so "#1" stays. A label needs a
  // separator after it: "Conclusion" alone is kept, "Conclusion:" leaves nothing, and a hyphen
  // without spaces, as in "Summary-What", does not count. In "INTRO: - : Start" the whole run of
  // separators goes with the label.
  for (const auto& c : std::to_array<Case>({
           {"**Intro:** Getting started #setup.", "Getting started."},
           {"## 3 Tips", "3 Tips"},
           {"Tip #1 for #SEO", "Tip #1 for"},
           {"Done. #wow!", "Done."},  // the word before already ends a sentence
           {"#only.", ""},
           {"__Under__  lined\u00A0 text", "Under lined text"},
           {"They called the tool *Bolt*, then _Bolt Pro_.",
            "They called the tool Bolt, then Bolt Pro."},
           {"***Very*** good", "Very good"},
           {"Conclusion", "Conclusion"},
           {"Conclusion:", ""},
           {"Summary - What we learned", "What we learned"},
           {"Summary-What", "Summary-What"},
           {"Introduction: Setup", "Setup"},
           {"Intros: Setup", "Intros: Setup"},
           {"INTRO: - : Start", "Start"},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_heading(c.in), c.out);
  }
}

TEST(StripEmphasisMarks, PairsThatWrapARunOnly) {
  // A mark opens a run only if no letter or digit stands before it and no space follows it, so
  // products and snake_case names survive. A closing mark may not follow a space, which is why
  // "*not * closed" stays whole. Brackets may stand around a pair, and a bare "**" is removed.
  for (const auto& c : std::to_array<Case>({
           {"the tool *Bolt* and _Moss_", "the tool Bolt and Moss"},
           {"(*Bolt*).", "(Bolt)."},
           {"*Bolt* *Moss*", "Bolt Moss"},
           {"*Lund \u00E9t\u00E9*", "Lund \u00E9t\u00E9"},
           {"2 * 3 * 4", "2 * 3 * 4"},
           {"5*3*2 and a*b", "5*3*2 and a*b"},
           {"snake_case_name stays", "snake_case_name stays"},
           // A mark right after a letter opens nothing.
           {"set max_items_ to 4", "set max_items_ to 4"},
           {"the a*b* rule", "the a*b* rule"},
           {"a lone * star", "a lone * star"},
           {"*open\nclosed*", "*open\nclosed*"},  // not across lines
           {"*not * closed", "*not * closed"},
           {"**", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_emphasis_marks(c.in), c.out);
  }
}

TEST(NumberHeading, ReplacesOnlyASeparatedListNumber) {
  struct NumberCase {
    std::size_t position;
    std::string_view in, out;
  };
  // Positions count from zero, so position 1 writes "2.". An old number goes only if a separator
  // and a text of its own follow: "9:Finish" loses its 9, while "9:30 Standups" keeps it. A hyphen
  // needs a space on both sides, so "4 - Step" is renumbered but "4 -Step" is not. In "7." nothing
  // follows the separator, so the number is the heading itself.
  for (const auto& c : std::to_array<NumberCase>({
           {0, "1. Install the app", "1. Install the app"},
           {1, "  07) - Export  ", "2. Export"},
           {3, "9:Finish", "4. Finish"},
           {2, "10x Faster Builds", "3. 10x Faster Builds"},  // a number joined to a word stays
           {0, "3D Printing", "1. 3D Printing"},
           {0, "2024 roadmap", "1. 2024 roadmap"},
           {4, "7.", "5. 7."},
           {4, "7", "5. 7"},
           {1, "", "2. "},
           {9, "Plain", "10. Plain"},
           // A number that goes on after the separator is the heading's own.
           {2, "2.5x Faster Renders", "3. 2.5x Faster Renders"},
           {2, "5-10 Minute Fixes", "3. 5-10 Minute Fixes"},
           {2, "9:30 Standups", "3. 9:30 Standups"},
           {2, "3-Step Setup", "3. 3-Step Setup"},
           {2, "4 -Step", "3. 4 -Step"},
           {2, "4 - Step", "3. Step"},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(renumber_heading(c.position, c.in), c.out);
    EXPECT_EQ(renumber_heading(c.position, c.in), c.out);
  }
}

TEST(StripLeadInLabel, LabelNeedsTwoWordsAfterIt) {
  // "Summary: Done" keeps its label because one word would be too little for a heading. After a
  // label is dropped, the first letter becomes a capital and known acronyms are written in
  // capitals, so "seo" gives "SEO". The "ß" row shows that one letter may grow into two when
  // capitalised, so the length can change.
  for (const auto& c : std::to_array<Case>({
           {"Conclusion: you can now export the article.", "You can now export the article."},
           {"Summary: Done", "Summary: Done"},
           {"in short: seo matters", "SEO matters"},
           {"  Final thoughts: it's a crm for saas teams ", "It's a CRM for SAAS teams"},
           {"Overview:: two words", ": Two words"},  // only the first colon goes
           {"ßtraße is fine", "SStraße is fine"},
           {"How *Bolt* started: **the** _first_ year", "How Bolt started: the first year"},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_lead_in_label(c.in, Language::english()), c.out);
  }
}

// The labels and acronyms are English words: "ai", "roi" and "summary"
// are other words elsewhere, and the writer's case stands.
TEST(StripLeadInLabel, OtherLanguagesKeepTheirWordsAndCase) {
  struct LanguageCase {
    std::string_view language, in, out;
  };
  // Emphasis marks and outer spaces are still removed in these languages; only the label and
  // letter-case rules are off. "ai" must not become "AI" in Vietnamese, Romanian or Italian.
  for (const auto& c : std::to_array<LanguageCase>({
           {"vi", "Dành cho ai?", "Dành cho ai?"},
           {"ro", "De ce ai nevoie", "De ce ai nevoie"},
           {"it", "Consigli ai principianti", "Consigli ai principianti"},
           {"fr", "le roi du **marketing** local", "le roi du marketing local"},
           {"de", "summary: so geht es weiter", "summary: so geht es weiter"},
           {"pt-BR", "  ui e ux sem mistério ", "ui e ux sem mistério"},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_lead_in_label(c.in, Language(c.language)), c.out);
  }
}

TEST(CleanFaqAnswer, DropsRepeatedQuestion) {
  // Only a question at the very start is dropped, and only if something follows it, so an answer
  // is never emptied: "**What is it?**" just loses its marks. A question later in the answer
  // stays.
  for (const auto& c : std::to_array<Case>({
           {"What is it? It is a tool. It helps.", "It is a tool. It helps."},
           {"**What is it?**", "What is it?"},
           {"It is a tool. Why? Because.", "It is a tool. Why? Because."},
           {"これは何ですか？便利な道具です。", "便利な道具です。"},
           {"ما هذا؟ إنها أداة مفيدة.", "إنها أداة مفيدة."},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    // The Japanese and Arabic rows are passed as English too, so their question marks must be
    // recognised whatever the language argument says.
    EXPECT_EQ(clean_faq_answer(c.in, Language::english()), c.out);
  }
  // Greek asks with ";", which ends a sentence by the Greek rules.
  EXPECT_EQ(clean_faq_answer("Τι είναι; Ένα χρήσιμο εργαλείο.", Language("el")),
            "Ένα χρήσιμο εργαλείο.");
}

TEST(Labels, PlaceholderAndStructureLabels) {
  struct LabelCase {
    std::string_view text;
    bool placeholder, structure;
  };
  // Wherever a row is a placeholder it is a structure label as well, but not the reverse. A single
  // word in lower case, such as "élan" or "item:", is only a structure label, and so are label
  // names joined by "&" and the empty text. "Summary::" counts because of its colon, while "In
  // short" without one does not. "H2" is a label and "H10" is not.
  for (const auto& c : std::to_array<LabelCase>({
           {"Paragraph", true, true},
           {" figure ", true, true},
           {"H2", true, true},
           {"Figure 2: login page", true, true},
           {"Alt texts", true, true},
           {"Summary::", true, true},
           {"Final thoughts:", true, true},
           {"In short", false, false},
           {"Items to buy", false, false},
           {"H10", false, false},
           {"", false, true},
           {"paragraph", true, true},
           {"heading & text", false, true},
           {"Paragraph & Text & list", false, true},
           {"How did Lund & Moss start?", false, false},
           {"Pros & Cons", false, false},
           {"text & ", false, false},
           {"text2", false, true},
           {"item:", false, true},
           {"élan", false, true},
           {"Élan", false, false},
           {"two words", false, false},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_placeholder_label(c.text), c.placeholder);
    EXPECT_EQ(is_structure_label(c.text), c.structure);
  }
}

}  // namespace headings_test
}  // namespace quillory::text
