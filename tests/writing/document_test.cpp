// The editor document: word counts, the saving rule, and the document built
// from an article, byte-compared with a checked-in compact text.
#include "writing/document.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quillory::writing {
namespace {

using nlohmann::json;

// The id, path and time are what the tests vary; the hash is a fixed filler.
media::FrameRecord frame(std::string id, std::string path, std::int64_t ms) {
  return {.id = std::move(id), .timestamp_ms = ms, .path = std::move(path), .dhash = "0"};
}

// Pins which parts of the document tree are read: a node's own text if its type is exactly "text",
// plus whatever hangs under "content".
TEST(DocumentWords, CountsOnlyTextNodesReachedThroughContent) {
  struct Case {
    const char* doc;
    uint64_t words;
  };
  // A node with both text and content counts both, so "own" and "inner" make 2. An array as root
  // is summed over its documents, 2 + 3 = 5. Wrong types count zero instead of failing: the number
  // 5 as text, a bare string as root, or the type "Text" with a capital.
  for (const auto& c : std::to_array<Case>({
           {R"({"type":"doc","content":[]})", 0},
           {R"({"type":"doc"})", 0},
           {R"({"type":"text","text":"  two   words  "})", 2},
           {R"({"type":"text","text":""})", 0},
           {R"({"type":"text","text":5})", 0},
           {R"({"type":"Text","text":"one"})", 0},
           {R"({"type":"doc","content":[{"type":"videoFrame","attrs":{"caption":"a b c"}},
                {"type":"paragraph","content":[{"type":"text","text":"one","marks":[{"type":"bold"}]}]}]})",
            1},
           {R"([{"type":"doc","content":[{"type":"text","text":"a b"}]},
                {"type":"doc","content":[{"type":"text","text":"c d e"}]}])",
            5},
           {"{\"type\":\"text\",\"text\":\"a\xC2\xA0"
            "b\"}",
            2},
           {R"({"type":"text","text":"a-b"})", 1},
           // Any node type and any kind of content member is walked; attrs never.
           {R"({"type":"unknown","content":{"type":"text","text":"x y"}})", 2},
           {R"({"type":"paragraph","attrs":{"content":[{"type":"text","text":"x"}]}})", 0},
           {R"({"type":"text","text":"own","content":[{"type":"text","text":"inner"}]})", 2},
           {R"("loose text")", 0},
       })) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(count_document_words(json::parse(c.doc)), c.words);
  }
}

TEST(DocumentText, SavingRuleAsksForJsonWithRootTypeDoc) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The text must be one complete JSON value, though white space around it is allowed. The type
  // has to be the string "doc" in that exact case, and the order of the keys doesn't matter.
  // Cut-off or empty text gives false, not an exception.
  for (const auto& c : std::to_array<Case>({
           {R"({"type":"doc"})", true},
           {R"( {"content":[{"x":1}],"type":"doc"} )", true},
           {R"({"type":"Doc","content":[]})", false},
           {R"({"type":["doc"]})", false},
           {R"(["doc"])", false},
           {R"("doc")", false},
           {R"({"type":"doc"} x)", false},
           {R"({"type":"doc")", false},
           {"", false},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_document_text(c.text), c.ok);
  }
}

TEST(DocumentNodes, TextIsTrimmedOfWhiteSpaceAtBothEndsOnly) {
  // The two spaces between the letters are content and stay; only the ends are cut.
  EXPECT_EQ(text_node("  a  b \n"), json::parse(R"({"type":"text","text":"a  b"})"));
  EXPECT_EQ(text_node("\t\xE3\x80\x80x\ny\xE2\x80\x83"),
            json::parse(R"({"type":"text","text":"x\ny"})"));
  // Blank text yields no node at all, and neither does a paragraph around it, so callers must
  // check the result before using it.
  for (const char* blank : {"", " \r\n\t", "\xC2\xA0\xE3\x80\x80"}) {
    SCOPED_TRACE(blank);
    EXPECT_FALSE(text_node(blank));
    EXPECT_FALSE(paragraph_node(blank));
  }
  EXPECT_EQ(paragraph_node(" p "),
            json::parse(R"({"type":"paragraph","content":[{"type":"text","text":"p"}]})"));
}

