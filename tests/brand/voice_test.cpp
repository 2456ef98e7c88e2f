// Brand voice clean-up, rendering, word lists and the never-use check.
#include "brand/voice.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quillory::brand {
namespace {

const std::filesystem::path kGolden = QUILLORY_BRAND_GOLDEN;

// Counts pieces, not bytes: repeat("日", 61) gives 61 characters in 183 bytes.
std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The word lists mix the three separators with single and doubled quotes and a trailing semicolon,
// so the golden texts also depend on the splitting. The words to use come out as trail-tested,
// built to last and pack list.
BrandVoice full_voice(std::string perspective) {
  return {.id = "7f3a",
          .name = "Northwind Outdoors",
          .about = "A family-run shop for hikers who camp light.",
          .tone = {"warm", "direct", "practical"},
          .perspective = std::move(perspective),
          .use_words = "trail-tested, \"built to last\"\n pack list ;",
          .avoid_words = "world-class; \"\"unleash\"\"\ncheap",
          .sample = "We walked it twice.\nThen we packed less."};
}

TEST(NormalizeBrandVoice, RefusesAVoiceWithoutANameOrADescription) {
  const AppError no_name = AppError::invalid_input("Give the brand voice a name.");
  const AppError no_description = AppError::invalid_input(
      "Describe the voice: add a tone, a description, words to use or avoid, or a writing "
      "sample.");
  BrandVoice unnamed = full_voice("we");
  // U+3000 is the ideographic space, so trimming has to cover more than ASCII white space. The
  // other fields stay filled, which leaves the name as the only reason to refuse.
  unnamed.name = " \t\u3000 ";
  EXPECT_EQ(normalize_brand_voice(unnamed).error(), no_name);

  // A perspective alone, or fields that are blank or hold blank tones, do
  // not describe a voice.
  EXPECT_EQ(normalize_brand_voice({.name = "N", .perspective = "we"}).error(), no_description);
  EXPECT_EQ(normalize_brand_voice(
                {.name = "N", .about = "  ", .tone = {" ", ""}, .use_words = "\n", .sample = " "})
                .error(),
            no_description);
}

TEST(NormalizeBrandVoice, TrimsCutsAndKeepsOnlyKnownPerspectives) {
  struct Case {
    std::string_view perspective;
    std::string_view stored;
  };
  // The value is trimmed and lower-cased before it is compared with "i", "we" and "you". Anything
  // else is stored as empty and does not refuse the voice.
  for (auto c : std::to_array<Case>(
           {{"We ", "we"}, {" I", "i"}, {"YOU", "you"}, {"They", ""}, {"I/we", ""}, {"", ""}})) {
    SCOPED_TRACE(c.perspective);
    EXPECT_EQ(normalize_brand_voice(
                  {.name = "N", .about = "a", .perspective = std::string(c.perspective)})
                  ->perspective,
              c.stored);
  }

  // Most fields here run past their limit. Trimming comes before cutting: the name loses its two
  // leading spaces, has 61 characters left, and the cut to 60 drops only the "b".
  BrandVoice voice{
      .id = " id kept as given ",
      .name = "  " + repeat("a", 59) + " b",
      .about = "\n" + repeat("b", 1501),
      .tone = {"  warm ", "", "direct", " ", "  " + repeat("x", 40), "4", "5", "6", "7", "8", "9",
               "10"},
      .use_words = repeat("u", 601) + " ",
      .avoid_words = repeat("v", 601),
      .sample = repeat("s", 6001),
  };
  auto cleaned = normalize_brand_voice(voice);
  ASSERT_TRUE(cleaned) << cleaned.error().text();
  EXPECT_EQ(cleaned->id, voice.id);
  EXPECT_EQ(cleaned->name, repeat("a", 59) + " ");  // a cut is not trimmed again
  EXPECT_EQ(cleaned->about, repeat("b", 1500));
  // Blank tones go before the list is cut to eight. Of the twelve given, two are blank and ten
  // remain, so "9" and "10" fall away; counting the blanks would have ended the list at "6".
  EXPECT_EQ(cleaned->tone,
            (std::vector<std::string>{"warm", "direct", repeat("x", 30), "4", "5", "6", "7", "8"}));
  EXPECT_EQ(cleaned->use_words, repeat("u", 600));
  EXPECT_EQ(cleaned->avoid_words, repeat("v", 600));
  EXPECT_EQ(cleaned->sample, repeat("s", 6000));
}

// "日" takes three bytes and "é" two in UTF-8. A limit of 60 bytes would keep only 20 of the first,
// so the expected 60 and 30 show that characters are counted.
TEST(NormalizeBrandVoice, CutsByCharactersNeverInsideOne) {
  auto cleaned = normalize_brand_voice({.name = repeat("日", 61), .tone = {repeat("é", 31)}});
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->name, repeat("日", 60));
  EXPECT_EQ(cleaned->tone, std::vector<std::string>{repeat("é", 30)});
}

TEST(RenderBrandVoice, MatchesTheGoldenTextForEachPointOfView) {
  for (std::string_view perspective : {"i", "we", "you"}) {
    SCOPED_TRACE(perspective);
    std::string golden =
        testing::read_file(kGolden / ("render_" + std::string(perspective) + ".txt"));
    // An empty golden text is refused here, because it would match an empty rendering.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(render_brand_voice(full_voice(std::string(perspective))), golden);
  }
}

