// The Markdown export fed to the programs users feed it to: `eval export`
// writes each layout from a project folder in a zone west or east of UTC,
// and Debian's hugo and jekyll build a real site from it at the domain
// root and in a sub-folder; pandoc reads the plain file (the plain layout
// is for tools that read Markdown as it is, so it holds no Liquid guard). The built page is
// read as a visitor gets it: it exists (not filtered as a future post), it
// carries the article's language, direction, text and date, and every
// picture it shows resolves to the exported picture.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "media/frames_file.hpp"
#include "media/image.hpp"
#include "pipeline/common/proc.hpp"
#include "support/temp_dir.hpp"
#include "writing/article.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::read_file;
using quillory::testing::write_file;

const fs::path kEval = EVAL_PROGRAM;

struct Article {
  std::string language;
  std::string title;
  std::string slug;
  std::string text;  // the one paragraph, as the page must show it
};

const Article kEnglish{"en", "Trimming clips fast", "trimming-clips",
                       "Type {% include nothing.html %}, {{ page.title }} and {{% note %}} as "
                       "they are."};
const Article kHebrew{"he", "עריכה מהירה של קטעים", "hebrew-editing",
                      "גוררים את הקצה פנימה ושומרים."};

struct Ran {
  bool ok = false;
  std::string out;
  std::string err;
};

Ran run(const fs::path& program, std::vector<std::string> args,
        std::vector<std::string> environment = {}) {
  auto ran = pipeline::run_process(
      {program, std::move(args), pipeline::CaptureStdout::yes, std::move(environment)}, {}, {});
  if (!ran) return {false, "", ran.error().text()};
  return {ran->success, ran->stdout_text, ran->stderr_tail};
}

std::string jpeg(int shade) {
  media::Picture picture(24, 16, media::PixelFormat::grey);
  for (auto& byte : picture.pixels()) byte = static_cast<unsigned char>(shade);
  return media::encode_jpeg(picture, 90).value();
}

// A job folder as the pipeline leaves it: the article with two pictures.
void write_project(const fs::path& project, const Article& article) {
  std::vector<media::FrameRecord> frames;
  for (int i = 1; i <= 2; ++i) {
    const std::string id = "f0000" + std::to_string(i) + "000";
    frames.push_back({.id = id, .timestamp_ms = i * 1000, .path = "frames/" + id + ".jpg"});
    write_file(project / frames.back().path, jpeg(40 * i));
  }
  writing::Article file{.title = article.title, .language = article.language};
  file.seo.slug = article.slug;
  file.seo.keywords = {"clips"};
  file.sections.push_back(
      {.id = "s1",
       .heading = "One",
       .blocks = {writing::Paragraph{article.text},
                  writing::Figure{frames[0].id, "The edge", "The edge of the clip"},
                  writing::Figure{frames[1].id, "Saved", "Saved"}}});
  write_file(project / "article.json", writing::article_to_json(file));
  write_file(project / media::kFramesFile, media::frame_records_to_json(frames));
}

// The value of `key` in the front matter of the Markdown file.
std::string front_matter_value(const std::string& markdown, const std::string& key) {
  std::string value;
  RE2::PartialMatch(markdown, "\n" + key + ": \"([^\"]*)\"\n", &value);
  return value;
}

// An attribute's value as a browser reads it (the builders write "+" as
// "&#43;").
std::string attribute(const std::string& tag, const std::string& name) {
  std::string value;
  RE2::PartialMatch(tag, "\\s" + name + "=\"([^\"]*)\"", &value);
  RE2::GlobalReplace(&value, "&#43;", "+");
  RE2::GlobalReplace(&value, "&amp;", "&");
  return value;
}

// Every built page the test layouts marked, below `public_dir`.
std::vector<fs::path> pages_under(const fs::path& public_dir) {
  std::vector<fs::path> pages;
  for (const auto& entry : fs::recursive_directory_iterator(public_dir)) {
    if (entry.path().extension() == ".html" &&
        read_file(entry.path()).find("data-page") != std::string::npos)
      pages.push_back(entry.path());
  }
  return pages;
}

struct Site {
  std::string layout;  // the export's
  std::string tool;    // "hugo" or "jekyll"
};
void PrintTo(const Site& site, std::ostream* out) { *out << site.layout << " with " << site.tool; }

struct Case {
  const Article* article;
  std::string base;  // the site's path: "/" or "/sub/"
  std::string zone;
};

