#include "export/social.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::exports {
namespace {

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SocialPostTooLong, CountsCodePointsPerPostOrThreadPart) {
  const std::string letters280 = times("a", 280);
  struct Case {
    std::string name;
    SocialPlatform platform;
    std::string post;
    std::optional<std::size_t> result;
  };
  const std::vector<Case> cases = {
      {"280 fit", SocialPlatform::x_post, letters280, std::nullopt},
      {"281 do not", SocialPlatform::x_post, letters280 + "a", 281},
      {"a trailing line break counts", SocialPlatform::x_post, letters280 + "\n", 281},
      {"thread parts are trimmed", SocialPlatform::x_thread, letters280 + "\n", std::nullopt},
      {"first part over", SocialPlatform::x_thread,
       times("a", 200) + "\n---\n" + times("b", 300) + "\n---\n" + times("c", 400), 300},
      {"empty parts fit", SocialPlatform::x_thread, "\n---\n\n---\n\n---\n", std::nullopt},
      {"one-code-point emoji", SocialPlatform::x_post, times("\U0001F600", 200), std::nullopt},
      {"flags are two", SocialPlatform::x_post, times("\U0001F1EB\U0001F1F7", 150), 300},
      {"combining accent", SocialPlatform::x_post, times("a", 279) + "e\u0301", 281},
      {"CR LF is two", SocialPlatform::x_post, times("a", 279) + "\r\n", 281},
      {"CR LF separator does not split", SocialPlatform::x_thread,
       times("a", 140) + "\r\n---\r\n" + times("b", 140), 287},
      {"linkedin has no limit", SocialPlatform::linkedin, times("a", 300), std::nullopt},
      {"instagram neither", SocialPlatform::instagram, times("a", 3000), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(social_post_too_long(c.platform, c.post), c.result);
  }
}

TEST(WithBrandVoice, FixedRulesThenTheVoiceBlock) {
  const std::string rules =
      "You are a social media copywriter. You write posts that promote a blog article, using "
      "only what the article says.\n"
      "Rules you must never break:\n"
      "- Only use facts, numbers and names that appear in the article. Never invent "
      "statistics, results or quotes.\n"
      "- Write in the language of the article (German {x}), in plain everyday words.\n"
      "- Sound like a person, not a brand: no \"unlock\", \"game-changer\", \"dive into\", "
      "\"in today's world\" or \"excited to share\".\n"
      "- Give the reader one clear reason to care in the first line.\n"
      "- Output only the post text, with no explanation, no title and no surrounding "
      "quotation marks.";
  EXPECT_EQ(with_brand_voice("German {x}", std::nullopt), rules);
  const std::string block = "\nWrite in this brand voice (it never allows inventing facts):\n";
  EXPECT_EQ(with_brand_voice("German {x}", ""), rules + block + "\n");
  EXPECT_EQ(with_brand_voice("German {x}", "Dry, {warm}.\n"), rules + block + "Dry, {warm}.\n\n");
}

TEST(SocialPlatform, TravelsByItsSnakeCaseName) {
  EXPECT_EQ(util::json::enum_name(SocialPlatform::x_thread), "x_thread");
  EXPECT_EQ(util::json::enum_from_name<SocialPlatform>("linkedin"), SocialPlatform::linkedin);
  EXPECT_EQ(util::json::enum_from_name<SocialPlatform>("X_post"), std::nullopt);
}

}  // namespace
}  // namespace quillory::exports
