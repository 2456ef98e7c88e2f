/*
 * Checks the last passes over a finished article: folding thin sections, polishing texts and
 * figures, and making the slug. The merge tests call merge_thin_sections on bare sections and
 * follow blocks, end times, warnings and removal records into the section that takes them. The
 * polish tests build an article, change it in place with polish_article_text and read back
 * figures, captions, alt texts, names and headings. Paragraphs made of one repeated word give
 * exact word counts without setting off the text passes, so a test sees just the rule it is about.
 */
#include "text/article_polish.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/print_blocks.hpp"

namespace quillory::text {
namespace article_polish_test {

using media::FrameRecord;
using writing::Article;
using writing::ArticleSection;
using Blocks = std::vector<Block>;

// A paragraph of `n` copies of `word`: one sentence no text pass changes,
// and no repeat of a paragraph made of another word.
Paragraph words(std::size_t n, std::string_view word) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ' ';
    text += word;
  }
  return Paragraph{text};
}

ArticleSection section(std::string id, Blocks blocks, int64_t end_ms = 0,
                       std::vector<std::string> warnings = {}) {
  // Built before id is moved from in the return below. The removal records are compared with this
  // same "Heading s2" form.
  std::string heading = "Heading " + id;
  return ArticleSection{.id = std::move(id),
                        .heading = std::move(heading),
                        .end_ms = end_ms,
                        .blocks = std::move(blocks),
                        .warnings = std::move(warnings)};
}

FrameRecord frame(std::string id, std::optional<std::string> caption = std::nullopt,
                  std::optional<std::string> visible = std::nullopt) {
  FrameRecord f;
  f.id = std::move(id);
  f.caption = std::move(caption);
  f.visible_text = std::move(visible);
  return f;
}

// Figures of distinct frames whose captions share no word.
Figure figure(std::size_t i) {
  static constexpr std::array<std::string_view, 15> kCaptions = {
      "Kanban.",   "Billing.", "Invoices.", "Roles.",    "Audit.",
      "Settings.", "Pricing.", "Reports.",  "Calendar.", "Inbox.",
      "Exports.",  "Members.", "Profile.",  "Webhooks.", "Tokens."};
  // at() throws for an index of 15 or more, so a test that needs more figures must add captions
  // first.
  const std::string caption(kCaptions.at(i));
  return Figure{"f" + std::to_string(i), caption, caption};
}

std::vector<std::string> frame_ids(const ArticleSection& s) {
  std::vector<std::string> ids;
  for (const Block& b : s.blocks) {
    if (const auto* f = std::get_if<Figure>(&b)) ids.push_back(f->frame_id);
  }
  return ids;
}

TEST(MergeThinSections, FoldsThinSectionsIntoTheLastOneKept) {
  // A section of fewer than 50 words is thin. s1 has 30 but nothing before it to fold into, so it
  // stays. s3 (20) and s4 (10) both go into s2, the last one kept, rather than s4 into s3. s5 (90)
  // stands alone.
  std::vector<ArticleSection> sections{
      section("s1", {words(30, "alpha")}, 10, {"w1"}),
      section("s2", {words(80, "bravo")}, 20, {"w2"}),
      section("s3", {words(20, "charlie")}, 30, {"w3"}),
      section("s4", {words(10, "delta")}, 40, {"w4a", "w4b"}),
      section("s5", {words(90, "echo")}, 50),
  };
  merge_thin_sections(sections, Language::english(), ThinSections::fold);

  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].id, "s1");
  EXPECT_EQ(sections[1].id, "s2");
  EXPECT_EQ(sections[2].id, "s5");
  EXPECT_EQ(sections[1].blocks,
            (Blocks{words(80, "bravo"), words(20, "charlie"), words(10, "delta")}));
  // 80 + 20 + 10 words, with the end time of s4, the last section folded in, and the warnings of
  // the three in order.
  EXPECT_EQ(section_word_count(sections[1].blocks), 110u);
  EXPECT_EQ(sections[1].end_ms, 40);
  EXPECT_EQ(sections[1].warnings, (std::vector<std::string>{"w2", "w3", "w4a", "w4b"}));
}

