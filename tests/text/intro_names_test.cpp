#include "text/intro_names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "text/filters.hpp"

namespace quillory::text {
namespace intro_names_test {

const Language kEnglish = Language::english();

struct Segment {
  int64_t start_ms = 0;
  std::string text;
};

TEST(CapitalisedNames, OpeningWindowEndsAtTheFirstLateSegment) {
  const std::vector<Segment> segments{{0, "Hi, I'm Anna Berg."},
                                      {89'999, "And this is Sam."},
                                      {90'000, "I'm Mark Lund."},
                                      {1'000, "I'm Zed Quinn."}};
  EXPECT_EQ(capitalised_names(segments, "", kEnglish), (NameLists{{"Anna", "Berg"}, {"Sam"}}));
  EXPECT_EQ(capitalised_names(std::vector<Segment>{}, "", kEnglish), NameLists{});
  EXPECT_EQ(capitalised_names(std::vector<Segment>{{90'000, "I'm Anna"}}, "", kEnglish),
            NameLists{});
}

TEST(CapitalisedNames, NameWordsAfterATrigger) {
  struct Case {
    std::string_view text;
    NameLists names;
  };
  for (const auto& c : std::to_array<Case>({
           {"I'm Anna Berg and welcome", {{"Anna", "Berg"}}},
           {"I'm Anna Al Berg", {{"Anna"}}},  // two letters end the name
           {"This is Sam here", {{"Sam"}}},   // "This" is followed by lower-case "is"
           {"I'm Anna Berg and again I'm Anna Berg and I'm Anna Smith",
            {{"Anna", "Berg"}, {"Anna", "Smith"}}},
           {"it's Today we go, this is Hello there, here Guys", {}},
           {"this is today", {}},
           {"my name is (Sam), hi", {{"Sam"}}},
           {"I'm Anna Maria Berg Lund", {{"Anna", "Maria", "Berg"}}},
           {"I'm Sam This is Anna", {{"Sam", "This"}, {"Anna"}}},  // a name word opens a trigger
           {"I\u2019m Kim and I am Lee", {{"Kim"}, {"Lee"}}},
           {"My name's Kim", {{"Kim"}}},
           // Only whole phrases: bare "am", "im", "is", "its", "name" or "here" name nobody.
           {"Turn its Export option on, name Sam here, Tom is here, IM Kim", {}},
           {"Hello everyone", {}},
           // A name ends at the end of its sentence or clause.
           {"Hi, I'm Sam. This is my review of Acme Studio.", {{"Sam"}}},
           {"I'm Anna, Berg is next; this is Tom! Then", {{"Anna"}, {"Tom"}}},
           {"I'm Anna Berg? Maybe", {{"Anna", "Berg"}}},
           {"I'm Zoe\u0308 Berg.", {{"Zoe\u0308", "Berg"}}},  // decomposed: the mark stays
           // A trigger that ends its own clause starts no name.
           {"Just click here. Then open Settings", {}},
           {"Sam here, Welcome back", {}},
           {"So this is; Export works", {}},
           {"Who is? Nobody, I'm! Sure, this is Sam", {{"Sam"}}},
           {"I. Am Sam", {}},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(introduced_names(c.text, "", kEnglish), c.names);
  }
}

// A German review lost every sentence holding "Sommer", "Montag" or "Büro"
// when "im" and "am" counted as triggers.
TEST(CapitalisedNames, TriggersAreWholePhrasesOfTheSpokenLanguage) {
  struct Case {
    std::string_view language, text;
    NameLists names;
  };
  for (const auto& c : std::to_array<Case>({
           {"de", "Willkommen im Büro! Am Montag ist im Sommer alles neu.", {}},
           {"de", "Hallo, ich heiße Anna Berg und zeige euch Acme.", {{"Anna", "Berg"}}},
           {"de", "Mein Name ist Jonas.", {{"Jonas"}}},
           {"de", "I'm Anna", {}},  // a phrase of another language
           {"en", "We meet im Sommer", {}},
           {"fr", "Bonjour, je m\u2019appelle Claire Dubois.", {{"Claire", "Dubois"}}},
           {"tr", "Merhaba, İsmim Ayşe Kaya.", {{"Ayşe", "Kaya"}}},
           {"ru", "Привет, меня зовут Иван.", {{"Иван"}}},
           {"ja", "こんにちは、アンナです。", {}},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(introduced_names(c.text, "", Language(c.language)), c.names);
  }
}

TEST(CapitalisedNames, ProductIntroducedWithThisIsIsNoPresenter) {
  const std::vector<Segment> segments{{0, "Hi, this is Acme Studio, the new editor."},
                                      {4'000, "It's AcmeStudio for teams. I'm Anna Berg."}};
  // Without the product name the product reads as the presenter's name, and
  // every sentence about the product would then be dropped.
  const NameLists unaware = capitalised_names(segments, "", kEnglish);
  EXPECT_EQ(unaware, (NameLists{{"Acme", "Studio"}, {"AcmeStudio"}, {"Anna", "Berg"}}));
  EXPECT_EQ(drop_presenter_references("Acme Studio exports fast.", unaware, Language::english()),
            "");

  const NameLists names = capitalised_names(segments, "Acme Studio", kEnglish);
  EXPECT_EQ(names, (NameLists{{"Anna", "Berg"}}));
  EXPECT_EQ(drop_presenter_references("Acme Studio exports fast. Anna Berg likes it.", names,
                                      Language::english()),
            "Acme Studio exports fast.");
  EXPECT_EQ(introduced_names("It's AcmeStudio. This is Acme Studio.", "AcmeStudio", kEnglish),
            NameLists{});
  EXPECT_EQ(introduced_names("this is Acme Cloud", "Acme Studio", kEnglish), NameLists{});
}

TEST(CapitalisedNames, ANameEndedByAFullStopLeavesTheProductSentencesAlone) {
  const std::vector<Segment> segments{{0, "Hi, I'm Sam. This is my review of Acme Studio."}};
  const NameLists names = capitalised_names(segments, "Acme Studio", kEnglish);
  EXPECT_EQ(names, NameLists{{"Sam"}});
  const std::string paragraph =
      "This editor exports clean PDF files. The export menu is simple. This saves a lot of time.";
  EXPECT_EQ(drop_presenter_references(paragraph, names, Language::english()), paragraph);
}

TEST(SetLeadingCount, ReplacesASmallNumberAmongTheFirstFourWords) {
  struct Case {
    std::string_view text;
    uint64_t count;
    std::string_view out;
  };
  for (const auto& c : std::to_array<Case>({
           {"7 Ways to Edit Faster", 9, "9 Ways to Edit Faster"},
           {"Top 10  Tips", 12, "Top 12 Tips"},
           {"  Top 10 Tips ", 10, "Top 10 Tips"},  // rejoined even when equal
           {"The 2024 Guide", 3, "The 2024 Guide"},
           {"10x Faster Editing", 3, "10x Faster Editing"},
           {"Five Best Tools for 3 Teams", 4, "Five Best Tools for 3 Teams"},
           {"Best 05 Tools", 5, "Best 5 Tools"},
           {"A B C 1 2", 100, "A B C 100 2"},
           // Numbers of the product name before the title's tail stay.
           {"iPhone 15 Pro: 7 Hidden Features", 9, "iPhone 15 Pro: 9 Hidden Features"},
           {"iPhone 15 Pro Review", 9, "iPhone 15 Pro Review"},
           {"Acme 2 | 5 Tips", 4, "Acme 2 | 4 Tips"},
           {"7 Tips: Acme Studio 3", 9, "9 Tips: Acme Studio 3"},  // a leading count
           // A head that is the list's own title keeps its count in step.
           {"Top 7 Ways to Edit Faster | Acme", 9, "Top 9 Ways to Edit Faster | Acme"},
           {"The 5 Best Tools: Review", 9, "The 9 Best Tools: Review"},
           {"Top 10 Tips for Acme Studio: A Guide", 9, "Top 9 Tips for Acme Studio: A Guide"},
           {"Top 7 Ways - Acme 2", 9, "Top 9 Ways - Acme 2"},
           {"10:30 Tips", 9, "10:30 Tips"},
           {"", 3, ""},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(set_leading_count(c.text, c.count), c.out);
  }
  EXPECT_EQ(set_leading_count("3 Tips", 18'446'744'073'709'551'615u), "18446744073709551615 Tips");
}

}  // namespace intro_names_test
}  // namespace quillory::text
