/*
 * Checks how an article leaves the program: as Markdown in four folder layouts, as HTML, and as a
 * folder of pictures, along with the local dates and layout names these use. The fixture writes a
 * small job folder with two picture files and a document that also names a missing one; the tests
 * save into a second folder and read the files back. Markdown, HTML and saved pictures share one
 * numbering: a picture takes its number at its first readable use, so a repeat shares the number
 * and a missing file takes none. Tests that change the article change their own copy, since the
 * fixture is built anew for each test.
 */
#include "export/article_files.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/document_nodes.hpp"
#include "support/temp_dir.hpp"
#include "support/zone_for_test.hpp"

namespace quillory::exports {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quillory::testing::read_file;
using quillory::testing::write_file;

// At this moment a zone more than five and a half hours west of UTC is still on 17 December. The
// date cases and the Jekyll file name depend on that.
constexpr std::int64_t kMorningUtc = 1797571800;  // 2026-12-18T05:30:00Z

// A picture whose caption repeats its alt text, as models often write them.
json captioned(std::string src, const std::string& alt) {
  return nodes::picture(std::move(src), alt, alt);
}

// The member initializers run before the constructor's body, so job_ and article_ are ready when
// the body writes the picture files and fills in the document. out_ is not created here; the
// saving functions have to make it.
class ArticleFiles : public ::testing::Test {
 protected:
  ArticleFiles() {
    write_file(job_ / "frames/a.png", "png a");
    write_file(job_ / "frames_original/b.jpg", "jpeg b");
    // Of the four pictures, frames/gone.jpg has no file and frames/a.png comes twice. The numbers
    // therefore run a.png 01, b.jpg 02, with 01 again for the repeat.
    article_.document = nodes::doc(
        {nodes::paragraph("Opening."), captioned("frames/a.png", "Board"),
         captioned("frames/gone.jpg", "Gone"), captioned("frames_original/b.jpg", "Bench"),
         captioned("frames/a.png", "Board again")});
  }
  // Directory iteration has no fixed order, so the names are sorted before a test compares them
  // with its list. Folders themselves are left out, and a folder that does not exist makes the
  // iterator throw.
  std::vector<std::string> files_under(const fs::path& folder) const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    }
    std::ranges::sort(files);
    return files;
  }

  // The order of these members matters: job_ and out_ are built from dir_, and article_ takes
  // job_. Moving one above what it uses would read a member not yet constructed.
  quillory::testing::TempDir dir_;
  fs::path job_ = dir_ / "job";
  fs::path out_ = dir_ / "out";
  ArticleForExport article_{.title = "Tips",
                            .language = "he",
                            .seo = {.slug = "tips", .keywords = {"a"}},
                            .job_dir = job_};
};

TEST(LocalDates, Rfc3339WithTheOffsetOfTheZone) {
  struct Case {
    std::int32_t offset;
    std::string_view text;
  };
  // The sign belongs to the whole offset: -(3 * 3600 + 1800) is -12600 seconds, which takes 05:30
  // back to 02:00 and prints as -03:30. An offset of zero is written +00:00, not Z.
  for (const Case& c : std::to_array<Case>({
           {-8 * 3600, "2026-12-17T21:30:00-08:00"},  // west: still the day before
           {9 * 3600, "2026-12-18T14:30:00+09:00"},
           {0, "2026-12-18T05:30:00+00:00"},
           {-(3 * 3600 + 1800), "2026-12-18T02:00:00-03:30"},
           {13 * 3600 + 45 * 60, "2026-12-18T19:15:00+13:45"},
       })) {
    EXPECT_EQ(format_rfc3339_local({kMorningUtc, c.offset}), c.text);
  }
}

// The offset is the user's zone's at that moment, TZ first.
TEST(LocalDates, TheZoneComesFromTheEnvironment) {
  // The moment is in December, so Los Angeles is on standard time, eight hours behind; a summer
  // moment would give seven.
  for (const auto& [zone, offset] : std::to_array<std::pair<const char*, std::int32_t>>(
           {{"America/Los_Angeles", -8 * 3600}, {"Asia/Tokyo", 9 * 3600}, {"UTC", 0}})) {
    // It needs a name: an unnamed temporary would be destroyed at the end of this statement,
    // before local_moment asks for the zone.
    const quillory::testing::ZoneForTest in_zone(zone);
    EXPECT_EQ(local_moment(kMorningUtc).utc_offset_seconds, offset) << zone;
  }
}