// A fold takes the heading away: the record says so, in the section that
// took the blocks.
TEST(MergeThinSections, AFoldIsRecordedAndSectionsOfTheirOwnKeepTheirHeadings) {
  // With 20 and 30 words, s2 and s3 are both thin, so s1 takes both and carries one record for
  // each, in reading order.
  const std::vector<ArticleSection> written{
      section("s1", {words(80, "alpha")}),
      section("s2", {words(20, "bravo")}),
      section("s3", {words(30, "charlie")}),
  };
  std::vector<ArticleSection> folded = written;
  merge_thin_sections(folded, Language::english(), ThinSections::fold);
  ASSERT_EQ(folded.size(), 1u);
  // The part is the id of the section that went, not of the one holding the record, and the text
  // is the heading that was lost.
  const auto removal = [](std::string part) {
    return writing::Removal{
        .pass = "merge_thin_sections",
        .part = part,
        .text = "Heading " + part,
        .reason =
            "a section of fewer than 50 words was folded into the one before it, without its "
            "heading"};
  };
  EXPECT_EQ(folded[0].removals, (std::vector<writing::Removal>{removal("s2"), removal("s3")}));

  std::vector<ArticleSection> kept = written;
  // The same thin sections under keep: whole-value equality also shows that no removal was
  // recorded.
  merge_thin_sections(kept, Language::english(), ThinSections::keep);
  EXPECT_EQ(kept, written);
}

TEST(MergeThinSections, FiftyWordsStandAloneAndEverySectionIsTidied) {
  // s2 has exactly 50 words and stays. s3 has 41 in its paragraph and 3 + 3 + 2 in its list, 49
  // together, so it folds into s2 and makes 99; list items therefore count towards the limit. s1
  // is neither folded nor added to, yet it still loses its leading heading.
  std::vector<ArticleSection> sections{
      section("s1", {Heading{3, "Lead"}, words(30, "alpha")}),
      section("s2", {words(50, "bravo")}),
      section("s3", {words(41, "charlie"), List{{"eight more words", "in three items", "or so"}}}),
  };
  merge_thin_sections(sections, Language::english(), ThinSections::fold);

  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].blocks, (Blocks{words(30, "alpha")}));  // leading heading gone
  EXPECT_EQ(section_word_count(sections[1].blocks), 99u);
}

// `n` copies of `piece` with nothing between them: one white-space word.
Paragraph unspaced(std::size_t n, std::string_view piece) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += piece;
  return Paragraph{text};
}

TEST(MergeThinSections, ScriptsWithoutSpacesCountTheirWords) {
  // By white space s2 to s5 would each be one word and would fold. Counted by script, s2 and s3
  // have exactly 50 and s4 has 13 x 4 = 52, so they stand.
  std::vector<ArticleSection> sections{
      section("s1", {words(60, "alpha")}),
      section("s2", {unspaced(50, "写真、")}),          // Japanese: 50 words
      section("s3", {unspaced(50, "导出、")}),          // Chinese: 50 words
      section("s4", {unspaced(13, "โปรแกรมนี้เร็วมาก")}),  // Thai: 4 words each
      section("s5", {unspaced(49, "設定、")}),          // 49 words: folded
  };
  merge_thin_sections(sections, Language::english(), ThinSections::fold);

  std::vector<std::string> ids;
  for (const ArticleSection& s : sections) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
  EXPECT_EQ(section_word_count(sections[1].blocks), 50u);
  // The 49 words of s5 went into s4, the section just before it, not into s1.
  EXPECT_EQ(section_word_count(sections[3].blocks), 52u + 49u);
}

TEST(PolishArticleText, FigureLimitFollowsTheSectionLength) {
  Article article;
  // The id is part of the repeated word, so no section's paragraph repeats another's and figures
  // are the one thing that can go. The five figures run from first to first + 4.
  const auto with_five_figures = [](std::string id, std::size_t n_words, std::size_t first) {
    Blocks blocks{words(n_words, "alpha" + id)};
    for (std::size_t i = first; i < first + 5; ++i) blocks.emplace_back(figure(i));
    return section(std::move(id), std::move(blocks));
  };
  // 120 words keep two figures, 49 words keep one and 500 words keep four of the five; the
  // earliest ones stay. Section b is under 50 words and still has its own place afterwards: this
  // call does not fold thin sections.
  article.sections = {with_five_figures("a", 120, 0), with_five_figures("b", 49, 5),
                      with_five_figures("c", 500, 10)};
  polish_article_text(article, {}, "Acme", Faces::shown);

  EXPECT_EQ(frame_ids(article.sections[0]), (std::vector<std::string>{"f0", "f1"}));
  EXPECT_EQ(frame_ids(article.sections[1]), (std::vector<std::string>{"f5"}));
  EXPECT_EQ(frame_ids(article.sections[2]), (std::vector<std::string>{"f10", "f11", "f12", "f13"}));
}

