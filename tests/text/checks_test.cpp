/*
 * Pins the checks run on article text: first-person wording, words typed as test entries, keyword
 * places and meta lengths, and whether a text backs or repeats a verdict. Phrase and keyword
 * matching ignores case, spaces and punctuation, in line with the key that compact_match_key
 * builds. The expected problem lists are compared whole, so both the wording and the order of the
 * messages count. The SEO tests start from one article that passes and change it field by field.
 */
#include "text/checks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace checks_test {

using Texts = std::vector<std::string>;

TEST(IsFirstPerson, WordsOutsideQuotes) {
  struct Case {
    std::string_view text;
    bool first_person;
  };
  for (const auto& c : std::to_array<Case>({
           {"Then we tested it.", true},
           {"He said \"we did it\" twice.", false},
           {"He said \u201Cwe did it\u201D twice.", false},
           {"\u201Dwe did\u201D", false},  // either curly mark switches
           {"I\u2019m sure", true},
           {"I'll go", true},
           {"I", true},
           {"Me too", false},
           {"We've seen it", true},
           {"We\u2019ve seen it", false},
           {"we'", true},
           {"Our team and mine", true},
           {"MY Mine Myself Us", false},
           {"the us-based team", true},
           {"Imagine Weather", false},
           // The letter of the current is no pronoun.
           {"I is the number of amps.", false},
           {"Divide: I = 12 / 240.", false},
           {"Say what V, I and R stand for.", false},
           {"V is in volts, I of amps.", false},
           {"Then I checked plan A.", true},
           {"I chose the second plan, plan B.", true},
           {"I said I would.", true},
           {"", false},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_first_person(c.text, Language::english()), c.first_person);
  }
  // The English words count in English only.
  EXPECT_FALSE(is_first_person("I piani partono da dieci euro.", Language("it")));
  // In Swedish and Norwegian a sentence may open with "I" meaning "in", so counting it would flag
  // plain statements.
  EXPECT_FALSE(is_first_person("I menyn finns exporten.", Language("sv")));
  EXPECT_FALSE(is_first_person("I menyen finner du eksporten.", Language("nb")));
}

// Both sides are compared as compact keys: "the best crm tools" becomes "thebestcrmtools", which
// contains "crmtools" from "CRM-Tools". Since spaces are gone, a match can start or end in the
// middle of a word.
TEST(ContainsPhraseCi, MatchesLettersAndDigitsOnly) {
  EXPECT_EQ(compact_match_key("Best Budget-Laptop 2024!"), "bestbudgetlaptop2024");
  EXPECT_TRUE(contains_phrase_ci("the best crm tools", "CRM-Tools"));
  EXPECT_TRUE(contains_phrase_ci("SuperCRM", "crm"));  // inside a longer word
  EXPECT_FALSE(contains_phrase_ci("the best crm", "crm tools"));
  EXPECT_FALSE(contains_phrase_ci("!!!", "!!!"));  // an empty key is never found
  EXPECT_FALSE(contains_phrase_ci("anything", ""));
}

// Words come back in lower case and in sorted order, whatever their order in the text. A hyphen
// separates words, so "abc-abcd" yields two, but "qwerty123" is one longer word and does not
// count.
TEST(TestEntryWords, SortedAndOnce) {
  EXPECT_EQ(test_entry_words("Lorem ipsum, lorem!"), (Texts{"ipsum", "lorem"}));
  EXPECT_EQ(test_entry_words("type ASDF or qwerty123 or abc-abcd"), (Texts{"abc", "abcd", "asdf"}));
  EXPECT_EQ(test_entry_words("nothing here"), Texts{});
  // Only neighbours that are equal are merged, so the last "a" survives behind "b". Callers must
  // sort first if they want each string once.
  Texts sorted{"a", "a", "b", "a"};
  dedup_sorted_strings(sorted);
  EXPECT_EQ(sorted, (Texts{"a", "b", "a"}));
}

std::string chars(std::size_t n, std::string_view fill = "x") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fill;
  return out;
}

