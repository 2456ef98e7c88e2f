// The Markdown and HTML renderers side by side: one document, both outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_nodes.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "support/temp_dir.hpp"

namespace quillory::exports {
namespace {

using namespace nodes;

// The picture's src as its address; nothing for "gone".
std::optional<std::string> echo_address(std::string_view src) {
  if (src == "gone") return std::nullopt;
  return std::string(src);
}

// One document with the two texts it must give, so a difference between the renderers shows up in
// a single row.
struct Case {
  std::string name;
  json document;
  LevelOne level_one;
  std::string markdown;
  std::string html;
};

// Rows are picked for the inputs where the two formats differ or where the document is malformed;
// a new rule for a node belongs here with both of its outputs.
std::vector<Case> cases() {
  const json title_and_text = doc({heading(1, "T"), paragraph("p")});
  // The "&amp;" already in the text is escaped again to "&amp;amp;", so a reader sees exactly what
  // was typed. Markdown escapes only the ampersand and "<" here, while HTML also escapes ">" and
  // the double quote.
  json text_with_entities = doc({paragraph("<b> & \"q\" 'a' &amp;")});
  return {
      {"title kept", title_and_text, LevelOne::keep, "# T\n\np", "<h1>T</h1>\n<p>p</p>"},
      {"title dropped", title_and_text, LevelOne::drop, "p", "<p>p</p>"},
      {"levels",
       doc({heading(0, "a"), heading(7, "b"), heading(2.5, "c"), heading(-1, "d"),
            heading("3", "e"), heading(nullptr, "f"), heading(18446744073709551615ull, "g"),
            heading(1e0, "h")}),
       LevelOne::keep, "# a\n\n###### b\n\n## c\n\n## d\n\n## e\n\n## f\n\n###### g\n\n## h",
       "<h1>a</h1>\n<h6>b</h6>\n<h2>c</h2>\n<h2>d</h2>\n<h2>e</h2>\n<h2>f</h2>\n<h6>g</h6>\n"
       "<h2>h</h2>"},
      {"1.0 is not level one, 0 is", doc({heading(1.0, "a"), heading(0, "b")}), LevelOne::drop,
       "## a", "<h2>a</h2>"},
      {"ordered list", doc({block("orderedList", {item({"a"}), item({"b"}), item({"c"})})}),
       LevelOne::keep, "1. a\n2. b\n3. c", "<ol><li>a</li><li>b</li><li>c</li></ol>"},
      {"item of two paragraphs", doc({block("bulletList", {item({"a", "b"}), item({})})}),
       LevelOne::keep, "- a b\n- ", "<ul><li>a b</li><li></li></ul>"},
      {"bold then italic", doc({block("paragraph", {text("t", {mark("bold"), mark("italic")})})}),
       LevelOne::keep, "***t***", "<p><em><strong>t</strong></em></p>"},
      {"web links only",
       doc({block("paragraph", {text("a", {link("ftp://x")}), text("b", {link("HTTP://x")}),
                                text("c", {link("http://")}), text("d", {mark("code")})})}),
       LevelOne::keep, "ab[c](http://)`d`", "<p>ab<a href=\"http://\">c</a><code>d</code></p>"},
      {"entities", text_with_entities, LevelOne::keep, "&lt;b> &amp; \"q\" 'a' &amp;amp;",
       "<p>&lt;b&gt; &amp; &quot;q&quot; 'a' &amp;amp;</p>"},
      {"alt brackets", doc({picture("x.jpg", "a [b]", "c")}), LevelOne::keep, "![a b](x.jpg)\n*c*",
       "<figure><img src=\"x.jpg\" alt=\"a [b]\" loading=\"lazy\" /><figcaption>c</figcaption>"
       "</figure>"},
      {"empty caption", doc({picture("x.jpg", "a")}), LevelOne::keep, "![a](x.jpg)",
       "<figure><img src=\"x.jpg\" alt=\"a\" loading=\"lazy\" /><figcaption></figcaption>"
       "</figure>"},
      {"a caption equal to the alt text keeps the alt text",
       doc({picture("x.jpg", "A board. ", "A board.")}), LevelOne::keep,
       "![A board. ](x.jpg)\n*A board.*",
       "<figure><img src=\"x.jpg\" alt=\"A board. \" loading=\"lazy\" /><figcaption>A board."
       "</figcaption></figure>"},
      {"picture left out", doc({paragraph("a"), picture("gone", "alt", "cap"), paragraph("b")}),
       LevelOne::keep, "a\n\nb", "<p>a</p>\n<p>b</p>"},
      {"empty paragraph", doc({paragraph("a"), block("paragraph"), paragraph("b")}), LevelOne::keep,
       "a\n\n\n\nb", "<p>a</p>\n<p></p>\n<p>b</p>"},
      {"blockquote", doc({block("blockquote", {paragraph("t")})}), LevelOne::keep, "> t",
       "<blockquote><p>t</p></blockquote>"},
      {"unknown and malformed nodes",
       doc({{{"type", "Paragraph"}}, {{"type", 3}}, "text", paragraph("k"), block("listItem")}),
       LevelOne::keep, "k", "<p>k</p>"},
      {"content missing", {{"type", "doc"}}, LevelOne::keep, "", ""},
      {"content not an array", {{"type", "doc"}, {"content", "p"}}, LevelOne::keep, "", ""},
      {"not an object", json::array({paragraph("p")}), LevelOne::keep, "", ""},
  };
}

TEST(Renderers, MarkdownAndHtmlOfEachDocument) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_markdown(c.document, c.level_one, echo_address), c.markdown);
    EXPECT_EQ(render_html(c.document, c.level_one, echo_address), c.html);
  }
}