TEST(RenderBrandVoice, LeavesOutEmptyFieldsAndUnknownPerspectives) {
  EXPECT_EQ(render_brand_voice({.name = "X", .tone = {"warm", "direct"}}),
            "Brand voice: X\nTone: warm, direct.");
  // Stored voices are lower case; anything else gives no point of view.
  EXPECT_EQ(render_brand_voice({.name = "X", .perspective = "We"}), "Brand voice: X");
  // Lists made up of separators and quotes hold no words, so their lines are left out as if the
  // fields were empty.
  EXPECT_EQ(render_brand_voice({.name = "X", .use_words = ", ;\"\";\n\"", .avoid_words = "\"\""}),
            "Brand voice: X");
}

TEST(SplitWordList, SplitsAtLineFeedsCommasAndSemicolons) {
  struct Case {
    std::string_view text;
    std::vector<std::string> words;
  };
  // Pieces lose their outer white space and then any number of quotes at either end; pieces with
  // nothing left are dropped. In the third text both closing quotes go, but the one before "ok"
  // stays.
  for (const auto& c : std::to_array<Case>({
           {"a,b;\"c\"\nd", {"a", "b", "c", "d"}},
           {"  \"\"x y\"  , ,;\n", {"x y"}},
           {"it's \"ok\"\"", {"it's \"ok"}},  // quotes inside a word stay
           {"", {}},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_word_list(c.text), c.words);
  }
  EXPECT_EQ(brand_voice_avoid_list({.avoid_words = "cheap;\n \"best-ever\" "}),
            (std::vector<std::string>{"cheap", "best-ever"}));
}

TEST(NeverUseWordsProblem, FindsWholeWordsInAnyCase) {
  struct Case {
    std::vector<std::string> words;
    std::string_view text;
    std::optional<std::string_view> hits;
  };
  // A hyphen belongs to a word, while a slash or a full stop separates words: "world class" is
  // found in "world/class" and "World. Class" but not in "world-class". An entry with inner full
  // stops, such as "e.g.", is not found even in the same text, and a curly apostrophe does not
  // match a straight one. Hits are named as the list spells them, not as the text does.
  for (const auto& c : std::to_array<Case>({
           {{"Utilize"}, "We utilize it.", "Utilize"},
           {{"util"}, "utilize", std::nullopt},
           {{"world-class"}, "A world-class fit", "world-class"},
           {{"world-class"}, "A world class fit", std::nullopt},
           {{"world class"}, "world class", "world class"},
           {{"world class"}, "world/class", "world class"},
           {{"world class"}, "World. Class", "world class"},
           {{"world class"}, "world-class", std::nullopt},
           {{"World   Class"}, "a world\n class", "World   Class"},
           {{"e.g."}, "e.g.", std::nullopt},
           {{"don't"}, "don\u2019t", std::nullopt},
           {{"don't"}, "Don't!", "don't"},
           {{"ÜBER"}, "so über", "ÜBER"},
           {{"b", "a", "b"}, "a b", "b, a, b"},  // list order; repeats named again
           {{}, "anything", std::nullopt},
           {{"", " \n"}, "anything at all", std::nullopt},
       })) {
    SCOPED_TRACE(c.text);
    auto problem = never_use_words_problem(c.words, c.text);
    if (!c.hits) {
      EXPECT_EQ(problem, std::nullopt);
      continue;
    }
    EXPECT_EQ(problem, "these words are on the brand's never-use list, so rewrite without them: " +
                           std::string(*c.hits));
  }
}

TEST(ParseBrandVoices, ReadsStrictlyAndWritesCompactlyInFieldOrder) {
  const std::string stored =
      R"({"voices":[{"id":"a","name":"N","about":"","tone":["warm"],"perspective":"we",)"
      R"("use_words":"","avoid_words":"x","sample":""}],"default_id":"a"})";
  // White space around the value is accepted; only other text after it counts as trailing
  // characters.
  auto voices = parse_brand_voices(" " + stored + "\n");
  ASSERT_TRUE(voices) << voices.error().text();
  EXPECT_EQ(voices->default_id, "a");
  EXPECT_EQ(serialize_brand_voices(*voices), stored);
  EXPECT_EQ(serialize_brand_voices({}), R"({"voices":[],"default_id":null})");

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1 and point at the character where reading stopped. The second name key
  // ends at column 38, the voice without a name closes at column 21, the null ends at column 44,
  // and the stray x stands at column 15.
  for (auto c : std::to_array<Case>({
           {R"({"voices":[{"id":"a","name":"x","name":"y"}]})",
            "duplicate field `name` at line 1 column 38"},
           {R"({"voices":[{"id":"a"}]})", "missing field `name` at line 1 column 21"},
           {R"({"voices":[{"id":"a","name":"x","about":null}]})",
            "invalid type: null, expected a string at line 1 column 44"},
           {R"({"voices":[]} x)", "trailing characters at line 1 column 15"},
       })) {
    SCOPED_TRACE(c.text);
    auto read = parse_brand_voices(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.error);
  }
}

}  // namespace
}  // namespace quillory::brand
