/*
 * Covers the article's way between JSON bytes and structs, and the steps that change or measure an
 * article in memory. The reader is checked for what it accepts, for its defaults and for its exact
 * error texts; the writer is checked byte for byte, and a read of its output must give the same
 * article back. Saving, gathering removals, placing a section's quote and counting words are
 * tested on small hand-built values. The tests share only constants and builder functions, and the
 * one that touches the disk works in a temporary folder.
 */
#include "writing/article.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"
#include "writing/replies.hpp"

namespace quillory::writing {
namespace {

using quillory::testing::TempDir;

// The smallest file the reader takes: only the required keys, plus keys no
// record knows, which must not survive a write.
constexpr std::string_view kMinimalFile =
    "{\"sections\":[{\"id\":\"s1\",\"heading\":\"H\",\"start_ms\":0,\"end_ms\":1500,\"note\":1,"
    "\"blocks\":[{\"text\":\"p\",\"kind\":\"paragraph\",\"id\":7},{\"kind\":\"figure\","
    "\"frameId\":\"f00000500\",\"caption\":\"c\",\"alt\":\"a\"}]}],\"title\":\"Caf\xC3\xA9\\t/"
    "guide\",\"language\":\"en\",\"summary\":\"s\",\"prompt_version\":\"2025-09-z\","
    "\"generation\":null,\"Title\":\"x\"}";

// What the writer makes of the minimal file: keys in a fixed order whatever the input order,
// two-space indentation, and absent optional parts written out with empty values. "é" and "/" stay
// unescaped while the tab is written as \t. The unknown "note", "Title" and the paragraph's "id"
// are gone.
constexpr std::string_view kMinimalWritten = R"({
  "title": "Café\t/guide",
  "language": "en",
  "summary": "s",
  "intro": "",
  "conclusion": "",
  "prompt_version": "2025-09-z",
  "sections": [
    {
      "id": "s1",
      "heading": "H",
      "start_ms": 0,
      "end_ms": 1500,
      "blocks": [
        {
          "kind": "paragraph",
          "text": "p"
        },
        {
          "kind": "figure",
          "frameId": "f00000500",
          "caption": "c",
          "alt": "a"
        }
      ],
      "warnings": [],
      "removals": []
    }
  ],
  "faq": [],
  "seo": {
    "meta_title": "",
    "meta_description": "",
    "slug": "",
    "keywords": []
  },
  "generation": null
})";

// Awkward values for the round trip: a quote, a backslash, a control character and a four-byte
// character in the title, negative times, an end time beyond 32 bits, the largest unsigned 64-bit
// count, an empty list and an empty FAQ item. The second section leaves its times at their
// defaults.
Article rich_article() {
  return Article{
      .title = "Q\"uote\\ \x01 \xF0\x9F\x98\x80",
      .language = "de",
      .summary = "s",
      .intro = "i",
      .conclusion = "c",
      .prompt_version = std::string(kPromptVersion),
      .sections = {{.id = "s1",
                    .heading = "h1",
                    .start_ms = -5,
                    .end_ms = 9'000'000'000,
                    .blocks = {Paragraph{"p"}, Figure{"f1", "cap", "alt"}, List{{"a", "b"}},
                               Heading{4, "sub"}, Quote{"q", -1}},
                    .warnings = {"w"}},
                   {.id = "x-takeaways", .heading = "h2", .blocks = {List{{}}}}},
      .faq = {{"q?", "a."}, {"", ""}},
      .seo = {"mt", "md", "a-slug", {"k1", "k2"}},
      .generation = Generation{.outline_source = "model",
                               .fallback_sections = {"s2"},
                               .reviewed_sections = {"s1"},
                               .review_kept_original = {},
                               .audited_sections = {"s1"},
                               .verdicts_found = 3,
                               .verdicts_appended = UINT64_MAX,
                               .seo_issues = {"the slug is long"},
                               .language_corrections = 1,
                               .removals = {{"drop_caption_echoes", "s1", "Said twice.",
                                             "it says only what the figure beside it shows"}}},
  };
}

TEST(ArticleFile, MinimalFileReadsWithDefaultsAndWritesEveryKey) {
  auto article = parse_article(kMinimalFile);
  // The assertion ends the test on failure, so the lines below never dereference an error result.
  ASSERT_TRUE(article) << article.error().text();
  EXPECT_EQ(article->title, "Caf\xC3\xA9\t/guide");
  EXPECT_EQ(article->seo, Seo{});
  // A null generation reads as an absent one, and the expected text shows it written as null again
  // rather than left out.
  EXPECT_FALSE(article->generation);
  EXPECT_TRUE(article->sections[0].warnings.empty());
  EXPECT_EQ(article_to_json(*article), kMinimalWritten);
}

