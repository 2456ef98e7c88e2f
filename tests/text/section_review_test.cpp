/*
 * Checks the findings a written section gets from fixed rules, without any model call in the
 * tests. Each rule adds at most one message, and the messages come in rule order, from wording
 * about the sources to a section that is too thin. Helpers build a section and call
 * section_rule_findings with the optional checks off, so a test names just what it is about. Whole
 * lists of messages are compared, so an unexpected extra finding fails a test as well.
 */
#include "text/section_review.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "text/blocks.hpp"

namespace quillory::text {
namespace section_review_test {

using writing::ArticleSection;
using Blocks = std::vector<Block>;
using Texts = std::vector<std::string>;

// These five are the exact messages expected from the rules, so a change of wording there has to
// be made here too.
constexpr std::string_view kMeta =
    "it talks about its own sources or structure (\"the transcript\", \"this section shows\", "
    "\"in this section you'll see\"): write about the subject itself";
constexpr std::string_view kFirstPerson =
    "it is written in the first person (I, my, we): write in the third person, about the "
    "product, and about the presenter by name only where it is needed";
constexpr std::string_view kGeneralOpening =
    "its first sentence is a general remark about why the topic matters: open with the "
    "concrete thing this part of the video shows or says";
constexpr std::string_view kNotBacked =
    "most of its sentences are not backed by the transcript or the screen: rewrite it from "
    "what they show, and write less rather than fill it up";
constexpr std::string_view kThin =
    "it is too thin (under 60 words): say concretely what the video shows or says about this "
    "topic, without inventing anything";
// This one is input, not an expected message: a warning already stored on the section, which makes
// the rules report kNotBacked.
constexpr std::string_view kNotChecked =
    "This section could not be checked against the video reliably.";

// `n` plain words.
std::string words(std::size_t n, std::string_view word = "export") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += word;
  }
  return out;
}

ArticleSection section(std::string heading, Blocks blocks, Texts warnings = {}) {
  ArticleSection s;
  s.id = "s1";
  s.heading = std::move(heading);
  s.blocks = std::move(blocks);
  s.warnings = std::move(warnings);
  return s;
}

// Enough words not to be thin.
const Paragraph kBody{words(120) + "."};

// With the defaults the keyword rule is off, first person is reported and the language is English.
// A test that turns on the keyword rule must give a keyword as well, since an empty one matches
// nothing.
Texts findings(const ArticleSection& s, std::string_view keyword = "",
               CheckKeyword check = CheckKeyword::no,
               FirstPerson first_person = FirstPerson::not_allowed,
               const Language& language = Language::english()) {
  return section_rule_findings(s, keyword, check, first_person, language);
}

