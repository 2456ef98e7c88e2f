#include "text/keys.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace keys_test {

TEST(Keys, NormalisedForms) {
  EXPECT_EQ(normalize_chars("Hello, Wörld ² 3½!"), "HelloWörld²3½");
  EXPECT_EQ(normalize_chars(" -- "), "");
  EXPECT_EQ(normalize_for_match("  It’s  ÉTÉ, 3.5! "), "it s été 3 5");
  EXPECT_EQ(normalize_for_match("?!"), "");
  EXPECT_EQ(normalize_for_match("Cafe\u0301s, Zoe\u0308"), "cafe\u0301s zoe\u0308");
  EXPECT_EQ(word_keys("These settings, SETTINGS and the Exporter"),
            (std::vector<std::string>{"expor", "setti"}));
}

TEST(Keys, ScriptsWithoutSpacesGiveTheirWords) {
  using Keys = std::vector<std::string>;
  // Japanese: the Han and Katakana words, not the Hiragana endings and particles.
  EXPECT_EQ(word_keys("写真を自動で整理します。"), (Keys{"写真", "整理", "自動"}));
  EXPECT_EQ(word_keys("Acme Studioでカメラを選ぶ"), (Keys{"acme", "studi", "カメラ", "選ぶ"}));
  EXPECT_EQ(word_keys("这个应用自动整理照片"), (Keys{"应用", "整理", "照片", "自动", "这个"}));
  // Thai words follow the rule of four characters, cut to five.
  EXPECT_EQ(word_keys("โปรแกรมนี้เร็วมาก"), (Keys{"เร็ว", "โปรแก"}));
}

TEST(Keys, KoreanWordsKeyByTheirStems) {
  using Keys = std::vector<std::string>;
  // Particles and the endings of a noun used as a predicate are cut off;
  // verb forms every text shares give no key.
  EXPECT_EQ(word_keys("가격은 무료입니다"), (Keys{"가격", "무료"}));
  EXPECT_EQ(word_keys("가격이 무료예요"), (Keys{"가격", "무료"}));
  EXPECT_EQ(word_keys("리눅스는 지원하지 않습니다"), (Keys{"리눅스", "지원"}));
  EXPECT_EQ(word_keys("유료 플랜에서는 동영상을 편집할 수 있습니다"),
            (Keys{"동영상", "유료", "편집", "플랜"}));
  EXPECT_TRUE(word_keys("빠릅니다").empty());
}

TEST(TextContainment, ShareOfFirstTextsKeys) {
  struct Case {
    std::string_view a, b;
    double share;
  };
  for (const auto& c : std::to_array<Case>({
           {"export settings panel", "The panel for exporting", 2.0 / 3.0},
           {"a b c of it", "anything", 1.0},  // no key of four characters
           {"Dashboard", "", 0.0},
           {"which would could", "nothing", 1.0},  // only common words
           // A Japanese paraphrase holds the same words in another order.
           {"写真は自動で整理されます。", "このアプリは写真を自動で整理します。", 1.0},
           {"動画の書き出しは遅い。", "このアプリは写真を自動で整理します。", 0.0},
       })) {
    SCOPED_TRACE(c.a);
    EXPECT_DOUBLE_EQ(text_containment(c.a, c.b), c.share);
  }
}

TEST(NearDuplicate, BothContainmentsAtLeastSevenTenths) {
  EXPECT_EQ(word_keys("The app runs really fast with ease"),
            (std::vector<std::string>{"ease", "fast", "reall", "runs"}));
  struct Case {
    std::string_view a, b;
    bool near;
  };
  for (const auto& c : std::to_array<Case>({
           {"It is on", "So it is", true},  // neither has a key
           {"It is on", "Export settings", false},
           {"Export settings", "It is on", false},
           // 4 of 4 keys one way, 4 of 5 the other.
           {"The render finished in under two minutes", "Render finished under minutes today",
            true},
           // 2 of 3 keys both ways falls short.
           {"export panel settings", "export panel colours", false},
       })) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(near_duplicate(c.a, c.b), c.near);
  }
}

TEST(WordTrigrams, ThreeConsecutiveLowerCasedWords) {
  EXPECT_EQ(word_trigrams("Open the Settings, then save"),
            (WordSet{"open the settings", "the settings then", "settings then save"}));
  EXPECT_EQ(word_trigrams("two words"), WordSet{});
  EXPECT_EQ(word_trigrams("a a a a"), WordSet{"a a a"});
  EXPECT_EQ(shared_count(WordSet{"x", "y", "z"}, WordSet{"y", "z", "w", "v"}), 2u);
}

}  // namespace keys_test
}  // namespace quillory::text