TEST(ArticleFile, WrittenBytesReadBackEqual) {
  Article article = rich_article();
  std::string bytes = article_to_json(article);
  auto again = parse_article(bytes);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, article);
  // Equal structs aren't enough: writing the article that was read back must also give identical
  // bytes, so repeated load and save doesn't alter a file.
  EXPECT_EQ(article_to_json(*again), bytes);
  EXPECT_NE(bytes.find("\"Q\\\"uote\\\\ \\u0001 \xF0\x9F\x98\x80\""), std::string::npos);
  EXPECT_NE(bytes.back(), '\n');
}

// The finished article keeps every removal in one place, in the order
// made, each with the part it stood in.
TEST(ArticleFile, GatherRemovalsMovesTheSectionsRecordsIntoTheGeneration) {
  const Removal framing{"check_framing", "intro", "Said.", "unbacked"};
  const Removal moved{"merge_thin_sections", "s3", "Three", "folded"};
  // Names no part of its own, so gathering has to fill in the id of the section that holds it.
  const Removal own{"ground_check", "", "Gone.", "unsupported"};
  Article article;
  // The first record already names "s3", which must survive although it is stored in "s1"; only
  // the empty one is given "s1".
  article.sections.push_back({.id = "s1", .removals = {moved, own}});
  article.sections.push_back({.id = "s2"});
  gather_removals(article);
  // The article began without a generation, so gathering has to create one to hold the records.
  ASSERT_TRUE(article.generation);
  EXPECT_EQ(article.generation->removals,
            (std::vector<Removal>{moved, {"ground_check", "s1", "Gone.", "unsupported"}}));
  // Records are moved, not copied; left behind, they would be added again by the next call.
  EXPECT_TRUE(article.sections[0].removals.empty());
  // The second call finds a generation that already holds a record. New ones go after it, so
  // "framing" stays first.
  article.generation->removals = {framing};
  article.sections[1].removals = {own};
  gather_removals(article);
  EXPECT_EQ(article.generation->removals,
            (std::vector<Removal>{framing, {"ground_check", "s2", "Gone.", "unsupported"}}));
}

TEST(ArticleFile, GenerationWithOnlyRequiredKeys) {
  auto article = parse_article(
      R"({"title":"t","language":"en","summary":"s","prompt_version":"v","sections":[],
          "generation":{"outline_source":"fast","fallback_sections":[],"reviewed_sections":[],
          "review_kept_original":[]},"seo":{"slug":"x","meta_title":"","meta_description":"",
          "keywords":[],"focus_keyword":"k"}})");
  ASSERT_TRUE(article) << article.error().text();
  // The keys missing from this file, such as the audit list and the verdict counts, must equal a
  // default-built Generation.
  EXPECT_EQ(article->generation, Generation{.outline_source = "fast"});
  EXPECT_EQ(article->seo, Seo{.slug = "x"});
  // An unknown key inside a nested object is no error, but it is lost at the next write.
  EXPECT_EQ(article_to_json(*article).find("focus_keyword"), std::string::npos);
}

// A file with the four required keys around the given sections and tail.
std::string file_with(std::string_view sections, std::string_view tail = "") {
  // The tail goes in right after the sections value, so it must bring its own leading comma. With
  // "[]" and no tail the text is 78 bytes long, which the columns expected below build on.
  return std::string(R"({"title":"t","language":"en","summary":"s","prompt_version":"v",)") +
         R"("sections":)" + std::string(sections) + std::string(tail) + "}";
}

std::string read_error(std::string_view bytes) {
  auto r = parse_article(bytes);
  // Turns success into the word "ok", so one table can hold both accepted and refused inputs.
  return r ? std::string("ok") : r.error().text();
}