// An article that passes the keyword checks for "CRM tools", with both meta texts near the short
// end of what is accepted. A test that spoils one field therefore sees that field's problem alone.
// Changing a text or length here shifts the results of both SeoProblems tests.
writing::Article framing_with_keyword() {
  writing::Article a;
  a.title = "The best CRM tools for teams";
  a.summary = "A summary.";
  a.intro = "CRM tools help small teams.";
  a.seo.meta_title = "CRM tools " + chars(35);                   // 45 characters
  // The two-byte letter makes the length test count characters: 10 + 140 is 150, where a count of
  // UTF-8 bytes would give 290 and fail.
  a.seo.meta_description = "crm tools " + chars(140, "\u00E9");  // 150 characters
  return a;
}

TEST(SeoProblems, LengthsAndKeywordPlaces) {
  const writing::Article good = framing_with_keyword();
  EXPECT_EQ(seo_problems(good, "CRM tools"), Texts{});
  // A keyword of punctuation alone has an empty key, which could not be found anywhere, so it is
  // treated as no keyword and the checks are skipped.
  EXPECT_EQ(seo_problems(good, " - "), Texts{});
  EXPECT_EQ(seo_problems(writing::Article{}, ""), Texts{});

  // An empty article fails in four places, and the list follows the order title, metaTitle,
  // metaDescription, intro.
  EXPECT_EQ(seo_problems(writing::Article{}, "CRM tools"),
            (Texts{"the title does not contain the focus keyword \"CRM tools\"",
                   "the metaTitle must contain the focus keyword and be 50 to 60 characters (it "
                   "has 0)",
                   "the metaDescription must contain the focus keyword and be 150 to 160 "
                   "characters (it has 0)",
                   "the focus keyword is not in the first 100 words of the intro"}));

  writing::Article a = framing_with_keyword();
  a.seo.meta_title = "  CRM tools " + chars(34) + "  ";  // 44 once trimmed
  // 11 + 139 gives 150 characters, a length that passes, so this problem comes from the absent
  // keyword alone. The title above has the keyword and fails on length alone.
  a.seo.meta_description = "no keyword " + chars(139);
  EXPECT_EQ(seo_problems(a, "CRM tools"),
            (Texts{"the metaTitle must contain the focus keyword and be 50 to 60 characters (it "
                   "has 44)",
                   "the metaDescription must contain the focus keyword and be 150 to 160 "
                   "characters (it has 150)"}));

  writing::Article late = framing_with_keyword();
  // The keyword takes words 101 and 102, just past the limit.
  late.intro = chars(100, "word ") + "CRM tools";
  EXPECT_EQ(seo_problems(late, "CRM tools"),
            Texts{"the focus keyword is not in the first 100 words of the intro"});
  // A keyword in the summary makes up for one that comes too late in the intro, and the hyphen
  // does not hinder the match.
  late.summary = "Why crm-tools matter.";
  EXPECT_EQ(seo_problems(late, "CRM tools"), Texts{});
}

TEST(Remarks, UntestedAndSpeculativePhrases) {
  EXPECT_TRUE(is_untested_remark("They haven't tried the export"));
  EXPECT_TRUE(is_untested_remark("In the reviewer's view it is slow"));
  // The same sentence as the first one but with a curly apostrophe, which is not matched to the
  // straight one.
  EXPECT_FALSE(is_untested_remark("They haven\u2019t tried the export"));
  EXPECT_FALSE(is_untested_remark("The export works"));
  EXPECT_TRUE(is_speculative_remark("The typography is poor"));
  EXPECT_TRUE(is_speculative_remark("Impossibly slow"));
  EXPECT_FALSE(is_speculative_remark("It is slow"));
}