// Mixes usable and blank values in nearly every position: a blank heading, lists with some or only
// blank items, a blank quote, a blank question with an answer, a section id with a leading space
// and a negative quote time. The figure ids "f1" and "F1" differ only in case, and "f9" is in no
// frame list here.
Article golden_article() {
  Article a;
  a.title = "  My  first   title \n";
  a.summary = " word ";
  a.intro = "Intro **bold** [x]\n\nmore";
  a.conclusion = "The end.";
  a.prompt_version = "2024-x";
  a.sections = {
      {.id = "s1", .heading = " \t", .blocks = {Paragraph{"One caf\xC3\xA9."}, Paragraph{"Two."}}},
      {.id = " s2",
       .heading = "Second heading",
       .blocks = {Heading{4, "Deep"}, List{{"", "  ", "word"}}, List{{"", " "}},
                  Quote{"Said this", -1500}, Quote{"  ", 3000}, Figure{"f1", " cap ", ""},
                  Figure{"F1", "", "Alt"}, Figure{"f9", "", ""}}},
  };
  a.faq = {{" ", "Yes"}, {"Why?", "Because."}};
  return a;
}

TEST(ArticleDocument, MatchesTheGoldenCompactText) {
  // Two frames share the id "f1" with different paths, so the expected text also fixes what a
  // duplicate id leads to.
  std::vector<media::FrameRecord> frames = {frame("f0", "frames/z.jpg", 5),
                                            frame("f1", "frames/a.jpg", 1000),
                                            frame("f1", "frames/b.jpg", 2000)};
  std::string text = document_text(build_article_document(golden_article(), frames));
  // Compared byte for byte, so a change in key order or spacing fails as well as a change in
  // content. The folder macro must expand to a string literal, since it is joined to the file name
  // at compile time.
  EXPECT_EQ(text, testing::read_file(QUILLORY_WRITING_GOLDEN "/article_document.json"));
  // The builder's output has to satisfy the rule that documents are checked by when saved.
  EXPECT_TRUE(is_document_text(text));
}

TEST(ArticleDocument, BlankArticleGivesAnEmptyRoot) {
  Article blank;
  blank.title = " ";
  blank.summary = "\n";
  blank.intro = "\t";
  // White space alone counts as nothing, so no title, summary or intro node appears. The root
  // still carries an empty "content" array, and keys are written in alphabetical order.
  EXPECT_EQ(document_text(build_article_document(blank, {})), R"({"content":[],"type":"doc"})");
}

TEST(ArticleDocument, AnyFaqItemBringsTheFaqHeading) {
  Article a;
  // Both texts are blank, so the item adds no node of its own, yet its presence is enough to bring
  // the heading.
  a.faq = {{"", ""}};
  EXPECT_EQ(document_text(build_article_document(a, {})),
            R"({"content":[{"attrs":{"id":"faq","level":2},"content":[{"text":)"
            R"("Frequently asked questions","type":"text"}],"type":"heading"}],"type":"doc"})");
}

TEST(ArticleDocument, TheFaqHeadingIsInTheArticlesLanguage) {
  Article a;
  a.faq = {{"", ""}};
  // Only the visible text follows the language: the heading keeps the id "faq" and level 2 that it
  // has in the English case above.
  a.language = "ja";
  EXPECT_EQ(document_text(build_article_document(a, {})),
            R"({"content":[{"attrs":{"id":"faq","level":2},"content":[{"text":)"
            R"("よくある質問","type":"text"}],"type":"heading"}],"type":"doc"})");
}

}  // namespace
}  // namespace quillory::writing