// What a model or an editor wrote never becomes markup or a script link.
TEST(Renderers, MarkdownKeepsTextFromBecomingMarkup) {
  // Each place that takes foreign text is covered: a paragraph ending in a backslash, a link
  // address, and a picture's address, alt text and caption.
  json document = doc({
      paragraph("[x](javascript:alert(1)) <script>alert(1)</script> \\"),
      block("paragraph", {text("ok", {link("https://a.example/p (1)\"<x>")})}),
      picture("a b(c).jpg", "<img onerror=x>", "[c](javascript:x) & more"),
  });
  // Escaping the square brackets is enough to stop a link, so the "(javascript:" part stays as
  // typed. In addresses the parentheses are percent-encoded, since a raw ")" would end the address
  // early.
  EXPECT_EQ(render_markdown(document, LevelOne::keep, echo_address),
            "\\[x\\](javascript:alert(1)) &lt;script>alert(1)&lt;/script> \\\\\n\n"
            "[ok](https://a.example/p%20%281%29%22%3Cx%3E)\n\n"
            "![&lt;img onerror=x>](a%20b%28c%29.jpg)\n*\\[c\\](javascript:x) &amp; more*");
  // The literal is split because the hex escape would otherwise take the following "d" as another
  // digit. The "%20" already in the address is left alone and does not become "%2520".
  EXPECT_EQ(encode_markdown_address("a\tb\nc\x7F"
                                    "d%20"),
            "a%09b%0Ac%7Fd%20");
}

// The table the editor page's copy is checked against too.
TEST(Renderers, MarkdownEscapingFollowsTheSharedTable) {
  // The path comes from the build as a macro. The parsed table is const, and indexing a const json
  // object requires the key to exist, so the file must hold all four groups read below.
  const json cases = json::parse(quillory::testing::read_file(QUILLORY_MARKDOWN_CASES));
  // A row in the first three groups is a pair: the input, then the expected Markdown.
  for (const json& c : cases["text"]) {
    SCOPED_TRACE(c[0].get<std::string>());
    EXPECT_EQ(escape_markdown_text(c[0].get<std::string>()), c[1]);
  }
  for (const json& c : cases["block"]) {
    SCOPED_TRACE(c[0].get<std::string>());
    EXPECT_EQ(guard_markdown_block(c[0].get<std::string>()), c[1]);
  }
  for (const json& c : cases["code"]) {
    SCOPED_TRACE(c[0].get<std::string>());
    EXPECT_EQ(markdown_code_span(c[0].get<std::string>()), c[1]);
  }
  // These rows have five parts, the last being the expected text. The third and fourth are what
  // stands before and after the run, because Markdown decides by the neighbouring characters
  // whether an asterisk opens or closes emphasis.
  for (const json& c : cases["emphasis"]) {
    SCOPED_TRACE(c[0].get<std::string>() + " between " + c[2].get<std::string>() + " and " +
                 c[3].get<std::string>());
    EXPECT_EQ(emphasis_markdown(c[0].get<std::string>(), c[1].get<std::string>(),
                                c[2].get<std::string>(), c[3].get<std::string>()),
              c[4]);
  }
}

