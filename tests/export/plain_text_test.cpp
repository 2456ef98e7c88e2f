/*
 * Checks how an article document is flattened to plain text, one line for each heading, paragraph
 * or list entry, and how node_text gathers the text below a single node.
 */
#include "export/plain_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_nodes.hpp"

namespace quillory::exports {
namespace {

using namespace nodes;

TEST(ArticlePlainText, HeadingsParagraphsAndListEntriesOnePerLine) {
  struct Case {
    std::string name;
    json document;
    std::string text;
  };
  // Blocks are joined by a newline, and a heading brings an empty line of its own in front, even
  // at the very start: A, B and p give "\nA\n\nB\np". An entry without text, or one that is no
  // object, still gets its "- ", and an empty paragraph still adds its newline.
  const std::vector<Case> cases = {
      {"heading, paragraph, list, paragraph",
       doc({heading(2, "H"), paragraph("p1"), block("bulletList", {item({"a"}), item({"b"})}),
            paragraph("p2")}),
       "\nH\np1\n- a\n- b\np2"},
      {"two headings in a row", doc({heading(1, "A"), heading(2, "B"), paragraph("p")}),
       "\nA\n\nB\np"},
      {"quote and picture leave no trace",
       doc({paragraph("a"), block("blockquote", {paragraph("q")}), picture("f.jpg", "alt", "cap"),
            paragraph("b")}),
       "a\nb"},
      {"ordered list, first block of an item only, empty item",
       doc({block("orderedList", {item({"one", "dropped"}), block("listItem"), "x"})}),
       "- one\n- \n- "},
      {"marked runs join without the address",
       doc({block("paragraph", {text("a", {mark("bold")}), text(" b", {mark("italic")}),
                                text("c", {link("https://x.example")})})}),
       "a bc"},
      {"nothing trimmed", doc({paragraph("  a  "), paragraph("")}), "  a  \n"},
      {"no content", {{"type", "doc"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(article_plain_text(c.document), c.text);
  }
}

TEST(NodeText, DescendsWhereThereIsNoStringText) {
  // The text of 5 is not a string, so the walk goes into that node's content and finds b; the bare
  // 3 adds nothing.
  json node = block("paragraph", {text("a"),
                                  {{"text", 5}, {"content", {text("b")}}},
                                  block("x", {block("y", {text("c")})}),
                                  3,
                                  text("d")});
  EXPECT_EQ(node_text(node), "abcd");
  EXPECT_EQ(node_text(text("alone")), "");  // no content array
}

}  // namespace
}  // namespace quillory::exports
