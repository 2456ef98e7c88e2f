/*
 * Checks the HTML renderers one at a time on small hand-built nodes: list items, inline runs with
 * their marks, quote paragraphs, and the article element around a finished fragment. The first
 * three append to a string the caller owns, so the tests compare the whole string, including what
 * it held before. Nodes of the wrong shape add no text and raise no error.
 */
#include "export/html.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "document_nodes.hpp"

namespace quillory::exports {
namespace {

using namespace nodes;

// The renderer writes the items and not the list's own tags, so the "<ul>" put in here is never
// closed.
std::string list_html(const json& items) {
  std::string out = "<ul>";
  render_list_items_html(items, out);
  return out;
}

TEST(RenderListItemsHtml, ItemsJoinTheirParagraphsWithOneSpace) {
  json items = json::array({
      item({"a < b & \"c\" 'd'", "two"}),
      {{"type", "listItem"}},                             // no content: an empty item
      {{"type", "listItem"}, {"content", "not a list"}},  // the same
      item({"&amp;"}),
  });
  // Text is escaped as it stands: "&amp;" in the document becomes "&amp;amp;" and so shows as
  // typed. Double quotes are escaped, single ones are not.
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
           {{mark("bold"), mark("italic")}, "<em><strong>x</strong></em>"},
           {{mark("code"), mark("underline")}, "<code>x</code>"},
           {{link("https://a.example/?q=\"1\"")},
            "<a href=\"https://a.example/?q=&quot;1&quot;\">x</a>"},
           {{link("http://")}, "<a href=\"http://\">x</a>"},
           {{link("HTTP://a.example")}, "x"},
           {{link("ftp://a.example")}, "x"},
           {{link("javascript:alert(1)")}, "x"},
           {{mark("link")}, "x"},
           {json::array({42, nullptr}), "x"},
       })) {
    SCOPED_TRACE(c.marks.dump());
    std::string out;
    render_inline_html(json::array({text("x", c.marks)}), out);
    EXPECT_EQ(out, c.html);
  }
  // The string starts with "[" to show that the renderer appends. A hard break and a stray number
  // add nothing between the two texts.
  std::string out = "[";
  render_inline_html(json::array({text("a"), {{"type", "hardBreak"}}, 7, text("b")}), out);
  EXPECT_EQ(out, "[ab");
}

TEST(RenderQuoteParagraphsHtml, EachChildIsOneParagraph) {
  std::string out;
  render_quote_paragraphs_html(
      json::array({block("paragraph", {text("one", {mark("bold")})}), {{"type", "paragraph"}}}),
      out);
  // A paragraph without content still gives an empty p element.
  EXPECT_EQ(out, "<p><strong>one</strong></p><p></p>");
}

TEST(ArticleElementHtml, MarksTheLanguageAndARightToLeftDirection) {
  struct Case {
    std::string_view fragment;
    std::string_view language;
    std::string_view html;
  };
  // An empty language leaves the attribute out, and an empty fragment leaves out the line breaks
  // inside the element. The language is escaped, so a quote in it cannot end the attribute.
  for (const Case& c : std::to_array<Case>({
           {"<p>مرحبا</p>", "ar", "<article lang=\"ar\" dir=\"rtl\">\n<p>مرحبا</p>\n</article>"},
           {"<p>שלום</p>", "he", "<article lang=\"he\" dir=\"rtl\">\n<p>שלום</p>\n</article>"},
           {"<h1>A</h1>\n<p>B</p>", "de",
            "<article lang=\"de\">\n<h1>A</h1>\n<p>B</p>\n</article>"},
           {"<p>x</p>", "", "<article>\n<p>x</p>\n</article>"},
           {"", "en", "<article lang=\"en\"></article>"},
           {"<p>x</p>", "\"><b>", "<article lang=\"&quot;&gt;&lt;b&gt;\">\n<p>x</p>\n</article>"},
       })) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(article_element_html(c.fragment, c.language), c.html);
  }
}

TEST(RightToLeftLanguage, ArabicAndHebrewInAnyFormReadFromTheRight) {
  for (std::string_view code : {"ar", "he", "AR", "he-IL", "ar_EG", "fa", "ur"}) {
    EXPECT_TRUE(is_right_to_left_language(code)) << code;
  }
  // A code that merely begins with "ar" or "he" does not count: the two letters must be the whole
  // code or be followed by "-" or "_", as in "he-IL" and "ar_EG".
  for (std::string_view code : {"en", "", "a", "are", "arab", "zh-Hant", "heb", "ja"}) {
    EXPECT_FALSE(is_right_to_left_language(code)) << code;
  }
}

}  // namespace
}  // namespace quillory::exports