// Markup written as text stays text in every kind of block.
TEST(Renderers, MarkdownBlocksCannotBeOpenedByTheirText) {
  // Most texts here start with something that opens a block in Markdown: a number sign, a list
  // marker, a numbered entry or a quote sign.
  const json document = doc({
      heading(3, "# C #"),
      heading(9, "Deep"),
      paragraph("  1. not a list"),
      paragraph("line one\n# line two\n\n- three"),
      block("bulletList", {item({"- nested?"}), item({"2) numbered?"})}),
      block("blockquote", {paragraph("> twice"), paragraph("second")}),
      block("paragraph", {text("a", {mark("bold")}), text("b", {mark("bold")}),
                          text(" spaced ", {mark("italic")}), text("", {mark("bold")}),
                          text("x `y`", {mark("code")})}),
  });
  // Both number signs of the heading are escaped, as a trailing one would be taken for a closing
  // mark and vanish. Line breaks inside a paragraph become spaces, after which "# line two" no
  // longer starts a line and needs no escape. Neighbouring bold runs merge into "**ab**" instead
  // of "**a****b**", the spaces around "spaced" move outside its asterisks, and the empty bold run
  // disappears. Code that contains single backticks gets a double fence with a space on each side.
  EXPECT_EQ(render_markdown(document, LevelOne::keep, echo_address),
            "### \\# C \\#\n\n###### Deep\n\n1\\. not a list\n\n"
            "line one # line two  - three\n\n- \\- nested?\n- 2\\) numbered?\n\n"
            "> \\> twice\n>\n> second\n\n**ab** *spaced* `` x `y` ``");
}

TEST(Renderers, AddressIsAskedOncePerTopLevelPictureInOrder) {
  // The picture in the quote is the one that must not be asked about. A picture node without a
  // usable src, whether attrs is missing or src is a number, is still asked, with an empty
  // address.
  json document = doc({
      picture("one.jpg"),
      block("blockquote", {picture("nested.jpg")}),
      heading(2, "h"),
      {{"type", "videoFrame"}},  // no attrs: asked with ""
      {{"type", "videoFrame"}, {"attrs", {{"src", 7}}}},
      picture("two.jpg"),
  });
  for (bool markdown : {true, false}) {
    SCOPED_TRACE(markdown ? "markdown" : "html");
    // Created anew for each renderer, so a call made by one can't hide a missing call in the
    // other.
    std::vector<std::string> asked;
    // Refusing each address also shows what the pictures leave behind: nothing at the top level.
    ImageAddress counting = [&asked](std::string_view src) -> std::optional<std::string> {
      asked.emplace_back(src);
      return std::nullopt;
    };
    std::string out = markdown ? render_markdown(document, LevelOne::keep, counting)
                               : render_html(document, LevelOne::keep, counting);
    EXPECT_EQ(asked, (std::vector<std::string>{"one.jpg", "", "", "two.jpg"}));
    // The nested picture is treated as a paragraph without text, so the quote remains with an
    // empty line in it.
    EXPECT_EQ(out, markdown ? "> \n\n## h" : "<blockquote><p></p></blockquote>\n<h2>h</h2>");
  }
}

}  // namespace
}  // namespace quillory::exports
