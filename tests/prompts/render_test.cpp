/*
 * Checks the table of prompt templates and the rendering built on it. The table is tested first
 * for names, order and line ends, then each entry is looked up in the environment built from it.
 * The rendering tests then go through real templates by name, covering both the errors, whose
 * exact texts are fixed here, and the inserted values.
 */
#include "prompts/render.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::prompts {
namespace {

using nlohmann::json;

TEST(TemplateTable, HoldsTheTwentySixTemplatesInOrderWithCrLfLineEnds) {
  constexpr std::array<std::string_view, 26> kNames = {"system",
                                                       "frame_describe",
                                                       "frame_locate",
                                                       "topics_window",
                                                       "topics_reduce",
                                                       "outline",
                                                       "frame_pick",
                                                       "write_section",
                                                       "intro_conclusion",
                                                       "repair",
                                                       "ground_check",
                                                       "quote_check",
                                                       "keyword_translate",
                                                       "transcript_fix",
                                                       "review_section",
                                                       "audit_framing",
                                                       "verdicts",
                                                       "cohere_section",
                                                       "extras",
                                                       "price_read",
                                                       "proofread",
                                                       "faq",
                                                       "facts",
                                                       "pick_lines",
                                                       "fast_article",
                                                       "caption_translate"};
  auto table = template_table();
  // Must stop on a difference, because the loop below indexes kNames by the table's size and would
  // read past its end if the table had grown.
  ASSERT_EQ(table.size(), kNames.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(table[i].name, kNames[i]);
    std::string_view text = table[i].text;
    EXPECT_GT(text.size(), 100U);
    // Checked from both sides: a line feed needs a carriage return before it, and a carriage
    // return needs a line feed after it. The index tests come first in each condition, so the
    // first and last characters do not read outside the text.
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\n') {
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "bare LF at " << at;
      }
      if (text[at] == '\r') {
        ASSERT_TRUE(at + 1 < text.size() && text[at + 1] == '\n') << "bare CR at " << at;
      }
    }
  }
}

TEST(TemplateTable, EveryTemplateParses) {
  TemplateEnvironment environment = build_prompt_environment();
  EXPECT_EQ(environment.size(), 26U);
  for (const NamedTemplate& entry : template_table()) {
    EXPECT_TRUE(environment.find(entry.name).has_value()) << entry.name;
  }
}

// A death test runs the statement in a child process, so the stop does not end the test run. The
// expected text is a regular expression, hence the escaped parentheses. The table holds a good
// template before the unclosed "if", so the message must name the right one.
TEST(RenderPromptDeathTest, ATemplateThatDoesNotParseStopsTheProgram) {
  constexpr std::array<NamedTemplate, 2> kTable = {{{"fine", "ok"}, {"broken", "{% if x %}"}}};
  EXPECT_DEATH(build_environment_or_stop(kTable),
               "prompt template must parse: 'broken': syntax error \\(line 1\\)");
}

// No "prompt '...':" comes before this text, unlike the errors of a template that exists but fails
// while rendering.
TEST(RenderPrompt, AnUnknownNameGivesTheLookUpTextAlone) {
  auto out = render_prompt("no_such_template", json::object());
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), R"(template "no_such_template" does not exist)");
}

// A missing variable is an error and does not print as empty text. A list given where the template
// prints a single value fails too, and both messages give the variable and its line.
TEST(RenderPrompt, AFailedRenderingNamesTheTemplate) {
  auto out = render_prompt("repair", json::object());
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), R"(prompt 'repair': undefined value "reasons" (line 2))");

  out = render_prompt("quote_check", json{{"heading", "h"}, {"text", json::array()}});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), R"(prompt 'quote_check': cannot print "text": it is a list (line 3))");
}

TEST(RenderPrompt, InsertsValuesUnchangedAndTrimsTheResult) {
  // The value looks like template code and HTML on purpose: it must come out as plain data,
  // neither evaluated again nor escaped.
  std::string reason = R"(the field {{ reasons }} held "<b>" & {% for x in y %})";
  // The inner braces hold two plain strings, which nlohmann::json reads as an array; the outer
  // pair starting with a string makes the object.
  auto out = render_prompt("repair", json{{"reasons", {reason, "second"}}});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_NE(out->find("- " + reason + "\r\n- second\r\n\r\nAnswer again"), std::string::npos);
  // Exact first and last words also show that no white space is left at either end.
  EXPECT_TRUE(out->starts_with("Your previous answer"));
  EXPECT_TRUE(out->ends_with("and nothing else."));
}

}  // namespace
}  // namespace quillory::prompts
