/*
 * Checks the headings that fixed_texts returns for a language code: a supported language has its
 * own full table, an unknown code gets the English one, and chosen headings match exact wordings.
 * The first test walks the supported languages and compares whole tables through all_of, while the
 * others read single named fields. The tests share no state, so their order does not matter.
 */
#include "writing/fixed_texts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "prompts/languages.hpp"

namespace quillory::writing {
namespace {

std::vector<std::string_view> all_of(const FixedTexts& t) {
  // The length is part of the array type, so a change in the number of texts stops this line from
  // compiling until the 21 is updated.
  const std::array<std::string_view, 21> texts = all_texts(t);
  return {texts.begin(), texts.end()};
}

TEST(FixedTexts, EveryOutputLanguageHasItsOwnCompleteTable) {
  const FixedTexts& english = fixed_texts("en");
  for (const prompts::Language& language : prompts::supported_languages()) {
    SCOPED_TRACE(language.code);
    const std::vector<std::string_view> texts = all_of(fixed_texts(language.code));
    // No text is missing and no two titles of one language are alike.
    EXPECT_EQ(std::set<std::string_view>(texts.begin(), texts.end()).size(), texts.size());
    // Needed beside the set check: one empty text is still unique, so 21 texts with a single empty
    // one would pass there.
    for (std::string_view text : texts) EXPECT_FALSE(text.empty());
    if (language.code != "en") {
      // An unknown code falls back to English, so a supported language without a table would show
      // up here as equal texts.
      EXPECT_NE(texts, all_of(english));
      EXPECT_NE(texts[0], english.pros_and_cons);
    }
  }
}

TEST(FixedTexts, EnglishStaysAsItWasAndIsTheFallback) {
  const FixedTexts& english = fixed_texts("en");
  EXPECT_EQ(english.pros_and_cons, "Pros and cons at a glance");
  EXPECT_EQ(english.faq, "Frequently asked questions");
  EXPECT_EQ(english.who, "Who is it for?");
  // Codes are matched exactly: upper case or a region suffix already leads to the fallback.
  for (std::string_view other : {"", "xx", "JA", "ja-JP"}) {
    // Compares addresses, so the fallback must be the English table itself and not an equal copy.
    EXPECT_EQ(&fixed_texts(other), &english) << other;
  }
  EXPECT_EQ(fixed_texts("ja").faq, "よくある質問");
  EXPECT_EQ(fixed_texts("de").pricing, "Preise");
}

// Headings as a native editor writes them, not word for word from English.
TEST(FixedTexts, HeadingsReadAsANativeSpeakerWritesThem) {
  struct Case {
    std::string_view language;
    std::string_view FixedTexts::*field;
    std::string_view text;
  };
  for (const Case& c : std::to_array<Case>({
           {"ar", &FixedTexts::not_for, "لمن لا يناسب"},
           {"ar", &FixedTexts::who, "لمن يناسب هذا المنتج؟"},
           {"ar", &FixedTexts::pros, "المزايا"},
           {"ar", &FixedTexts::cons, "العيوب"},
           {"id", &FixedTexts::not_for, "Kurang cocok untuk"},
           {"da", &FixedTexts::not_for, "Hvem bør lade være"},
           {"pt", &FixedTexts::requirements, "Do que você precisa"},
           {"vi", &FixedTexts::pros_and_cons, "Tóm tắt ưu và nhược điểm"},
           {"vi", &FixedTexts::whats_new, "Tóm tắt điểm mới"},
           {"vi", &FixedTexts::glance, "Tóm tắt danh sách"},
           {"ja", &FixedTexts::whats_new, "主な変更点"},
           {"ja", &FixedTexts::glance, "ひと目でわかる一覧"},
           {"ja", &FixedTexts::who, "どんな人に向いているか"},
           {"tr", &FixedTexts::pricing_and_availability, "Fiyat ve satış durumu"},
           {"hi", &FixedTexts::mentions, "इस एपिसोड में जिनका ज़िक्र हुआ"},
           {"ko", &FixedTexts::quick_recap, "한눈에 요약"},
           {"ko", &FixedTexts::recap, "복습"},  // a course lesson's recap
           // French sets a no-break space before "?", so it never starts a line.
           {"fr", &FixedTexts::who, "Pour qui\u00A0?"},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fixed_texts(c.language).*c.field, c.text) << c.language;
  }
}

}  // namespace
}  // namespace quillory::writing
