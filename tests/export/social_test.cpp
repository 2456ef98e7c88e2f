/*
 * Pins down how long a post may be on each social platform, how the copywriting prompt is put
 * together and how platforms are named as text. The length tests run tables of posts through
 * social_post_too_long, which gives nothing when a post fits and the offending length when it does
 * not, and through x_post_length, which gives the weighted length alone. The expected totals are
 * worked out from X's weights, so a changed weight or link rule shows up as a different number.
 */
#include "export/social.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quillory::exports {
namespace {

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(SocialPostTooLong, CountsPerPostOrThreadPart) {
  const std::string letters280 = times("a", 280);
  struct Case {
    std::string name;
    SocialPlatform platform;
    std::string post;
    // nullopt when the post fits; otherwise the weight of the whole post, or of the first thread
    // part that is over 280.
    std::optional<std::size_t> result;
  };
  // A thread is cut at "\n---\n" and each part is measured by itself, so parts of 200, 300 and 400
  // report 300, the first one over, not the largest. Thread parts are trimmed but a single post is
  // not, so the same trailing line break counts in one and not in the other. With CR LF around the
  // dashes there is no cut, and the whole text counts 140 + 7 + 140 = 287.
  const std::vector<Case> cases = {
      {"280 fit", SocialPlatform::x_post, letters280, std::nullopt},
      {"281 do not", SocialPlatform::x_post, letters280 + "a", 281},
      {"a trailing line break counts", SocialPlatform::x_post, letters280 + "\n", 281},
      {"thread parts are trimmed", SocialPlatform::x_thread, letters280 + "\n", std::nullopt},
      {"first part over", SocialPlatform::x_thread,
       times("a", 200) + "\n---\n" + times("b", 300) + "\n---\n" + times("c", 400), 300},
      {"empty parts fit", SocialPlatform::x_thread, "\n---\n\n---\n\n---\n", std::nullopt},
      {"200 emoji weigh 400", SocialPlatform::x_post, times("\U0001F600", 200), 400},
      {"a flag is one emoji", SocialPlatform::x_post, times("\U0001F1EB\U0001F1F7", 150), 300},
      {"a 200-character Japanese post", SocialPlatform::x_post, times("\u3042", 200), 400},
      {"a Japanese thread part", SocialPlatform::x_thread, "a\n---\n" + times("\u6F22", 141), 282},
      {"an accent composed first", SocialPlatform::x_post, times("a", 279) + "e\u0301",
       std::nullopt},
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

// X's weights: one for the scripts up to U+10FF and for the common
// punctuation of U+2000 to U+2037, two for the rest; an emoji is two
// however many characters make it; a link is 23.
TEST(XPostLength, WeighsAsXDoes) {
  struct Case {
    std::string post;
    std::size_t length;
  };
  for (const Case& c : std::to_array<Case>({
           {"Hello, world", 12},
           {"Привет мир", 10},
           {"مرحبا بالعالم", 13},
           {"שלום", 4},
           {"नमस्ते", 6},
           {"สวัสดี", 6},
           {"こんにちは", 10},
           {"你好", 4},
           {"안녕하세요", 10},
           {"\u201Cquoted\u201D \u2014 dash", 15},
           {"\u2026", 2},
           {"\u2605 \u20BD", 5},
           {"\U0001F44D\U0001F3FD", 2},                        // with its skin tone
           {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},  // a family
           {"1\uFE0F\u20E3 #", 4},                             // a keycap and a plain "#"
           {"\u263A \u263A\uFE0F", 5},  // a text-style sign, then asked as emoji
           {"Read https://example.com/a/very/long/path/to/the/full/article today", 34},
           {"HTTPS://EXAMPLE.COM", 23},
           {"xhttps://no", 11},
           {"e\u0301", 1},
       })) {
    SCOPED_TRACE(c.post);
    EXPECT_EQ(x_post_length(c.post), c.length);
  }
}

// Where X starts and ends a link, from twitter-text's conformance cases
// (extract.yml, validate.yml): each link found weighs 23, the rest as text.
TEST(XPostLength, LinksEndWhereXEndsThem) {
  struct Case {
    std::string post;
    std::size_t length;
  };
  for (const Case& c : std::to_array<Case>({
           // a CJK character, "." or "," after a link is text
           {"詳細はhttps://example.org/xをご覧ください", 43},
           {"http://twitter.com/これは日本語です。example.com中国語http://t.co/abcde한국"
            "twitter.comテストexample2.comテストhttp://twitter.com/abcde",
            178},
           {"twitter.comこれは日本語です。example.com中国語t.co/abcde한국twitter.com "
            "example2.comテストtwitter.com/abcde",
            173},
           {"example.comてすとですtwitter.みんなです", 60},
           {"Test a ton of periods http://example.com/path..........", 55},
           {"See http://example.com/,,,,, now", 36},
           {"(http://twitter.com)", 25},
           {"text http://en.wikipedia.org/wiki/Primer_(film)", 28},
           {"test http://foobar.みんな/ http://foobar.中国/", 52},
           // links without a scheme
           {"example.org/guide", 23},
           {"www.example.net", 23},
           {"Test https://test.com test https://test.com test.com test", 86},
           {"MLB.tv vine.co twitch.tv t.co", 95},
           {"foo.co.jp www.foo.org.za ELPAÍS.com", 71},
           {"Find my page at name.al-lastname.com", 39},
           {"http:// example.com/path", 31},
           {"285 chars- http://www.twitter.com/jack " + times("xxxxxxxxxx-", 24), 299},
           {times("https://www.twitter.com/aloha ", 10), 240},
           // what X takes for no link is text
           {"http://localhost:8080", 21},
           {"text http://no-tld", 18},
           {"foo.comm tar.bz2", 16},
           {"john.doe.gov@mail.com", 21},
           {"Email me at name.al-lastname@foo.com", 36},
           {"$twitter.com #test.com", 22},
           {"text http://domain.com-that-you-should-have-put-a-space-after", 61},
       })) {
    SCOPED_TRACE(c.post);
    EXPECT_EQ(x_post_length(c.post), c.length);
  }
}

// A Japanese post that X refuses for its length is refused here too.
TEST(SocialPostTooLong, AJapanesePostWithALinkIsWeighedAsXWeighsIt) {
  // By plain characters this is 125 + 21 + 7 = 153 and would fit; by weight it is 287, and that is
  // the number reported.
  const std::string post = times("あ", 125) + "https://example.org/xをご覧ください";
  EXPECT_EQ(social_post_too_long(SocialPlatform::x_post, post), 250u + 23u + 14u);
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
  // The braces in "German {x}" and "Dry, {warm}." must come out unchanged and not be taken for
  // placeholders. An empty voice still gets the heading of the block, because the optional decides
  // and not the text. One line break follows the voice whatever it ends with, so a voice that ends
  // in one gets two.
  EXPECT_EQ(with_brand_voice("German {x}", std::nullopt), rules);
  const std::string block = "\nWrite in this brand voice (it never allows inventing facts):\n";
  EXPECT_EQ(with_brand_voice("German {x}", ""), rules + block + "\n");
  EXPECT_EQ(with_brand_voice("German {x}", "Dry, {warm}.\n"), rules + block + "Dry, {warm}.\n\n");
}

TEST(SocialPlatform, TravelsByItsSnakeCaseName) {
  EXPECT_EQ(util::json::enum_name(SocialPlatform::x_thread), "x_thread");
  EXPECT_EQ(util::json::enum_from_name<SocialPlatform>("linkedin"), SocialPlatform::linkedin);
  // The lookup is case-sensitive, and an unknown name gives nullopt rather than some default
  // platform.
  EXPECT_EQ(util::json::enum_from_name<SocialPlatform>("X_post"), std::nullopt);
}

}  // namespace
}  // namespace quillory::exports