class Sites : public ::testing::TestWithParam<Site> {
 protected:
  // Exports in the zone; the Markdown file written.
  fs::path export_markdown(const Case& c, const fs::path& out) {
    const fs::path project = dir_ / ("project-" + c.article->language);
    if (!fs::exists(project)) write_project(project, *c.article);
    const Ran ran = run(
        kEval,
        {"export", project.string(), "--format", "md", out.string(), "--layout", GetParam().layout},
        {"TZ=" + c.zone});
    EXPECT_TRUE(ran.ok) << ran.err;
    std::string line;
    EXPECT_TRUE(RE2::PartialMatch(ran.out, "MARKDOWN=(.*)\n", &line)) << ran.out;
    return line;
  }

  // Builds the site in `site` into `site`/public; the page it holds.
  fs::path build(const Case& c, const fs::path& site) {
    const fs::path out = site / "public";
    Ran ran;
    if (GetParam().tool == "hugo") {
      write_hugo_config(c, site);
      ran = run("/usr/bin/hugo", {"--quiet", "-s", site.string(), "-d", out.string()},
                {"TZ=" + c.zone});
    } else {
      // Jekyll takes a front-matter date equal to its build's second for
      // its own default and dates the post by its file name instead.
      const std::time_t exported = std::time(nullptr);
      while (std::time(nullptr) == exported) std::this_thread::sleep_for(20ms);
      write_file(site / "_config.yml", "baseurl: \"" + c.base.substr(0, c.base.size() - 1) +
                                           "\"\ntimezone: " + c.zone +
                                           "\ndisable_disk_cache: true\ndefaults:\n"
                                           "  - scope: {path: \"\"}\n"
                                           "    values: {layout: \"default\"}\n");
      // As the common themes read a page's language.
      write_file(site / "_layouts/default.html",
                 "<!DOCTYPE html><html lang=\"{{ page.lang | default: site.lang | default: "
                 "\"en\" }}\" dir=\"{{ page.dir }}\"><body data-page data-date=\"{{ page.date | "
                 "date: \"%Y-%m-%dT%H:%M:%S%:z\" }}\">{{ content }}</body></html>\n");
      ran = run("/usr/bin/jekyll", {"build", "--quiet", "-s", site.string(), "-d", out.string()});
    }
    EXPECT_TRUE(ran.ok) << ran.err << ran.out;
    const auto pages = fs::exists(out) ? pages_under(out) : std::vector<fs::path>{};
    EXPECT_EQ(pages.size(), 1u) << "built no page or more than one";
    return pages.empty() ? fs::path() : pages.front();
  }

  void write_hugo_config(const Case& c, const fs::path& site) {
    std::string config = "baseURL = \"http://127.0.0.1" + c.base + "\"\ntimeZone = \"" + c.zone +
                         "\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n";
    if (GetParam().layout == "hugo_multilingual") {
      config +=
          "defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n"
          "[languages.he]\nweight = 2\nlanguageDirection = \"rtl\"\n";
    }
    write_file(site / "config.toml", config);
    write_file(site / "layouts/_default/single.html",
               "<!DOCTYPE html><html lang=\"{{ with .Params.lang }}{{ . }}{{ else }}"
               "{{ .Language.Lang }}{{ end }}\" dir=\"{{ .Params.dir }}\" data-language=\""
               "{{ .Language.Lang }}\"><body data-page data-date=\""
               "{{ .Date.Format \"2006-01-02T15:04:05-07:00\" }}\">{{ .Content }}</body></html>\n");
    write_file(site / "layouts/_default/list.html", "");
  }

  // Where the Markdown export goes in the site.
  fs::path export_folder(const fs::path& site) const {
    return GetParam().tool == "hugo" ? site / "content" / "posts" : site;
  }