// For the kind "price" the numbers decide, compared by value and as whole numbers: "1,000" equals
// "1000" and "12,99" equals "12.99", but 9 is not found in 19. Otherwise word keys are compared
// and half of them is enough: of export, slow, large and projects, "The export stays slow." has
// two of four, "The export works." just one. A price without a number falls back to the word keys.
TEST(StatementBackedByText, NumbersForPricesOtherwiseWordKeys) {
  struct Case {
    std::string_view kind, statement, text;
    bool backed;
  };
  for (const auto& c : std::to_array<Case>({
           {"price", "It costs 9 dollars a month.", "Plans start at 9 per month.", true},
           {"price", "It costs 9 dollars a month.", "It costs 19 dollars a month.", false},
           {"price", "It costs 1,000 dollars.", "about 1000 in total", true},
           {"price", "It costs 12,99 €.", "It costs €12.99 a month.", true},  // values
           {"price", "Pricing is fair.", "The pricing seems fair.", true},    // no number
           {"negative", "Export is slow on large projects.", "The export stays slow.", true},
           {"negative", "Export is slow on large projects.", "The export works.", false},
           // Without word keys only the statement's own words back it.
           {"negative", "It is so.", "anything", false},
           {"negative", "No API.", "Sadly there is no API, so exports stay manual.", true},
           {"negative", "No API.", "No APIs yet.", false},
           {"negative", "No API.", "Step 5 opens the menu.", false},
           {"limitation", "30 fps max.", "Recording is 30 fps max for now.", true},
           {"limitation", "30 fps max.", "It records at 130 fps max.", false},
           {"negative", "遅い。", "書き出しがとても遅い。", true},
           {"negative", "遅い。", "書き出しは速い。", false},
           {"negative", "!", "anything", true},  // nothing to state
           {"limitation", "Slow.", "slow start", true},
           {"limitation", "Slow.", "fast start", false},
           {"Price", "It costs 9 dollars.", "It costs nothing in dollars.", true},  // kind is exact
       })) {
    SCOPED_TRACE(c.statement);
    // The verdict takes owning strings, so the views of the row are copied. Only the kind and the
    // statement vary between rows.
    const writing::Verdict v{std::string(c.kind), std::string(c.statement), "", 0};
    EXPECT_EQ(statement_backed_by_text(v, c.text, Language::english()), c.backed);
  }
}

// Stricter than statement_backed_by_text, because a match here means the text may be taken out.
// Two of four keys backs "Export is slow on large projects." but does not restate it, while six of
// seven does. For a price the number alone is too little: the 5 in "Step 5" does not repeat
// "$5/month". A statement of mere punctuation is backed by a text yet not restated by it.
TEST(StatementRestatedBy, WhatMayBeTakenOutElsewhere) {
  struct Case {
    std::string_view kind, statement, text;
    bool restated;
  };
  for (const auto& c : std::to_array<Case>({
           {"price", "It costs $5/month.", "Step 5 opens the export menu.", false},
           {"price", "It costs $5/month.", "Plans are $5 per month.", true},
           {"price", "It costs $5/month.", "It costs $9 per month.", false},
           {"price", "$49.", "Only $49 today.", true},  // no word key: the number's words
           {"price", "Pricing is fair.", "The pricing seems fair.", true},
           {"negative", "No API.", "Step 5 opens the menu.", false},
           {"negative", "No API.", "There is no API.", true},
           {"negative", "!", "Anything at all.", false},
           {"negative", "Export is slow on large projects.", "Exports stay slow on large projects.",
            true},
           // Half the keys is a different claim: where it is slow is left out,
           // or the step leaves out that it is slow.
           {"negative", "Export is slow on large projects.", "The export stays slow.", false},
           {"negative", "Export is slow on large projects.", "Export large projects in batches.",
            false},
           // A step naming the same parts says more than the limit, or leaves
           // out what the limit claims.
           {"limitation",
            "The door only holds when the hinge plate sits on the side of the cabinet.",
            "Screw the hinge plate to the side of the cabinet with the four short screws.", false},
           {"limitation",
            "The shelf holds its load only when both brackets are screwed into the studs.",
            "Screw both brackets to the studs with two 80 mm wood screws each.", false},
           {"limitation",
            "The door only holds when the hinge plate sits on the side of the cabinet.",
            "The door holds only while the hinge plate sits on the cabinet side.", true},
           {"limitation",
            "The shelf holds its load only when both brackets are screwed into the studs.",
            "Only with both brackets screwed into studs does the shelf hold its full load.",
            true},  // one key in seven in other words
       })) {
    SCOPED_TRACE(c.statement);
    const writing::Verdict v{std::string(c.kind), std::string(c.statement), "", 0};
    EXPECT_EQ(statement_restated_by(v, c.text, Language::english()), c.restated);
  }
}