TEST(PolishArticleText, FramesShownOnceAndAltTextsNotRepeated) {
  Article article;
  // Frame f1 stands in s2 and s4: the first place keeps it and s4 ends without a figure. f8 and f9
  // are different frames whose texts differ in one word, basic or pro, and just the earlier one
  // stays.
  article.sections = {
      section("s1", {words(60, "alpha"), figure(0)}),
      section("s2", {words(60, "bravo"), figure(1)}),
      section("s3",
              {words(150, "charlie"), figure(2),
               Figure{"f8", "Pricing table of the basic plan.", "Pricing table of the basic plan."},
               Figure{"f9", "Pricing table of the pro plan.", "Pricing table of the pro plan."}}),
      section("s4", {words(60, "delta"), figure(1)}),
  };
  polish_article_text(article, {}, "Acme", Faces::shown);

  EXPECT_EQ(frame_ids(article.sections[1]), std::vector<std::string>{"f1"});
  EXPECT_EQ(frame_ids(article.sections[2]), (std::vector<std::string>{"f2", "f8"}));
  EXPECT_EQ(frame_ids(article.sections[3]), std::vector<std::string>{});
}

TEST(PolishArticleText, CaptionsAreCleanedAndPersonPartsCutWhenFacesAreHidden) {
  const std::vector<FrameRecord> frames{frame("f1", "the frame shows the pricing table")};
  const Figure shown{"f1", "Pricing table, with a woman at her webcam", "Old alt text"};
  // Builds a new article for each call, because the polish changes it in place and the second
  // setting must start from the untouched caption. Index 1 is the figure after the paragraph.
  const auto polished_figure = [&](Faces faces) {
    Article article;
    article.sections = {section("s1", {words(60, "alpha"), shown})};
    polish_article_text(article, frames, "Acme", faces);
    return std::get<Figure>(article.sections[0].blocks.at(1));
  };
  // The alt text comes from the frame's caption: "the frame shows" is cut, the rest gets a capital
  // and a full stop, and the old alt text is gone. With faces shown the figure's own caption just
  // gains a full stop.
  EXPECT_EQ(polished_figure(Faces::shown),
            (Figure{"f1", "Pricing table, with a woman at her webcam.", "The pricing table."}));
  EXPECT_EQ(polished_figure(Faces::hidden), (Figure{"f1", "Pricing table.", "The pricing table."}));
}

// The frames are described in English: an article in another language keeps
// the alt text its writer gave in that language.
TEST(PolishArticleText, OnlyAnEnglishArticleTakesTheFramesCaptionAsAlt) {
  const std::vector<FrameRecord> frames{frame("f1", "The pricing table of the pro plan.")};
  const auto polished_alt = [&](std::string language) {
    Article article;
    article.language = std::move(language);
    article.sections = {
        section("s1", {words(60, "alpha"), Figure{"f1", "料金表です。", "プロプランの料金表"}})};
    polish_article_text(article, frames, "Acme", Faces::shown);
    return std::get<Figure>(article.sections[0].blocks.at(1)).alt;
  };
  // An article without a language is treated like an English one here.
  EXPECT_EQ(polished_alt("en"), "The pricing table of the pro plan.");
  EXPECT_EQ(polished_alt(""), "The pricing table of the pro plan.");
  // The writer's alt text stays and gains the Japanese full stop, not the Latin one.
  EXPECT_EQ(polished_alt("ja"), "プロプランの料金表。");
}

// Only a paragraph that says nothing beyond the figure beside it goes: a
// slide says what the speaker says, so sharing words with a caption, or
// echoing a frame shown elsewhere, is no reason.
TEST(PolishArticleText, AParagraphGoesOnlyWhenItSaysNoMoreThanTheFigureBesideIt) {
  const std::string slide = "Exercise: mix 200 g of flour with 120 ml of water.";
  const std::vector<FrameRecord> frames{frame("f7", slide), frame("f8", slide)};
  const Figure shown{"f8", "The exercise slide.", "The exercise slide."};
  const Paragraph exercise{
      "Exercise: mix 200 g of flour with 120 ml of water. How much water for "
      "500 g?"};
  const Paragraph echo{"Mix the flour with water."};
  const Paragraph other{"Roles decide what each member may change in a workspace."};
  Article article;
  // In s2 both paragraphs touch the figure. The exercise asks a question the slide does not hold,
  // so it stays; the echo uses nothing but words of the slide, so it goes. In s1 the same echo
  // stays, since no figure stands beside it, although the record of f7 has the same slide text.
  article.sections = {
      section("s1", {words(60, "alpha"), exercise, echo}),  // f7 is never shown
      section("s2", {words(60, "beta"), exercise, shown, echo, other}),
  };
  polish_article_text(article, frames, "Acme", Faces::shown);
  EXPECT_EQ(article.sections[0].blocks, (Blocks{words(60, "alpha"), exercise, echo}));
  ASSERT_EQ(article.sections[1].blocks.size(), 4u);
  EXPECT_EQ(article.sections[1].blocks[1], Block{exercise});
  EXPECT_EQ(std::get<Figure>(article.sections[1].blocks[2]).frame_id, "f8");
  EXPECT_EQ(article.sections[1].blocks[3], Block{other});
}

