#include "writing/fixed_texts.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "prompts/languages.hpp"

namespace quillory::writing {
namespace {

std::vector<std::string_view> all_of(const FixedTexts& t) {
  return {t.pros_and_cons,
          t.pros,
          t.cons,
          t.who,
          t.best_for,
          t.not_for,
          t.pricing,
          t.pricing_and_availability,
          t.issues,
          t.glance,
          t.chapters,
          t.takeaways,
          t.requirements,
          t.troubleshooting,
          t.quick_recap,
          t.objectives,
          t.recap,
          t.mentions,
          t.guest,
          t.whats_new,
          t.faq};
}

TEST(FixedTexts, EveryOutputLanguageHasItsOwnCompleteTable) {
  const FixedTexts& english = fixed_texts("en");
  for (const prompts::Language& language : prompts::supported_languages()) {
    SCOPED_TRACE(language.code);
    const std::vector<std::string_view> texts = all_of(fixed_texts(language.code));
    // No text is missing and no two titles of one language are alike.
    EXPECT_EQ(std::set<std::string_view>(texts.begin(), texts.end()).size(), texts.size());
    for (std::string_view text : texts) EXPECT_FALSE(text.empty());
    if (language.code != "en") {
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
  for (std::string_view other : {"", "xx", "JA", "ja-JP"}) {
    EXPECT_EQ(&fixed_texts(other), &english) << other;
  }
  EXPECT_EQ(fixed_texts("ja").faq, "よくある質問");
  EXPECT_EQ(fixed_texts("de").pricing, "Preise");
}

}  // namespace
}  // namespace quillory::writing
