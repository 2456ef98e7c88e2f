/*
 * Checks the system prompt at two levels: the JSON context and small functions that feed the
 * template, and the text that comes out of it. Most tests set a few fields of SystemPromptInput,
 * leave the rest at their defaults, render the prompt and look for a phrase that belongs to one
 * branch. Line ends are part of many expected phrases, because the rendered text uses CR LF.
 */
#include "prompts/system_prompt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::prompts {
namespace {

bool holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A failed rendering is recorded here and gives "", so the caller goes on and its own checks for a
// phrase fail as well. The error is streamed only when the check fails, so it is not read from a
// successful result.
std::string render(const SystemPromptInput& input) {
  auto out = render_system_prompt(input);
  EXPECT_TRUE(out.has_value()) << out.error().text();
  return out.value_or("");
}

TEST(SystemPrompt, ContextHoldsTheElevenVariables) {
  SystemPromptInput input{.output_language = "pt_BR",
                          .translating = true,
                          .brand_voice = "Warm.",
                          .extra_instructions = "  ",
                          .content_type = ContentType::how_to,
                          .first_person = true,
                          .style = ArticleStyle::opinion,
                          .format = ArticleFormat::bullets,
                          .words_per_section = 300,
                          .target_words = 2500};
  // The whole object is compared, so a missing or an additional key fails. Two of the values are
  // derived: "pt_BR" becomes a sentence about Portuguese, and 300 words per section give 4
  // paragraphs. The extra instructions of two spaces are kept as they are.
  EXPECT_EQ(system_prompt_context(input), nlohmann::json::parse(R"({
    "language_instruction": "Write the article in Portuguese. The transcript may be in another language: translate faithfully, keeping names and numbers exact.",
    "style": "opinion", "format": "bullets", "words_per_section": 300, "paragraphs": 4,
    "target_words": 2500, "extra_instructions": "  ", "translating": true,
    "brand_voice": "Warm.", "content_type": "howto", "first_person": true})"));
  // Absent texts reach the template as empty strings and not as null or missing keys, so it can
  // test and print them without an undefined value.
  SystemPromptInput absent;
  auto context = system_prompt_context(absent);
  EXPECT_EQ(context["extra_instructions"], "");
  EXPECT_EQ(context["brand_voice"], "");
  EXPECT_EQ(context["content_type"], "seo");
}

TEST(SystemPrompt, LanguageInstruction) {
  constexpr std::string_view kSame = "Write in the same language as the transcript.";
  // Only absent, empty and exactly "auto" mean the transcript's language. "Auto" with a capital is
  // taken for a language, and since it is no known code it is printed as given, like "Deutsch".
  for (auto c : std::to_array<std::pair<std::optional<std::string>, std::string>>({
           {std::nullopt, std::string(kSame)},
           {"", std::string(kSame)},
           {"auto", std::string(kSame)},
           {"de-CH",
            "Write the article in German. The transcript may be in another language: translate "
            "faithfully, keeping names and numbers exact."},
           {"Auto",
            "Write the article in Auto. The transcript may be in another language: "
            "translate faithfully, keeping names and numbers exact."},
           {"Deutsch",
            "Write the article in Deutsch. The transcript may be in another language: "
            "translate faithfully, keeping names and numbers exact."},
       })) {
    SCOPED_TRACE(c.first.value_or("(absent)"));
    EXPECT_EQ(language_instruction(c.first), c.second);
    std::string text = render({.output_language = c.first});
    EXPECT_TRUE(holds(text, "- " + c.second + "\r\n")) << text;
  }
}

TEST(SystemPrompt, ParagraphsPerSection) {
  // The results fit words divided by 75, the middle of 60 to 90, rounded to the nearest whole and
  // at least 2. So 187 / 75 = 2.49 gives 2, 188 / 75 = 2.51 gives 3, and 60 is raised from 1 to 2.
  // The largest 32-bit value guards against wrap-around: adding half of 75 to it in 32 bits before
  // dividing would give 0.
  for (auto c : std::to_array<std::pair<std::uint32_t, std::uint32_t>>({
           {0, 2},
           {60, 2},
           {187, 2},
           {188, 3},
           {200, 3},
           {262, 3},
           {263, 4},
           {300, 4},
           {337, 4},
           {338, 5},
           {412, 5},
           {500, 7},
           {4294967295U, 57266231},
       })) {
    EXPECT_EQ(section_paragraphs(c.first), c.second) << c.first;
  }
  // The same step at 188 words must reach the rendered text: the count of 3 is stated there along
  // with the words it came from.
  std::string text =
      render({.format = ArticleFormat::long_form, .words_per_section = 188, .target_words = 1500});
  EXPECT_TRUE(holds(text, "about 1500 words in total")) << text;
  EXPECT_TRUE(holds(text, "about 188 words, written as exactly 3 paragraphs of 60 to 90 words"));
}

TEST(SystemPrompt, EveryContentTypeHasItsOwnBlock) {
  for (auto c : std::to_array<std::pair<ContentType, std::string_view>>({
           {ContentType::seo, "Content type: SEO blog article"},
           {ContentType::review, "Content type: review"},
           {ContentType::how_to, "Content type: how-to guide"},
           {ContentType::listicle, "Content type: list article"},
           {ContentType::course, "Content type: course lesson"},
           {ContentType::podcast, "Content type: podcast show notes"},
           {ContentType::interview, "Content type: interview"},
           {ContentType::news, "Content type: product update"},
       })) {
    std::string text = render({.content_type = c.first});
    EXPECT_TRUE(holds(text, c.second)) << c.second;
    // The first and the last occurrence are the same one, so no second block was rendered beside
    // the expected one.
    EXPECT_EQ(text.find("Content type:"), text.rfind("Content type:")) << c.second;
  }
  // Only a review without the presenter's own voice hides the presenter.
  EXPECT_TRUE(holds(render({.content_type = ContentType::review}), "\"in the demo\""));
  // Only first_person differs from the check above, so that flag alone removes the phrase.
  EXPECT_FALSE(holds(render({.content_type = ContentType::review, .first_person = true}),
                     "\"in the demo\""));
}

TEST(SystemPrompt, StyleAndFormatBranches) {
  // Each phrase includes the heading and the first bullet, so it matches only if the style's text
  // follows its heading directly.
  for (auto c : std::to_array<std::pair<ArticleStyle, std::string_view>>({
           {ArticleStyle::tutorial, "Writing style:\r\n- Clear and practical."},
           {ArticleStyle::summary, "Writing style:\r\n- Concise."},
           {ArticleStyle::opinion, "Writing style:\r\n- Keep the speaker's stance"},
           {ArticleStyle::listicle, "Writing style:\r\n- Distinct, punchy items"},
       })) {
    EXPECT_TRUE(holds(render({.style = c.first}), c.second)) << c.second;
  }
  // Only the long form states a paragraph count, 4 for 300 words. For the other two the phrase
  // runs on to the blank line, which shows that nothing more follows in that part.
  for (auto c : std::to_array<std::pair<ArticleFormat, std::string_view>>({
           {ArticleFormat::long_form,
            "Length and shape:\r\n- A thorough article of about 2500 words in total.\r\n- Each "
            "section has about 300 words, written as exactly 4 paragraphs"},
           {ArticleFormat::summary,
            "Length and shape:\r\n- A short article of about 2500 words, each section around "
            "300 words.\r\n\r\n"},
           {ArticleFormat::bullets,
            "Length and shape:\r\n- Bullet-point notes of about 2500 words in total, lists "
            "preferred over paragraphs, each section around 300 words.\r\n\r\n"},
       })) {
    std::string text = render({.format = c.first, .words_per_section = 300, .target_words = 2500});
    EXPECT_TRUE(holds(text, c.second)) << text;
  }
}

TEST(SystemPrompt, VoiceInstructionsAndTranslation) {
  // With default input the optional parts are left out altogether, headings included, so an empty
  // voice or instruction leaves no bare title behind.
  std::string plain = render({});
  EXPECT_FALSE(holds(plain, "Brand voice:"));
  EXPECT_FALSE(holds(plain, "extra instructions"));
  EXPECT_FALSE(holds(plain, "another language than the article"));
  EXPECT_TRUE(holds(plain, "attributed to them"));

  // A review not in the first person keeps its point of view in the third person even with a brand
  // voice, which then decides only tone and word choice.
  std::string review = render({.translating = true,
                               .brand_voice = "Friendly and brief.",
                               .extra_instructions = "  ",
                               .content_type = ContentType::review});
  EXPECT_TRUE(holds(review, "Brand voice:\r\nFriendly and brief.\r\n"));
  EXPECT_TRUE(holds(review, "decides tone and word choice."));
  EXPECT_TRUE(holds(review, "the third person, never \"I\", \"my\", \"me\" or \"we\"."));
  // Spaces are not empty: the extra instructions part is there, text untrimmed.
  EXPECT_TRUE(holds(review, "The writer's extra instructions:"));
  // The two spaces stand on a line of their own after the introduction, so the text was inserted
  // without trimming.
  EXPECT_TRUE(holds(review, "results, quotes).\r\n  \r\n"));
  EXPECT_TRUE(holds(review, "use no quote blocks"));

  // With first_person set, the first person singular holds over the brand voice. Next to it, the
  // news article without the flag leaves the point of view to the voice.
  std::string own =
      render({.brand_voice = "Bold.", .content_type = ContentType::review, .first_person = true});
  EXPECT_TRUE(holds(own, "whatever the brand voice says: the first person singular."));
  EXPECT_TRUE(holds(own, "write in the first person singular"));
  std::string news = render({.brand_voice = "Bold.", .content_type = ContentType::news});
  EXPECT_TRUE(holds(news, "decides tone, word choice and point of view."));
}

// These spellings are what the template compares and the context holds, and they do not follow one
// pattern: how_to loses its underscore, long_form keeps it.
TEST(SystemPrompt, EnumNames) {
  EXPECT_EQ(content_type_prompt_name(ContentType::how_to), "howto");
  EXPECT_EQ(content_type_prompt_name(ContentType::interview), "interview");
  EXPECT_EQ(article_style_name(ArticleStyle::listicle), "listicle");
  EXPECT_EQ(article_format_name(ArticleFormat::long_form), "long_form");
}

}  // namespace
}  // namespace quillory::prompts