// Every field that the name passes rewrite.
std::vector<std::string> name_fields(const Article& a) {
  // Slug and keywords are left out, because the name passes must not touch them; the test on the
  // screen spelling checks those two by themselves.
  std::vector<std::string> out = {a.title,      a.summary,        a.intro,
                                  a.conclusion, a.seo.meta_title, a.seo.meta_description};
  for (const writing::FaqItem& item : a.faq) {
    out.push_back(item.question);
    out.push_back(item.answer);
  }
  for (const ArticleSection& s : a.sections) {
    out.push_back(s.heading);
    for (const Block& b : s.blocks) {
      if (const auto* f = std::get_if<Figure>(&b)) {
        out.push_back(f->caption);
        out.push_back(f->alt);
      } else if (const auto* l = std::get_if<List>(&b)) {
        out.insert(out.end(), l->items.begin(), l->items.end());
      } else {
        // Takes the text of whichever block kind has such a member, so paragraphs, headings and
        // quotes need no branch of their own. Figures and lists keep their words in other members
        // and are handled above.
        std::visit(
            [&](const auto& x) {
              if constexpr (requires { x.text; }) out.push_back(x.text);
            },
            b);
      }
    }
  }
  return out;
}

Article article_naming(std::string_view name) {
  const std::string n(name);
  Article a;
  // Puts the name into each field that name_fields collects, so a field the polish skips shows up
  // as a failure. The slug is fixed text and the keywords hold the name as given.
  a.title = n + " setup guide";
  a.summary = "How " + n + " works.";
  a.intro = "AcmeStudio is the tool, and " + n + " runs everywhere.";
  a.conclusion = "Try " + n + " today.";
  a.seo = {.meta_title = n + " setup",
           .meta_description = "Set up " + n + " fast.",
           .slug = "acme-studio-setup",
           .keywords = {n}};
  a.faq = {{"Is " + n + " free?", n + " has a free plan."}};
  a.sections = {section(
      "s1", {Paragraph{"Open " + n +
                       " and sign in, then invite the team to the shared boards, "
                       "give every member a role and check the billing page once a month."},
             Figure{"f1", n + " board.", n + " board."}, List{{n + " roles", n + " plans"}},
             Heading{3, n + " teams"},
             Paragraph{"Teams in " + n +
                       " share boards, files and comments with every member "
                       "they invite, and owners decide who may change the shared settings."},
             Quote{"We moved every team to " + n + " in a week.", 1000}})};
  // section() made the heading from the id, which would leave this field without the name.
  a.sections[0].heading = n + " basics";
  return a;
}

TEST(PolishArticleText, NamesTakeTheScreenSpellingInEveryField) {
  Article article = article_naming("Acme Studio");
  // The title says "Acme Studio", but the frame's visible text shows "AcmeStudio", and the screen
  // wins over the title.
  polish_article_text(article, std::vector{frame("f1", std::nullopt, "File | AcmeStudio | Help")},
                      "Acme Studio", Faces::shown);
  for (const std::string& field : name_fields(article)) {
    SCOPED_TRACE(field);
    EXPECT_NE(field.find("AcmeStudio"), std::string::npos);
    EXPECT_EQ(field.find("Acme Studio"), std::string::npos);
  }
  EXPECT_EQ(article.seo.slug, "acme-studio-setup");
  EXPECT_EQ(article.seo.keywords, std::vector<std::string>{"Acme Studio"});
}

TEST(PolishArticleText, ProFormsNeedATwoWordTitle) {
  // No frame is given, so the spelling can come just from the title: its two words "Acme Studio"
  // replace "AcmePro Studio" wherever it stands.
  Article article = article_naming("AcmePro Studio");
  polish_article_text(article, {}, "Acme Studio", Faces::shown);
  for (const std::string& field : name_fields(article)) {
    SCOPED_TRACE(field);
    EXPECT_EQ(field.find("AcmePro"), std::string::npos);
  }
  EXPECT_EQ(article.seo.meta_description, "Set up Acme Studio fast.");

  // Nothing to rewrite: the article stays as it was.
  const Article plain = article_naming("Acme Studio");
  Article same = plain;
  // The title is the single word "Acme" and there are no frames. The intro holds "AcmeStudio"
  // beside "Acme Studio", and even that difference is left alone.
  polish_article_text(same, {}, "Acme", Faces::shown);
  EXPECT_EQ(same, plain);
}