TEST(ArticleFile, ReaderFailures) {
  // Left open after "blocks": a row adds the value and closes the object itself, or goes through
  // one_block.
  std::string section = R"({"id":"s1","heading":"h","start_ms":0,"end_ms":1,"blocks":)";
  auto one_block = [&](std::string_view block) {
    return file_with("[" + section + "[" + std::string(block) + "]}]");
  };
  // An unknown key holding `depth` nested lists, inside the article object.
  auto nested = [](int depth) {
    // substr(1) drops the opening brace of the second text, so its keys join the object that "x"
    // has already opened.
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "," +
           file_with("[]").substr(1);
  };
  struct Case {
    // Owns its text because the rows are joined from temporaries; the error column can be a view
    // since it holds literals.
    std::string text;
    std::string_view error;
  };
  // Columns count bytes. A missing field is reported at the closing brace of its object, a
  // duplicate at the end of the repeated key, and a wrong null at its last letter. Heading level 7
  // passes because reading checks only that the number fits 8 bits, so 256 fails. With 127 lists
  // the article object makes 128 levels, which is the limit; one list more fails at its own
  // bracket, column 5 + 128 = 133.
  for (const auto& c : std::to_array<Case>({
           {file_with("[]"), "ok"},
           {file_with("[]") + "\n\n \t\r\n", "ok"},
           {file_with("[]") + "x", "trailing characters at line 1 column 79"},
           {"", "EOF while parsing a value at line 1 column 0"},
           {"\xEF\xBB\xBF" + file_with("[]"), "expected value at line 1 column 1"},
           {R"({"language":"en","summary":"s","prompt_version":"v","sections":[],"Title":"t"})",
            "missing field `title` at line 1 column 78"},
           {file_with("[]", R"(,"title":"t")"), "duplicate field `title` at line 1 column 85"},
           {file_with("[]", R"(,"seo":null)"),
            "invalid type: null, expected struct Seo at line 1 column 88"},
           {file_with("[]", R"(,"faq":null)"),
            "invalid type: null, expected a sequence at line 1 column 88"},
           {R"({"title":null})", "invalid type: null, expected a string at line 1 column 13"},
           {file_with("[]", R"(,"generation":{"outline_source":"o","fallback_sections":[],)"
                            R"("reviewed_sections":[],"review_kept_original":[],)"
                            R"("verdicts_found":-1})"),
            "invalid value: integer `-1`, expected u64 at line 1 column 204"},
           {file_with("[]", R"(,"generation":{"outline_source":"o","fallback_sections":[],)"
                            R"("reviewed_sections":[],"review_kept_original":[],)"
                            R"("verdicts_found":1.5})"),
            "invalid type: floating point `1.5`, expected u64 at line 1 column 205"},
           {file_with("[]", R"(,"generation":{"outline_source":"o"})"),
            "missing field `fallback_sections` at line 1 column 113"},
           {file_with("{}"), "invalid type: map, expected a sequence at line 1 column 75"},
           {file_with(R"(["s1"])"),
            "invalid type: string \"s1\", expected struct ArticleSection at line 1 column 80"},
           {file_with(R"([{"id":"s1","heading":"h","start_ms":0,"end_ms":1}])"),
            "missing field `blocks` at line 1 column 125"},
           {file_with("[" + section + R"([],"warnings":null}])"),
            "invalid type: null, expected a sequence at line 1 column 152"},
           {file_with(R"([{"id":"s1","heading":"h","start_ms":0.0,"end_ms":1,"blocks":[]}])"),
            "invalid type: floating point `0.0`, expected i64 at line 1 column 115"},
           {one_block(R"({"kind":"table","text":"a"})"),
            "unknown variant `table`, expected one of `paragraph`, `figure`, `list`, `heading`, "
            "`quote` at line 1 column 150"},
           {one_block(R"({"text":"a"})"), "missing field `kind` at line 1 column 147"},
           {one_block(R"({"kind":"quote","text":"a"})"),
            "missing field `timestampMs` at line 1 column 162"},
           {one_block(R"({"kind":"figure","frame_id":"f","caption":"c","alt":"a"})"),
            "missing field `frameId` at line 1 column 191"},
           {one_block(R"({"kind":"heading","level":7,"text":"a"})"), "ok"},
           {one_block(R"({"kind":"heading","level":256,"text":"a"})"),
            "invalid value: integer `256`, expected u8 at line 1 column 164"},
           {one_block(R"({"kind":"heading","level":-1,"text":"a"})"),
            "invalid value: integer `-1`, expected u8 at line 1 column 163"},
           {one_block(R"({"kind":"heading","level":3.0,"text":"a"})"),
            "invalid type: floating point `3.0`, expected u8 at line 1 column 164"},
           {one_block(R"({"kind":"paragraph","text":"a","kind":"list"})"),
            "duplicate field `kind` at line 1 column 172"},
           {nested(127), "ok"},
           {nested(128), "recursion limit exceeded at line 1 column 133"},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(c.text), c.error);
  }
}

TEST(SectionFile, OneSectionAndOnlyWhiteSpaceAfterIt) {
  const ArticleSection written{"s2",
                               "Exporting",
                               60'000,
                               120'000,
                               {Paragraph{"It exports PDF."}, Quote{"Fast.", 61'000}},
                               {"This section could not be checked against the video reliably."}};
  // Writes the section with the general pretty printer, so its output and the section reader have
  // to agree.
  const std::string bytes = util::json::to_json(written, util::JsonStyle::pretty);
  EXPECT_EQ(parse_article_section(bytes), written);
  EXPECT_EQ(parse_article_section(bytes + " \t\r\n"), written);

  // This object is 61 bytes long, so whatever follows it is reported at column 62.
  const std::string one = R"({"id":"s1","heading":"h","start_ms":0,"end_ms":1,"blocks":[]})";
  struct Case {
    std::string text;
    std::string_view error;
  };
  // After the object only JSON white space may follow, and a no-break space isn't part of that. In
  // the last row a whole article is read as a section: its own keys are skipped as unknown and the
  // missing "id" is reported at the closing brace, column 78.
  for (const auto& c : std::to_array<Case>({
           {one + "x", "trailing characters at line 1 column 62"},
           {one + "\xC2\xA0", "trailing characters at line 1 column 62"},  // no-break space
           {one + one, "trailing characters at line 1 column 62"},
           {"", "EOF while parsing a value at line 1 column 0"},
           {file_with("[]"), "missing field `id` at line 1 column 78"},
       })) {
    SCOPED_TRACE(c.text);
    auto r = parse_article_section(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(ArticleFile, SaveReplacesTheFileWhole) {
  TempDir dir;
  auto path = dir / std::string(kArticleFile);
  // Longer than the new content on purpose: if the file were overwritten in place without being
  // cut, the old tail would show in the comparison.
  testing::write_file(path, "old and longer than the new file will be, by quite a lot of bytes");
  Article article = *parse_article(kMinimalFile);
  ASSERT_TRUE(save_article(path, article));
  EXPECT_EQ(testing::read_file(path), kMinimalWritten);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind

  // Saving doesn't create missing folders. The failure comes back as an internal error whose
  // message starts with the quoted path, not as an exception.
  auto missing = save_article(dir / "no-such-folder" / "article.json", article);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppError::Kind::internal);
  EXPECT_TRUE(missing.error().message().starts_with("cannot write \"")) << missing.error().text();
}

TEST(SectionQuote, PlacedAfterFirstParagraphOrLast) {
  // The outer spaces stay in the placed block: the text is tested for being blank but isn't
  // trimmed.
  Block quote = Quote{"  said so  ", 42};
  struct Case {
    std::string_view name;
    std::vector<Block> blocks;
    std::optional<QuoteOut> quote;
    std::vector<Block> expected;
  };
  // The quote goes behind the first paragraph even when other blocks come before or after it, and
  // to the end when there is none; with no blocks at all it becomes the only one. Blank includes
  // the no-break space and the ideographic space, as the third row shows.
  for (const auto& c : std::to_array<Case>({
           {"after first paragraph",
            {Heading{3, "h"}, Paragraph{"A"}, List{{"i"}}, Paragraph{"B"}},
            QuoteOut{"  said so  ", 42},
            {Heading{3, "h"}, Paragraph{"A"}, quote, List{{"i"}}, Paragraph{"B"}}},
           {"no paragraph: last",
            {Heading{3, "h"}, List{{"i"}}},
            QuoteOut{"  said so  ", 42},
            {Heading{3, "h"}, List{{"i"}}, quote}},
           {"blank quote dropped",
            {Paragraph{"A"}},
            QuoteOut{" \n\t\xC2\xA0\xE3\x80\x80 ", 1},
            {Paragraph{"A"}}},
           {"no quote", {Paragraph{"A"}}, std::nullopt, {Paragraph{"A"}}},
           {"empty blocks", {}, QuoteOut{"  said so  ", 42}, {quote}},
       })) {
    SCOPED_TRACE(c.name);
    auto out = insert_section_quote(SectionOutput{"h", c.blocks, c.quote});
    EXPECT_EQ(out.blocks, c.expected);
    // The pending quote is cleared in every case, also when it was blank, so a second call has
    // nothing left to insert.
    EXPECT_FALSE(out.quote);
    EXPECT_EQ(out.heading, "h");
  }
}

TEST(WordCount, CountsBodyTextsOnly) {
  // Title, summary and search metadata aren't body text, so an article with nothing else counts
  // zero words.
  Article only_title{.title = "A long title", .summary = "and a summary too"};
  only_title.seo.meta_title = "not counted";
  EXPECT_EQ(count_article_words(only_title), 0u);

  Article article{.intro = "one two", .conclusion = "  three\n"};
  article.faq = {{"four five?", "six"}};
  // The no-break space in the first paragraph and the em space in the quote separate words, while
  // the hyphen in "well-known" doesn't. The figure adds the two words of its caption but nothing
  // for its alt text, the empty list item adds nothing, and warnings are left out.
  article.sections = {
      {.id = "s1",
       .heading = "seven",
       .blocks = {Paragraph{"a\xC2\xA0"
                            "b"},
                  Paragraph{"well-known"}, Figure{"f1", "two words", "three alt words"},
                  List{{"x y", "", "z"}}, Heading{3, "h"}, Quote{"q\xE2\x80\x83r", 0}},
       .warnings = {"not counted at all"}}};
  // 2 + 1 + 3 + 1 (heading) + 2 + 1 + 2 + 3 + 1 + 2
  EXPECT_EQ(count_article_words(article), 18u);
}

}  // namespace
}  // namespace quillory::writing
