#include "pipeline/pipeline_helpers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillory::pipeline {
namespace {

using nlohmann::json;

json text_node(std::string text, json marks = nullptr) {
  json node = {{"type", "text"}, {"text", std::move(text)}};
  if (!marks.is_null()) node["marks"] = std::move(marks);
  return node;
}
json paragraph(json content) { return {{"type", "paragraph"}, {"content", std::move(content)}}; }

std::string list_html(const json& items) {
  std::string out = "<ul>";
  render_list_items_html(items, out);
  return out;
}

TEST(RenderListItemsHtml, ItemsJoinTheirParagraphsWithOneSpace) {
  json items = json::array({
      {{"type", "listItem"},
       {"content", {paragraph({text_node("a < b & \"c\" 'd'")}), paragraph({text_node("two")})}}},
      {{"type", "listItem"}},                             // no content: an empty item
      {{"type", "listItem"}, {"content", "not a list"}},  // the same
      {{"type", "listItem"}, {"content", {paragraph({text_node("&amp;")})}}},
  });
  EXPECT_EQ(list_html(items),
            "<ul><li>a &lt; b &amp; &quot;c&quot; 'd' two</li><li></li><li></li>"
            "<li>&amp;amp;</li>");
  EXPECT_EQ(list_html(json::object()), "<ul>");
}

TEST(RenderInlineHtml, MarksWrapInOrderAndLinksNeedAWebAddress) {
  struct Case {
    json marks;
    std::string html;
  };
  for (const auto& c : std::to_array<Case>({
           {{{{"type", "bold"}}, {{"type", "italic"}}}, "<em><strong>x</strong></em>"},
           {{{{"type", "code"}}, {{"type", "underline"}}}, "<code>x</code>"},
           {{{{"type", "link"}, {"attrs", {{"href", "https://a.example/?q=\"1\""}}}}},
            "<a href=\"https://a.example/?q=&quot;1&quot;\">x</a>"},
           {{{{"type", "link"}, {"attrs", {{"href", "http://"}}}}}, "<a href=\"http://\">x</a>"},
           {{{{"type", "link"}, {"attrs", {{"href", "HTTP://a.example"}}}}}, "x"},
           {{{{"type", "link"}, {"attrs", {{"href", "javascript:alert(1)"}}}}}, "x"},
           {{{{"type", "link"}}}, "x"},
           {json::array({42, nullptr}), "x"},
       })) {
    SCOPED_TRACE(c.marks.dump());
    std::string out;
    render_inline_html(json::array({text_node("x", c.marks)}), out);
    EXPECT_EQ(out, c.html);
  }
  std::string out = "[";
  render_inline_html(json::array({text_node("a"), {{"type", "hardBreak"}}, 7, text_node("b")}),
                     out);
  EXPECT_EQ(out, "[ab");
}

TEST(RenderQuoteParagraphsHtml, EachChildIsOneParagraph) {
  std::string out;
  render_quote_paragraphs_html(
      json::array({paragraph({text_node("one", {{{"type", "bold"}}})}), {{"type", "paragraph"}}}),
      out);
  EXPECT_EQ(out, "<p><strong>one</strong></p><p></p>");
}

TEST(CountBlockWords, ParagraphsAndListItemsOnly) {
  std::vector<writing::Block> blocks = {
      writing::Paragraph{"one\ttwo\u00a0three"},
      writing::Paragraph{""},
      writing::Heading{3, "a heading of words"},
      writing::Quote{"a quoted line", 0},
      writing::Figure{"f00000500", "a caption", "alt"},
      writing::List{{"first item", " ", "e-mail 3.5 \u3000 -"}},
      writing::Paragraph{"\u2028 lead\u0085trail \u202f"},
  };
  EXPECT_EQ(count_paragraph_and_list_words(blocks, 10), 10u + 3 + 2 + 3 + 2);
  EXPECT_EQ(count_paragraph_and_list_words({}, 4), 4u);
}

TEST(CountItemsWithoutDashPrefix, ExtraSectionsAreNotListItems) {
  auto sections = [](std::vector<std::string> ids) {
    std::vector<writing::ArticleSection> out;
    for (auto& id : ids) out.push_back({.id = std::move(id)});
    return out;
  };
  EXPECT_EQ(count_items_without_dash_prefix(sections({})), 0u);
  EXPECT_EQ(count_items_without_dash_prefix(
                sections({"s1", "-", "", "x", "x-faq", "x-key-takeaways", "--s3", "s-x", "X-a"})),
            7u);
}

}  // namespace
}  // namespace quillory::pipeline
