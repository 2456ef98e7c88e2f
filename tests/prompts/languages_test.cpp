/*
 * Checks how language texts become codes and names, and how those codes decide the language of a
 * video and of its article. Normalising comes first: the later tests feed regional codes, English
 * names and unknown texts through options and JSON files and expect the same reading of them. A
 * video's language is looked for in the option, then transcript.json, then source.json, and the
 * article's language builds on that result.
 */
#include "prompts/languages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace quillory::prompts {
namespace {

using quillory::testing::TempDir;
using quillory::testing::write_file;

TEST(Languages, ThirtyThreeCodesInTheirOrder) {
  auto languages = supported_languages();
  // Stops the test on a wrong size, before the fixed index 9 is used.
  ASSERT_EQ(languages.size(), 33U);
  EXPECT_EQ(languages.front().code, "en");
  EXPECT_EQ(languages[9].code, "no");
  EXPECT_EQ(languages[9].name, "Norwegian");
  EXPECT_EQ(languages.back().code, "ca");
  EXPECT_EQ(languages.back().name, "Catalan");
}

TEST(Languages, NormalizeLanguageCode) {
  // The text is trimmed, the no-break space U+00A0 included, and a region after "-" or "_" is cut
  // off, so "pt_BR" gives "pt". Both "nb" and "nn" are folded into "no". Only English names count:
  // "Dutch" is known, "Deutsch" is not.
  for (auto c : std::to_array<std::pair<std::string_view, std::optional<std::string>>>({
           {" EN-us ", "en"},
           {"pt_BR", "pt"},
           {"Dutch", "nl"},
           {"nb-NO", "no"},
           {"nn", "no"},
           {"Norwegian", "no"},
           {"NORWEGIAN-x", "no"},
           {"Klingon", std::nullopt},
           {"", std::nullopt},
           {"  ", std::nullopt},
           {"\u00A0de\r\n", "de"},
           {"zh-Hant", "zh"},
           {"english", "en"},
           {"Deutsch", std::nullopt},
           {"auto", std::nullopt},
           // The whole text is compared with names, so a name with a region is not one.
           {"Dutch-NL", std::nullopt},
           // Lower-cased as Unicode, not as ASCII: the Kelvin sign is a "k".
           {"\u212Ao", "ko"},
           {"\u212Aorean", "ko"},
       })) {
    EXPECT_EQ(normalize_language_code(c.first), c.second) << c.first;
  }
}

TEST(Languages, LanguageName) {
  // The input is read as a code, not as a name, and comes back unchanged when it is not a
  // supported one; that is why "Dutch" and "Auto" keep their spelling.
  for (auto c : std::to_array<std::pair<std::string_view, std::string_view>>({
           {"nb", "Norwegian"},
           {"no", "Norwegian"},
           {"zh-Hant", "Chinese"},
           {"DE_ch", "German"},
           {"xx", "xx"},
           {"Dutch", "Dutch"},
           {"Auto", "Auto"},
           {" en", " en"},  // not trimmed
           {"\u212AO", "Korean"},
       })) {
    EXPECT_EQ(language_name(c.first), c.second) << c.first;
  }
}

// GoogleTest builds a new fixture object for each test, so every test starts with a folder of its
// own and no files left by another.
class VideoLanguageTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(VideoLanguageTest, TheOptionWinsWithoutReadingFiles) {
  write_file(dir_ / "transcript.json", R"({"language": "de"})");
  EXPECT_EQ(video_language("fr", dir_.path()), "fr");
}

// The files are added from the weakest source to the strongest, so each step shows the new one
// taking over: nothing, then "es" from source.json, then "en" from transcript.json.
TEST_F(VideoLanguageTest, FallsBackToTheTranscriptThenTheVideoInformation) {
  EXPECT_EQ(video_language(std::nullopt, dir_.path()), std::nullopt);
  write_file(dir_ / "source.json", R"({"language": "es-419"})");
  EXPECT_EQ(video_language(std::nullopt, dir_.path()), "es");
  write_file(dir_ / "transcript.json", R"({"language": "english", "segments": []})");
  EXPECT_EQ(video_language(std::nullopt, dir_.path()), "en");
  // An option that names no supported language is passed over.
  EXPECT_EQ(video_language("Klingon", dir_.path()), "en");
}

TEST_F(VideoLanguageTest, UnusableFilesCountAsNotKnown) {
  write_file(dir_ / "source.json", R"({"language": "it"})");
  // Broken JSON, a wrong type, a missing key, an unsupported code and text after a complete object
  // are each passed over, and the "it" of source.json is used.
  for (std::string_view transcript : {"not json", "[1]", R"({"language": 3})", R"({"lang": "de"})",
                                      R"({"language": "xx"})", R"({"language": "de"} trailing)"}) {
    write_file(dir_ / "transcript.json", transcript);
    EXPECT_EQ(video_language(std::nullopt, dir_.path()), "it") << transcript;
  }
  write_file(dir_ / "source.json", R"({"language": "xx"})");
  EXPECT_EQ(video_language(std::nullopt, dir_.path()), std::nullopt);
}

// An output language that names no supported code, such as "auto" or "Deutsch", gives way to the
// video's own. Translating means that the article's code differs from the video's: "de-CH" over an
// "en" transcript is translated, "en-GB" is not. With the option "de" the video counts as German
// despite its transcript, so output "de" needs no translation.
TEST_F(VideoLanguageTest, TheArticleIsInTheOutputLanguageElseTheVideos) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt output, option, transcript;
    Opt code;
    bool translating;
  };
  for (const auto& c : std::to_array<Case>({
           {"de-CH", {}, "en", "de", true},
           {"en-GB", {}, "en", "en", false},
           {{}, {}, "en", "en", false},
           {"auto", {}, "en", "en", false},
           {"Deutsch", {}, "en", "en", false},
           {"de", "de", "en", "de", false},
           {{}, {}, {}, {}, false},
           // Nothing says what the video speaks: its statements may be in
           // any language, so they are translated.
           {"ar", {}, {}, "ar", true},
       })) {
    SCOPED_TRACE(c.output.value_or("(none)") + " / " + c.transcript.value_or("(none)"));
    // A new folder per case, since a transcript.json from the case before would be read where this
    // one has none.
    TempDir dir;
    if (c.transcript)
      write_file(dir / "transcript.json", R"({"language": ")" + *c.transcript + "\"}");
    const ArticleLanguage article = article_language(c.output, c.option, dir.path());
    EXPECT_EQ(article.code(), c.code);
    EXPECT_EQ(article.translating(), c.translating);
  }
}

}  // namespace
}  // namespace quillory::prompts