TEST(LayoutNames, ReadBackAndRefuseOthers) {
  // Reading a name back can give the same layout for all four only if their names differ.
  for (MarkdownLayout layout : {MarkdownLayout::plain, MarkdownLayout::hugo_bundle,
                                MarkdownLayout::hugo_multilingual, MarkdownLayout::jekyll_post}) {
    EXPECT_EQ(markdown_layout_from_name(markdown_layout_name(layout)), layout);
  }
  // The match is exact, upper and lower case included, and an empty name is no layout either.
  EXPECT_EQ(markdown_layout_from_name("Hugo"), std::nullopt);
  EXPECT_EQ(markdown_layout_from_name(""), std::nullopt);
}

// Each layout puts the file and its pictures where its tool looks, links
// them so they resolve wherever the site lives, and leaves out the
// picture that cannot be read.
TEST_F(ArticleFiles, EachLayoutPlacesAndLinksItsPictures) {
  struct Case {
    MarkdownLayout layout;
    std::string markdown;
    std::vector<std::string> files;
    std::vector<std::string> links;
  };
  // The file lists are in sorted order, as files_under returns them. The links differ by layout:
  // plain goes through images/tips, the Hugo ones name a file beside the page, and Jekyll's leaves
  // the raw block so that relative_url can add the site's base path.
  const std::vector<Case> cases = {
      {MarkdownLayout::plain,
       "tips.md",
       {"images/tips/tips-01.png", "images/tips/tips-02.jpg", "tips.md"},
       {"![Board](images/tips/tips-01.png)", "![Bench](images/tips/tips-02.jpg)"}},
      {MarkdownLayout::hugo_bundle,
       "tips/index.md",
       {"tips/index.md", "tips/tips-01.png", "tips/tips-02.jpg"},
       {"![Board](tips-01.png)", "![Bench](tips-02.jpg)"}},
      {MarkdownLayout::hugo_multilingual,
       "tips/index.he.md",
       {"tips/index.he.md", "tips/tips-01.png", "tips/tips-02.jpg"},
       {"![Board](tips-01.png)"}},
      {MarkdownLayout::jekyll_post,
       "_posts/2026-12-17-tips.md",
       {"_posts/2026-12-17-tips.md", "assets/images/tips/tips-01.png",
        "assets/images/tips/tips-02.jpg"},
       {"![Board]({%endraw%}{{'/assets/images/tips/tips-01.png'|relative_url}}{%raw%})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(markdown_layout_name(c.layout));
    // The cases share out_, so files left by the layout before would turn up in this one's list.
    // In the first round there is nothing to remove, which is no error.
    fs::remove_all(out_);
    // Eight hours west the local date is 17 December, although it is the 18th in UTC, so the
    // Jekyll file name must carry the 17th.
    const auto written = save_markdown_files(article_, out_, c.layout, {kMorningUtc, -8 * 3600});
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, out_ / c.markdown);
    EXPECT_EQ(files_under(out_), c.files);
    const std::string text = read_file(*written);
    for (const std::string& link : c.links) EXPECT_NE(text.find(link), std::string::npos) << text;
    // captioned() puts "Gone" in both the alt text and the caption, so finding it nowhere means
    // the whole figure was left out, not just its link.
    EXPECT_EQ(text.find("Gone"), std::string::npos) << "a dead link";
    // In the sorted lists the first picture is at 0 for the plain layout, as "images/" sorts
    // before "tips.md". It is at 1 for the others, where the Markdown file sorts first.
    EXPECT_EQ(read_file(out_ / c.files[c.layout == MarkdownLayout::plain ? 0 : 1]), "png a");
  }
}

TEST_F(ArticleFiles, FrontMatterCarriesTheMomentLanguageAndDirection) {
  // The same moment as above, nine hours east: 05:30 becomes 14:30. The empty description is still
  // written, as an empty string.
  EXPECT_EQ(markdown_front_matter(article_, "tips", {kMorningUtc, 9 * 3600}),
            "---\ntitle: \"Tips\"\ndescription: \"\"\nslug: \"tips\"\n"
            "date: \"2026-12-18T14:30:00+09:00\"\nlanguage: \"he\"\nlang: \"he\"\ndir: \"rtl\"\n"
            "keywords: [\"a\"]\ndraft: false\n---\n\n");
  article_.language = "en";
  const std::string english = markdown_front_matter(article_, "tips", {kMorningUtc, 0});
  EXPECT_NE(english.find("\nlang: \"en\"\n"), std::string::npos);
  // A left-to-right language gets no dir line at all, rather than "ltr".
  EXPECT_EQ(english.find("dir:"), std::string::npos);
}

// No text of the article runs as Liquid in a Jekyll site, nor ends the raw
// block its links leave.
TEST_F(ArticleFiles, JekyllTextStaysText) {
  article_.document = nodes::doc({nodes::paragraph("a {% endraw %}{% include x.html %} {{ b }}")});
  const auto written = save_markdown_files(article_, out_, MarkdownLayout::jekyll_post, {});
  ASSERT_TRUE(written);
  const std::string text = read_file(*written);
  // The opening fence is followed by one newline and the title, so the first "---\n\n" is the
  // closing fence. Its five characters are skipped to leave the body.
  const std::string body = text.substr(text.find("---\n\n") + 5);
  // At each "{%" in the text the raw block is closed, the two characters are printed by a Liquid
  // expression, and the block is opened again. "{{ b }}" can stay as it is, since nothing is
  // evaluated inside raw.
  EXPECT_EQ(body,
            "{%raw%}a {%endraw%}{{'{%'}}{%raw%} endraw %}{%endraw%}{{'{%'}}{%raw%} include x.html "
            "%} {{ b }}{%endraw%}\n");
}

// Text Hugo would read as a shortcode stays text: a whole one in Hugo's
// comment form, a lone opening with its brace as an entity.
TEST_F(ArticleFiles, HugoTextStaysText) {
  article_.document =
      nodes::doc({nodes::paragraph("Use {{% note %}} here, not {{% alone"),
                  nodes::block("paragraph", {nodes::text("{{< figure src=\"a\" >}}",
                                                         json::array({nodes::mark("code")}))})});
  const auto written = save_markdown_files(article_, out_, MarkdownLayout::hugo_bundle, {});
  ASSERT_TRUE(written);
  const std::string text = read_file(*written);
  // Inside code an entity would be shown letter by letter, so the whole shortcode there takes the
  // comment form, just as the one in running text does.
  EXPECT_EQ(text.substr(text.find("---\n\n") + 5),
            "Use {{%/* note */%}} here, not {&#123;% alone\n\n`{{</* figure src=\"a\" */>}}`\n");
  // The plain layout is for tools that read Markdown as it is.
  const auto plain = save_markdown_files(article_, out_, MarkdownLayout::plain, {});
  ASSERT_TRUE(plain);
  EXPECT_NE(read_file(*plain).find("Use {{% note %}} here"), std::string::npos);
}

// The HTML's picture sources are the names "Save pictures" writes.
TEST_F(ArticleFiles, HtmlSourcesAreTheSavedPicturesNames) {
  const std::string html = article_html(article_, EmbedPictures::no);
  std::vector<std::string> sources;
  // rest is a view into html that FindAndConsume moves past each match, so html must stay alive
  // and unchanged during the loop.
  re2::StringPiece rest(html);
  std::string src;
  while (RE2::FindAndConsume(&rest, "<img src=\"([^\"]*)\"", &src)) sources.push_back(src);
  // The picture shown twice is one file.
  EXPECT_EQ(sources, (std::vector<std::string>{"tips-01.png", "tips-02.jpg", "tips-01.png"}))
      << html;
  EXPECT_NE(html.find("alt=\"Board\""), std::string::npos);

  // The folder is the slug with "-images" added, and the picture used twice is written once.
  const auto folder = save_pictures(article_, out_);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, out_ / "tips-images");
  EXPECT_EQ(files_under(*folder), (std::vector<std::string>{"tips-01.png", "tips-02.jpg"}));
  EXPECT_EQ(read_file(*folder / "tips-02.jpg"), "jpeg b");

  // A document whose one picture cannot be read counts as having none. The call fails even though
  // out_ still holds the folder saved above.
  article_.document = nodes::doc({captioned("frames/gone.jpg", "x")});
  EXPECT_EQ(save_pictures(article_, out_).error(),
            AppError::invalid_input("This article has no pictures to save."));
}

}  // namespace
}  // namespace quillory::exports