TEST(CompactMatchKey, LettersAndDigitsOfAnyScript) {
  struct Case {
    std::string_view text, key;
  };
  for (const auto& c : std::to_array<Case>({
           {"e-mail", "email"},
           {"Don't", "dont"},
           {"  CRM\u00A0Tools\t2 ", "crmtools2"},  // no-break space and tab are white space
           {"Cr\u00C8ME Br\u00FBl\u00E9e", "cr\u00E8mebr\u00FBl\u00E9e"},
           {"\u6771\u4EAC 2024\u5E74", "\u6771\u4EAC2024\u5E74"},
           {"\u0661\u0662 \u00B2", "\u0661\u0662\u00B2"},  // numeric categories count
           {"!!! - ...", ""},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compact_match_key(c.text), c.key);
  }
}

// The accepted lengths are wider than the ranges named in the messages: 45 to 62 characters for
// the metaTitle and 140 to 162 for the metaDescription. The rows sit on these bounds and one step
// past them, for example 10 + 52 = 62 passes and 10 + 53 = 63 is reported.
TEST(SeoProblems, MetaLengthBoundsAndTheKeyword) {
  const auto title_problem = [](std::size_t n) {
    return "the metaTitle must contain the focus keyword and be 50 to 60 characters (it has " +
           std::to_string(n) + ")";
  };
  const auto description_problem = [](std::size_t n) {
    return "the metaDescription must contain the focus keyword and be 150 to 160 characters (it "
           "has " +
           std::to_string(n) + ")";
  };
  // The meta texts are built at run time by chars(), so the row has to own them; a view would
  // outlive the temporary string it points to.
  struct Case {
    std::string_view name;
    std::string meta_title, meta_description;
    Texts problems;
  };
  for (const auto& c : std::vector<Case>{
           {"upper bounds", "CRM tools " + chars(52), "crm tools " + chars(152), {}},
           {"title one over",
            "CRM tools " + chars(53),
            "crm tools " + chars(152),
            {title_problem(63)}},
           {"lower description bound", "CRM tools " + chars(35), "crm tools " + chars(130), {}},
           {"description one under",
            "CRM tools " + chars(35),
            "crm tools " + chars(129),
            {description_problem(139)}},
           {"description one over",
            "CRM tools " + chars(35),
            "crm tools " + chars(153),
            {description_problem(163)}},
           {"right lengths without the keyword",
            "CRM " + chars(46),
            "tools " + chars(144),
            {title_problem(50), description_problem(150)}},
       }) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps the title and intro valid, so the list can hold problems of
    // the two meta fields alone.
    writing::Article a = framing_with_keyword();
    a.seo.meta_title = c.meta_title;
    a.seo.meta_description = c.meta_description;
    EXPECT_EQ(seo_problems(a, "CRM tools"), c.problems);
  }

  // The keyword split by the 100-word cut is not in the intro's first words.
  writing::Article split = framing_with_keyword();
  // "CRM" is word 100 and "tools" word 101, so half of the keyword is cut off.
  split.intro = chars(99, "word ") + "CRM tools";
  EXPECT_EQ(seo_problems(split, "CRM tools"),
            Texts{"the focus keyword is not in the first 100 words of the intro"});
  // With 98 words in front, the keyword ends exactly on word 100. The ideographic space and the
  // line break count as white space, and the two words of the summary do not use up the limit, or
  // "tools" would fall outside it.
  split.intro = chars(98, "word ") + "\u3000CRM\ntools";
  EXPECT_EQ(seo_problems(split, "CRM tools"), Texts{});
}

}  // namespace checks_test
}  // namespace quillory::text
