#include "text/sentences.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace {

using Texts = std::vector<std::string>;

TEST(SplitSentences, EndsOnlyWhereTheTwoNextCharactersAllow) {
  struct Case {
    std::string_view in;
    Texts out;
  };
  for (const auto& c : std::to_array<Case>({
           {"", {}},
           {" \n\t ", {}},
           {"  no mark here  ", {"no mark here"}},
           {"It works. Then stop.", {"It works.", "Then stop."}},
           {"It works. then stop.", {"It works. then stop."}},
           {"It works.  Then stop.", {"It works.  Then stop."}},  // two spaces end nothing
           {"Version 2. 3 items", {"Version 2.", "3 items"}},
           {"Wait! 'Yes'", {"Wait!", "'Yes'"}},
           {"Done.\nNext", {"Done.", "Next"}},
           {"Ends here. ", {"Ends here."}},
           {"e.g. The end", {"e.g.", "The end"}},
           {"see e.g. the end", {"see e.g. the end"}},
           {"Call it (done.) Then", {"Call it (done.) Then"}},
           {"Wait... Go", {"Wait...", "Go"}},
           {"...", {"..."}},
           {"Really?! No", {"Really?!", "No"}},
           {"Hi. \u201CQuote\u201D here. \u00BFQué? \u00A1Sí!",
            {"Hi.", "\u201CQuote\u201D here.", "\u00BFQué?", "\u00A1Sí!"}},
           {"It works.\u00A0Then stop.", {"It works.", "Then stop."}},  // no-break space
           {"Größe. Élan? ²nd", {"Größe.", "Élan?", "²nd"}},  // Unicode upper case, No digit
           {"Line one\nLine two", {"Line one\nLine two"}},    // a line break alone ends nothing
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(split_sentences(c.in), c.out);
  }
}

TEST(Words, AlphanumericRunsSetsAndCounts) {
  EXPECT_EQ(collect_words("don't B2B-ready 3.5"), (Texts{"don", "t", "B2B", "ready", "3", "5"}));
  EXPECT_EQ(collect_words("--"), Texts{});
  EXPECT_EQ(collect_words("x² ½ cup\u200Bmug"), (Texts{"x²", "½", "cup", "mug"}));
  EXPECT_EQ(alnum_word_count("Hello, World!"), 2u);
  EXPECT_EQ(alnum_word_count(""), 0u);
  EXPECT_EQ(word_set("An ox is in the barn"), (WordSet{"the", "barn"}));
  EXPECT_EQ(word_set("ÉTÉ Été été"), (WordSet{"été"}));
  EXPECT_EQ(squash_spaces_lower("\t A \n\n B  C\u00A0 "), "a b c");
  EXPECT_EQ(squash_spaces_lower(" \u3000 "), "");
}

TEST(WordSetOverlap, ShareOfTheUnion) {
  struct Case {
    std::string_view a, b;
    bool overlap;
  };
  for (const auto& c : std::to_array<Case>({
           {"alpha beta gamma delta", "alpha beta gamma epsilon", true},  // 3 of 5
           {"alpha beta gamma", "alpha beta delta", false},               // 2 of 4
           {"an ox is in", "an ox is in", false},                         // empty union
           {"Same words here", "same WORDS here", true},
           {"", "", false},
       })) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(word_set_overlap(c.a, c.b), c.overlap);
  }
}

TEST(WriteCasedWord, CapitalisesFirstWordAndListedAcronyms) {
  std::string out;
  bool flag = true;
  std::string buffer;
  write_cased_word(buffer, out, flag);  // empty buffer: nothing, flag kept
  EXPECT_TRUE(flag);
  for (std::string_view w : {"crm", "and", "html", "Html", "Seo", "b2b"}) {
    buffer = w;
    write_cased_word(buffer, out, flag);
    EXPECT_TRUE(buffer.empty());
    EXPECT_FALSE(flag);
    out += ' ';
  }
  EXPECT_EQ(out, "CRM and HTML Html Seo B2B ");

  struct Case {
    std::string_view word, out;
  };
  for (const auto& c :
       std::to_array<Case>({{"ßx", "SSx"}, {"élan", "Élan"}, {"seo", "SEO"}, {"42nd", "42nd"}})) {
    std::string o;
    std::string b(c.word);
    bool f = true;
    write_cased_word(b, o, f);
    EXPECT_EQ(o, c.out);
  }
}

TEST(RespellNearMissWord, TakesTermOfSameShape) {
  const WordSet known{"kubernetas"};
  const WordSet none;
  const std::vector<std::string> terms{"Kubectl", "Kubernetes"};
  struct Case {
    std::string_view word, out;
  };
  for (const auto& c : std::to_array<Case>({
           {"kubernetis", "kubernetes"},
           {"Kubernetis", "Kubernetes"},
           {"KUBERNETIS", "Kubernetes"},
           {"kubern", "kubern"},          // under seven characters
           {"kuberntes", "kuberntes"},    // other length
           {"kubernetas", "kubernetas"},  // a known word
           {"kubxrnetis", "kubxrnetis"},  // first five differ
           {"kubernxxxx", "kubernxxxx"},  // four positions differ
           {"Kubernetes", "Kubernetes"},  // no difference is no near miss
       })) {
    SCOPED_TRACE(c.word);
    std::string buffer(c.word);
    std::string out;
    respell_near_miss_word(buffer, out, known, none, terms);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(buffer.empty());
  }
}

}  // namespace
}  // namespace quillory::text
