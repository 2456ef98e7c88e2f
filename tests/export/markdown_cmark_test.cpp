// The Markdown export read back by a real CommonMark reader (Debian's
// cmark): it must show the same text, in the same structure, as the HTML
// export of the same document.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "document_nodes.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "pipeline/common/proc.hpp"
#include "support/temp_dir.hpp"

namespace quillory::exports {
namespace {

using namespace nodes;

std::optional<std::string> echo_address(std::string_view src) { return std::string(src); }

// cmark's HTML of the Markdown; a missing or failing cmark fails the test.
std::string cmark_html(const std::string& markdown) {
  quillory::testing::TempDir dir;
  const auto file = dir / "in.md";
  quillory::testing::write_file(file, markdown);
  auto ran = pipeline::run_process(
      {"/usr/bin/cmark", {file.string()}, pipeline::CaptureStdout::yes}, {}, {});
  EXPECT_TRUE(ran && ran->success) << (ran ? ran->stderr_tail : ran.error().text());
  return ran ? ran->stdout_text : std::string();
}

// Line breaks, and white space next to a tag, are not what a reader sees.
std::string normalized(std::string html) {
  // Runs the Markdown joins, or leaves out when they hold nothing, show the same.
  for (std::string_view joint :
       {"</strong><strong>", "</em><em>", "<strong></strong>", "<em></em>"}) {
    for (std::size_t at; (at = html.find(joint)) != std::string::npos;)
      html.erase(at, joint.size());
  }
  std::string out;
  for (char c : html) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '>')) continue;
    if (c == '<' && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text a reader sees: the HTML without its tags.
std::string seen_text(const std::string& html) {
  std::string out;
  bool in_tag = false;
  for (char c : normalized(html)) {
    if (c == '<') in_tag = true;
    if (!in_tag) out += c;
    if (c == '>') in_tag = false;
  }
  return normalized(out);
}

const std::string kHostile =
    "a *b* _c_ `d` ~e~ [x](javascript:alert(1)) <img src=x onerror=alert(1)> & &amp; \\ "
    "![p](q) <https://a.test> snake_case 2*3 日本語";

TEST(MarkdownReadByCmark, ShowsWhatTheHtmlExportShows) {
  struct Case {
    const char* name;
    json document;
  };
  const std::vector<Case> cases = {
      {"hostile text", doc({paragraph(kHostile)})},
      {"block starts",
       doc({paragraph("# not a heading"), paragraph("> not a quote"), paragraph("- not a list"),
            paragraph("+ not a list"), paragraph("1. not a list"), paragraph("2024) a year"),
            paragraph("    not code"), paragraph("---"), paragraph("<div>raw</div>"),
            paragraph("```js"), paragraph("~~~"), paragraph("[ref]: https://a.test"),
            paragraph("=== ")})},
      {"headings", doc({heading(1, "Title *one*"), heading(7, "Deep #"), heading(9, "C #"),
                        heading(2, "#tag"), heading(3, "# x")})},
      {"lists", doc({block("bulletList", {item({"- x"}), item({"1. y", "two"}), item({"> z"})}),
                     block("orderedList", {item({"**a**"}), item({"b_c"})})})},
      {"marks",
       doc({block("paragraph",
                  {text("bold ", {mark("bold")}), text("then", {mark("bold")}),
                   text(" spaced ", {mark("italic")}), text("", {mark("bold")}),
                   text("a `b` c", {mark("code")}), text(" and "), text("`x", {mark("code")}),
                   text(" "), text("[t] *u*", {link("https://a.test/p?q=1&r=2")}), text(" "),
                   text("both", {mark("bold"), mark("italic")})})})},
      {"quote", doc({block("blockquote", {paragraph("> nested"), paragraph("second *x*")})})},
      {"line breaks", doc({paragraph("line one\n# line two\n\n- three\r\n> four")})},
      {"a bang before a link",
       doc({block("paragraph",
                  {text("Wow!"), text("the site", {link("https://a.test")}), text(" Yes!"),
                   text("again", {mark("bold"), link("https://b.test")})})})},
      {"lists in a row",
       doc({block("orderedList", {item({"one"}), item({"two"})}),
            block("orderedList", {item({"again"})}), block("orderedList", {item({"third"})}),
            block("bulletList", {item({"dot"})}), block("bulletList", {item({"dash"})}),
            paragraph("between"), block("bulletList", {item({"after"})})})},
      {"form feeds and vertical tabs after markers",
       doc({paragraph("-\fdash"), paragraph("+\vplus"), paragraph("1.\fone"), paragraph("2)\vtwo"),
            paragraph("#\fhash"), paragraph(">\vquote")})},
      {"emphasis that needs no move",
       doc({block("paragraph", {text("("), text("「保存」", {mark("bold")}), text(") "),
                                text("Note:", {mark("bold")}), text(" use "),
                                text("a", {mark("italic")}), text("b")})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string markdown = render_markdown(c.document, LevelOne::keep, echo_address);
    const std::string html = render_html(c.document, LevelOne::keep, echo_address);
    EXPECT_EQ(normalized(cmark_html(markdown)), normalized(html)) << markdown;
  }
}

// Bold and italic whose edge a neighbouring letter would keep from working
// (punctuation, a symbol, a no-break or ideographic space): the reader shows
// no asterisk, the text as the HTML export shows it, and the emphasis on
// the rest; so do emphasised runs that meet.
TEST(MarkdownReadByCmark, EmphasisBesideLettersShowsNoDelimiters) {
  struct Case {
    const char* name;
    json nodes;
    std::string html;  // cmark's, as normalized
  };
  const std::vector<Case> cases = {
      {"CJK brackets between letters",
       {text("次に"), text("「保存」", {mark("bold")}), text("ボタン")},
       "<p>次に「<strong>保存</strong>」ボタン</p>"},
      {"a colon before a letter",
       {text("Note:", {mark("bold")}), text("Use it")},
       "<p><strong>Note</strong>:Use it</p>"},
      {"no-break spaces at the edges",
       {text("a"), text("\u00A0b\u00A0", {mark("italic")}), text("c")},
       "<p>a\u00A0<em>b</em>\u00A0c</p>"},
      {"ideographic spaces at the edges",
       {text("見出し"), text("\u3000強調\u3000", {mark("bold")}), text("です")},
       "<p>見出し\u3000<strong>強調</strong>\u3000です</p>"},
      {"a symbol after a letter",
       {text("x"), text("€5", {mark("bold"), mark("italic")}), text("y")},
       "<p>x€<em><strong>5</strong></em>y</p>"},
      {"nothing but punctuation",
       {text("x"), text("!?", {mark("bold")}), text("y")},
       "<p>x!?y</p>"},
      {"code between letters",
       {text("a"), text("x", {mark("code"), mark("bold")}), text("b")},
       "<p>a<code>x</code>b</p>"},
      {"a caption in no-break spaces", json(),
       "<p><img src=\"p.jpg\" alt=\"p\" />\u00A0<em>cap</em>\u00A0</p>"},
      // Emphasised runs side by side: each delimiter run stays its own.
      {"bold before italic punctuation",
       {text("Tip", {mark("bold")}), text("(optional)", {mark("italic")})},
       "<p><strong>Tip</strong><em>(optional)</em></p>"},
      {"italic punctuation before bold",
       {text("(optional)", {mark("italic")}), text("Tip", {mark("bold")})},
       "<p><em>(optional)</em><strong>Tip</strong></p>"},
      {"three runs in a row",
       {text("A", {mark("bold")}), text("!", {mark("italic")}), text("B", {mark("bold")})},
       "<p><strong>A</strong><em>!</em><strong>B</strong></p>"},
      {"bold, then both marks on punctuation",
       {text("Tip", {mark("bold")}), text("(x)", {mark("bold"), mark("italic")})},
       "<p><strong>Tip</strong><em><strong>(x)</strong></em></p>"},
      {"bold, then italic inside a word",
       {text("Quill", {mark("bold")}), text("ory", {mark("italic")}), text("s")},
       "<p><strong>Quill</strong><em>ory</em>s</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json document = c.nodes.is_null() ? doc({picture("p.jpg", "p", "\u00A0cap\u00A0")})
                                            : doc({block("paragraph", c.nodes)});
    const std::string markdown = render_markdown(document, LevelOne::keep, echo_address);
    const std::string read = cmark_html(markdown);
    EXPECT_EQ(seen_text(read), seen_text(render_html(document, LevelOne::keep, echo_address)))
        << markdown;
    EXPECT_EQ(normalized(read), c.html) << markdown;
  }
}

// A figure is a paragraph of an image and an emphasis in CommonMark: the
// text and the picture's address are what must agree.
TEST(MarkdownReadByCmark, PicturesShowTheirCaptionAndAddress) {
  const json document = doc({picture("frames/a b.jpg", "[a] *b*", "*not italic* _x_ <b> #1"),
                             picture("frames/c.jpg", "c", "")});
  const std::string markdown = render_markdown(document, LevelOne::keep, echo_address);
  const std::string read = cmark_html(markdown);
  EXPECT_EQ(seen_text(read), seen_text(render_html(document, LevelOne::keep, echo_address)))
      << markdown;
  EXPECT_NE(read.find(R"(<img src="frames/a%20b.jpg" alt="a *b*" />)"), std::string::npos) << read;
  EXPECT_NE(read.find(R"(<img src="frames/c.jpg" alt="c" />)"), std::string::npos) << read;
}

}  // namespace
}  // namespace quillory::exports