// The number in a row's name is the rule's place in the order. Test entries are looked for in the
// heading and in lists, and come out in lower case, sorted and without repeats: asdf, Lorem,
// ipsum, lorem gives asdf, ipsum, lorem. The keyword crm tools matches CRM-tools, so case and the
// hyphen do not matter. First person counts in captions but not in quotes or the heading, and a
// general opening counts only in the first paragraph.
TEST(SectionReviewFindings, OneRuleEach) {
  struct Case {
    std::string_view name;
    ArticleSection section;
    std::string_view keyword;
    CheckKeyword check;
    Texts expected;
  };
  for (const auto& c : std::to_array<Case>({
           {"none", section("Exporting large projects", {kBody}), "", CheckKeyword::no, {}},
           {"1 meta phrase in a caption",
            section("Exporting", {kBody, Figure{"f1", "The transcript says so.", ""}}),
            "",
            CheckKeyword::no,
            {std::string(kMeta)}},
           {"2 test entries",
            section("Typing asdf", {kBody, List{{"Lorem ipsum, lorem!"}}}),
            "",
            CheckKeyword::no,
            {"it mentions test entries the presenter typed to try the product (asdf, ipsum, "
             "lorem): remove them, they are not content"}},
           {"3 label heading",
            section("Final thoughts", {kBody}),
            "",
            CheckKeyword::no,
            {"the heading \"Final thoughts\" is a label, not a heading that says what the "
             "section answers"}},
           {"4 keyword in the heading",
            section("Why CRM-tools help", {kBody}),
            "crm tools",
            CheckKeyword::yes,
            {"the heading \"Why CRM-tools help\" repeats the focus keyword: use different "
             "words"}},
           {"4 not asked for",
            section("Why CRM-tools help", {kBody}),
            "crm tools",
            CheckKeyword::no,
            {}},
           {"4 empty keyword", section("Why CRM-tools help", {kBody}), "", CheckKeyword::yes, {}},
           {"5 first person in a caption",
            section("Exporting", {kBody, Figure{"f1", "I export daily.", ""}}),
            "",
            CheckKeyword::no,
            {std::string(kFirstPerson)}},
           // A quote is the speaker's own words.
           {"5 not in a quote block",
            section("Exporting", {kBody, Quote{"We put in our own savings.", 0}}),
            "",
            CheckKeyword::no,
            {}},
           {"5 only in the heading", section("How we export", {kBody}), "", CheckKeyword::no, {}},
           {"6 general opening",
            section("Exporting", {Paragraph{"Exporting is crucial for teams. " + words(100) + "."},
                                  Paragraph{"Second paragraph."}}),
            "",
            CheckKeyword::no,
            {std::string(kGeneralOpening)}},
           {"6 only the first paragraph",
            section("Exporting", {Heading{3, "In today's world"}, kBody,
                                  Paragraph{"Exporting is crucial for teams."}}),
            "",
            CheckKeyword::no,
            {}},
           {"7 not backed",
            section("Exporting", {kBody}, {"other", std::string(kNotChecked)}),
            "",
            CheckKeyword::no,
            {std::string(kNotBacked)}},
           {"8 thin",
            section("Exporting", {Paragraph{words(59)}}),
            "",
            CheckKeyword::no,
            {std::string(kThin)}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findings(c.section, c.keyword, c.check), c.expected);
  }
  // In Italian "I" is the article.
  EXPECT_EQ(findings(section("Prezzi", {kBody, Paragraph{"I piani partono da dieci euro."}}), "",
                     CheckKeyword::no, FirstPerson::not_allowed, Language("it")),
            Texts{});
}

// Only paragraph and list words count, and 60 is enough. Eight items of 7 words make 56, which is
// thin; four more make 60, which is not. Those four are set apart by a double space, a tab and a
// line break, so splitting at single spaces would miscount them. Captions of 80, a quote of 200
// and a heading of 100 words do not help.
TEST(SectionReviewFindings, WhatCountsAsThin) {
  const List eight_by_seven{Texts(8, words(7, "word"))};
  struct Case {
    std::string_view name;
    Blocks blocks;
    bool thin;
  };
  for (const auto& c : std::to_array<Case>({
           {"figures and a long quote",
            {Figure{"f1", words(80), ""}, Figure{"f2", "", ""}, Quote{words(200), 0}},
            true},
           {"headings do not count", {Heading{3, words(100)}, Paragraph{words(10)}}, true},
           {"56 list words", {eight_by_seven}, true},
           {"60 words", {eight_by_seven, Paragraph{"one  two\tthree\nfour"}}, false},
           {"no blocks", {}, true},
       })) {
    SCOPED_TRACE(c.name);
    const Texts got = findings(section("Exporting", c.blocks));
    // The thin message belongs to the last rule, so looking at the last finding is enough,
    // whatever else is reported. The check for an empty list has to come first, because back() on
    // an empty vector is undefined.
    EXPECT_EQ(!got.empty() && got.back() == kThin, c.thin);
  }
}

// Two places break the first rule and two warnings match the seventh, yet each gives one message.
// The second warning lacks the opening words and the full stop, so the warning is found by a
// phrase inside it.
TEST(SectionReviewFindings, EachRuleAtMostOnceInRuleOrder) {
  // Meta phrase in a paragraph and in the heading; two not-backed warnings.
  const ArticleSection twice =
      section("In this section you'll see exports", {kBody, Paragraph{"The transcript says so."}},
              {std::string(kNotChecked), "It could not be checked against the video reliably"});
  EXPECT_EQ(findings(twice), (Texts{std::string(kMeta), std::string(kNotBacked)}));

  // The phrase is matched with its case, so this warning is not recognised.
  const ArticleSection other_case =
      section("Exporting", {kBody}, {"Could Not Be Checked Against The Video Reliably"});
  EXPECT_EQ(findings(other_case), Texts{});

  // The same section is checked twice, and only the first-person setting differs. The 100 extra
  // words keep it from being thin, which would add a second message.
  const ArticleSection we = section(
      "Exporting", {Paragraph{"We export. We like it. " + words(100)}, List{{"our files"}}});
  EXPECT_EQ(findings(we), Texts{std::string(kFirstPerson)});
  EXPECT_EQ(findings(we, "", CheckKeyword::no, FirstPerson::allowed), Texts{});

  // One heading can break two rules, and both are reported. The keyword matches in either case, as
  // crm against CRM shows.
  const ArticleSection label_with_keyword = section("crm & text", {kBody});
  EXPECT_EQ(findings(label_with_keyword, "CRM", CheckKeyword::yes),
            (Texts{"the heading \"crm & text\" is a label, not a heading that says what the "
                   "section answers",
                   "the heading \"crm & text\" repeats the focus keyword: use different words"}));
  // A heading that joins names with "&" is no label.
  EXPECT_EQ(
      findings(section("CRM tools & more", {kBody}), "CRM tools", CheckKeyword::yes),
      Texts{"the heading \"CRM tools & more\" repeats the focus keyword: use different words"});

  // One short section breaks all eight rules, which fixes the full order. Its single sentence
  // gives five of the messages: the transcript, qwerty, we, the opening In today's world and a
  // length of 9 words. The heading gives the label and keyword messages, and the stored warning
  // gives the last one.
  const ArticleSection all =
      section("Summary", {Paragraph{"In today's world, we type qwerty in the transcript."}},
              {std::string(kNotChecked)});
  EXPECT_EQ(findings(all, "summary", CheckKeyword::yes),
            (Texts{std::string(kMeta),
                   "it mentions test entries the presenter typed to try the product (qwerty): "
                   "remove them, they are not content",
                   "the heading \"Summary\" is a label, not a heading that says what the section "
                   "answers",
                   "the heading \"Summary\" repeats the focus keyword: use different words",
                   std::string(kFirstPerson), std::string(kGeneralOpening), std::string(kNotBacked),
                   std::string(kThin)}));
}

}  // namespace section_review_test
}  // namespace quillory::text