  // The page as a visitor gets it.
  void check_page(const Case& c, const fs::path& page, const fs::path& public_dir,
                  const std::string& markdown) {
    const std::string html = read_file(page);
    std::string html_tag;
    RE2::PartialMatch(html, "(<html[^>]*>)", &html_tag);
    EXPECT_EQ(attribute(html_tag, "lang"), c.article->language) << html_tag;
    EXPECT_EQ(attribute(html_tag, "dir"), c.article->language == "he" ? "rtl" : "") << html_tag;
    if (GetParam().layout == "hugo_multilingual") {
      EXPECT_EQ(attribute(html_tag, "data-language"), c.article->language);
    }
    EXPECT_NE(html.find(c.article->text), std::string::npos) << html;

    // The page is dated with the moment of the export in the zone.
    const std::string date = front_matter_value(markdown, "date");
    std::string body_tag;
    RE2::PartialMatch(html, "(<body[^>]*>)", &body_tag);
    EXPECT_EQ(attribute(body_tag, "data-date"), date);
    const Ran offset = run("/usr/bin/date", {"+%:z"}, {"TZ=" + c.zone});
    EXPECT_TRUE(date.ends_with(offset.out.substr(0, 6))) << date << " in " << c.zone;

    // Every picture resolves to the exported picture, with its alt text.
    re2::StringPiece rest(html);
    std::string img;
    int pictures = 0;
    while (RE2::FindAndConsume(&rest, "(<img [^>]*>)", &img)) {
      ++pictures;
      const std::string src = attribute(img, "src");
      EXPECT_NE(attribute(img, "alt"), "") << img;
      fs::path file;
      if (src.starts_with("/")) {
        EXPECT_TRUE(src.starts_with(c.base)) << src << " leaves the site's path " << c.base;
        file = public_dir / src.substr(std::min(src.size(), c.base.size()));
      } else {
        file = page.parent_path() / src;
      }
      EXPECT_TRUE(fs::is_regular_file(file)) << src << " does not resolve";
      EXPECT_EQ(read_file(file).substr(0, 3), "\xFF\xD8\xFF") << src;
    }
    EXPECT_EQ(pictures, 2) << html;
  }

  quillory::testing::TempDir dir_;
};

TEST_P(Sites, BuildAtTheRootAndInASubFolderWestAndEastOfUtc) {
  const std::vector<Case> cases = {{&kEnglish, "/", "America/Los_Angeles"},
                                   {&kEnglish, "/sub/", "Asia/Tokyo"},
                                   {&kHebrew, "/", "Asia/Tokyo"},
                                   {&kHebrew, "/sub/", "America/Los_Angeles"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.article->language + " at " + c.base + " in " + c.zone);
    const fs::path site = dir_ / ("site" + std::to_string(++n));
    const fs::path markdown_file = export_markdown(c, export_folder(site));
    const std::string markdown = read_file(markdown_file);
    ASSERT_FALSE(markdown.empty());
    const fs::path page = build(c, site);
    if (page.empty()) continue;
    check_page(c, page, site / "public", markdown);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Sites,
                         ::testing::Values(Site{"hugo_bundle", "hugo"},
                                           Site{"hugo_multilingual", "hugo"},
                                           Site{"jekyll_post", "jekyll"}),
                         [](const auto& instance) { return instance.param.layout; });

// pandoc's standalone page from the plain file: the language and direction
// on its html element, every picture beside the file.
TEST(PandocPage, CarriesTheLanguageAndDirectionAndFindsThePictures) {
  quillory::testing::TempDir dir;
  for (const Article* article : {&kEnglish, &kHebrew}) {
    SCOPED_TRACE(article->language);
    const fs::path project = dir / ("project-" + article->language);
    write_project(project, *article);
    const fs::path out = dir / ("out-" + article->language);
    const Ran exported =
        run(kEval, {"export", project.string(), "--format", "md", out.string()}, {"TZ=UTC"});
    ASSERT_TRUE(exported.ok) << exported.err;
    const fs::path markdown = out / (article->slug + ".md");
    const fs::path page = dir / ("page-" + article->language + ".html");
    const Ran ran = run("/usr/bin/pandoc", {"-s", "--resource-path", out.string(),
                                            markdown.string(), "-o", page.string()});
    ASSERT_TRUE(ran.ok) << ran.err;
    const std::string html = read_file(page);
    std::string html_tag;
    RE2::PartialMatch(html, "(<html[^>]*>)", &html_tag);
    EXPECT_EQ(attribute(html_tag, "lang"), article->language) << html_tag;
    EXPECT_EQ(attribute(html_tag, "dir"), article->language == "he" ? "rtl" : "") << html_tag;
    re2::StringPiece rest(html);
    std::string img;
    int pictures = 0;
    while (RE2::FindAndConsume(&rest, "(<img [^>]*>)", &img)) {
      ++pictures;
      EXPECT_TRUE(fs::is_regular_file(out / attribute(img, "src"))) << img;
      EXPECT_NE(attribute(img, "alt"), "") << img;
    }
    EXPECT_EQ(pictures, 2);
  }
}

}  // namespace
}  // namespace quillory::eval