// The name the polish takes is the head of the video title, which may be
// a phrase ("Acme 4.0 is here"): the writer's "Acme Pro" stays everywhere.
TEST(PolishArticleText, AProductNameIsNeverReplacedByTheTitlesHead) {
  for (std::string_view title : {"Acme 4.0 is here", "Acme review (1)"}) {
    SCOPED_TRACE(title);
    const Article written = article_naming("Acme Pro");
    Article article = written;
    polish_article_text(article, {}, title, Faces::shown);
    for (const std::string& field : name_fields(article)) {
      SCOPED_TRACE(field);
      EXPECT_NE(field.find("Acme Pro"), std::string::npos);
      // Looks for the whole title, since "Acme" alone is part of "Acme Pro" and would be found in
      // a correct field too.
      EXPECT_EQ(field.find(title), std::string::npos);
    }
  }
}

TEST(PolishArticleText, AcronymCasingOnlyInEnglishAndNeverOnTheProgramsHeadings) {
  // "ai" is an ordinary word in Vietnamese (who) and in Italian (to the), so writing it as AI
  // would spoil these texts. The Italian heading shows that the article's language decides, not
  // the language of the single heading.
  Article vietnamese;
  vietnamese.language = "vi";
  vietnamese.title = "Mẹo chọn ai làm cùng";
  vietnamese.sections = {section("s1", {Heading{3, "Dành cho ai?"}, words(60, "tốt")}),
                         section("s2", {words(60, "tốt")})};
  vietnamese.sections[0].heading = "Dành cho ai?";
  vietnamese.sections[1].heading = "Consigli ai principianti";
  const Article written = vietnamese;
  polish_article_text(vietnamese, {}, "Acme", Faces::shown);
  EXPECT_EQ(vietnamese.title, written.title);
  EXPECT_EQ(vietnamese.sections[0].heading, "Dành cho ai?");
  // Index 0 also shows that the polish leaves a leading heading in its place, which
  // merge_thin_sections would remove; std::get throws if another block stands there.
  EXPECT_EQ(std::get<Heading>(vietnamese.sections[0].blocks[0]).text, "Dành cho ai?");
  EXPECT_EQ(vietnamese.sections[1].heading, "Consigli ai principianti");

  Article english;
  english.language = "en";
  english.title = "why ai needs a good ui";
  english.sections = {section("s1", {words(60, "fine")})};
  english.sections[0].heading = "Who is it for?";
  polish_article_text(english, {}, "Acme", Faces::shown);
  // Three changes at once: the first letter becomes a capital and both acronyms get theirs.
  EXPECT_EQ(english.title, "Why AI needs a good UI");
  EXPECT_EQ(english.sections[0].heading, "Who is it for?");
}

TEST(ArticleSlug, TransliteratedLowerCaseAsciiPiecesUpToEight) {
  struct Case {
    std::string_view text, slug;
  };
  // Punctuation and spaces split the pieces, and the ninth and later ones are dropped. Letters
  // without a plain ASCII form are spelled out, so ß gives ss and Ł gives l. Each Chinese
  // character becomes a piece of its own in its Chinese reading, even in a Japanese name. Text
  // without letters or digits gives an empty slug, which a caller has to expect.
  for (const auto& c : std::to_array<Case>({
           {"Top 10 Tips: Café Setup, Part 2", "top-10-tips-cafe-setup-part-2"},
           {"Ünïcode Only", "unicode-only"},
           {"one two three four five six seven eight nine ten eleven twelve",
            "one-two-three-four-five-six-seven-eight"},
           {"Łódź w trzy dni", "lodz-w-trzy-dni"},
           {"Hướng dẫn du lịch Đà Lạt", "huong-dan-du-lich-da-lat"},
           {"Straße über Köln", "strasse-uber-koln"},
           {"Как настроить рабочее место", "kak-nastroit-rabocee-mesto"},
           {"東京 guide", "dong-jing-guide"},
           {"🙂🙂 ★", ""},
           {"  --Hello__World--  ", "hello-world"},
           {"", ""},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(article_slug(c.text), c.slug);
  }
}

}  // namespace article_polish_test
}  // namespace quillory::text
