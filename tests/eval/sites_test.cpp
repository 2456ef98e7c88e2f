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
  std::string text;      // the first paragraph, as the page must show it
  std::string more;      // a second paragraph
  std::string question;  // the FAQ's, shown as its heading
  std::string quote;     // a thorough article's
};

const Article kEnglish{"en",
                       "Trimming clips fast",
                       "trimming-clips",
                       "Type {% include nothing.html %}, {{ page.title }} and {{% note %}} as "
                       "they are.",
                       "Save the clip once the edge sits where you want it.",
                       "Can a trim be undone?",
                       "The edge snaps to the nearest frame."};
const Article kHebrew{"he",
                      "עריכה מהירה של קטעים",
                      "hebrew-editing",
                      "גוררים את הקצה פנימה ושומרים.",
                      "שומרים את הקטע כשהקצה במקום הנכון.",
                      "אפשר לבטל חיתוך?",
                      "הקצה נצמד לתמונה הקרובה."};

// The two shapes a job writes: the fast path places each section's picture
// after its first paragraph, one section a picture; the thorough path
// writes sub-headings, quotes and lists and puts the pictures after the
// text they show.
enum class Depth { fast, thorough };
std::string depth_name(Depth depth) { return depth == Depth::fast ? "fast" : "thorough"; }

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

std::vector<writing::ArticleSection> sections_of(const Article& article, Depth depth,
                                                 const std::vector<media::FrameRecord>& frames) {
  const writing::Figure first{frames[0].id, "The edge", "The edge of the clip"};
  const writing::Figure second{frames[1].id, "Saved", "Saved"};
  if (depth == Depth::fast) {
    return {{.id = "s1",
             .heading = "One",
             .blocks = {writing::Paragraph{article.text}, first, writing::Paragraph{article.more}}},
            {.id = "s2", .heading = "Two", .blocks = {writing::Paragraph{article.more}, second}}};
  }
  return {{.id = "s1",
           .heading = "One",
           .blocks = {writing::Paragraph{article.text}, writing::Heading{3, "Detail"},
                      writing::Quote{article.quote, 4000},
                      writing::List{{article.more, article.title}}, first, second}},
          {.id = "s2", .heading = "Two", .blocks = {writing::Paragraph{article.more}}}};
}

// A job folder as the pipeline leaves it: the article of the depth's shape,
// with its framing, FAQ and two pictures.
void write_project(const fs::path& project, const Article& article, Depth depth) {
  std::vector<media::FrameRecord> frames;
  for (int i = 1; i <= 2; ++i) {
    const std::string id = "f0000" + std::to_string(i) + "000";
    frames.push_back({.id = id, .timestamp_ms = i * 1000, .path = "frames/" + id + ".jpg"});
    write_file(project / frames.back().path, jpeg(40 * i));
  }
  writing::Article file{.title = article.title,
                        .language = article.language,
                        .summary = article.more,
                        .intro = article.more,
                        .conclusion = article.more};
  file.seo.slug = article.slug;
  file.seo.keywords = {"clips"};
  file.sections = sections_of(article, depth, frames);
  file.faq = {{article.question, article.more}};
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

// One site built: a layout with its builder, an article of one language and
// depth, at the root ("/") or in a sub-folder ("/sub/"), in a zone.
struct Case {
  Site site;
  const Article* article;
  Depth depth;
  std::string base;
  std::string zone;
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.site.layout << " with " << c.site.tool << ", " << c.article->language << " "
       << depth_name(c.depth) << " at " << c.base << " in " << c.zone;
}

// Every combination, so no layout is trusted with a pairing it never built.
std::vector<Case> every_case() {
  const std::vector<Site> sites = {
      {"hugo_bundle", "hugo"}, {"hugo_multilingual", "hugo"}, {"jekyll_post", "jekyll"}};
  std::vector<Case> cases;
  for (const Site& site : sites)
    for (const Article* article : {&kEnglish, &kHebrew})
      for (Depth depth : {Depth::fast, Depth::thorough})
        for (const char* base : {"/", "/sub/"})
          for (const char* zone : {"America/Los_Angeles", "Asia/Tokyo"})
            cases.push_back({site, article, depth, base, zone});
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return c.site.layout + "_" + c.article->language + "_" + depth_name(c.depth) + "_" +
         (c.base == "/" ? "root" : "sub") + "_" + (c.zone == "Asia/Tokyo" ? "east" : "west");
}

class Sites : public ::testing::TestWithParam<Case> {
 protected:
  // Exports in the zone; the Markdown file written.
  fs::path export_markdown(const Case& c, const fs::path& out) {
    const fs::path project = dir_ / "project";
    write_project(project, *c.article, c.depth);
    const Ran ran = run(kEval,
                        {"export", project.string(), "--format", "md", out.string(), "--layout",
                         GetParam().site.layout},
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
    if (GetParam().site.tool == "hugo") {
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
    if (GetParam().site.layout == "hugo_multilingual") {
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
    return GetParam().site.tool == "hugo" ? site / "content" / "posts" : site;
  }

  // The page as a visitor gets it.
  void check_page(const Case& c, const fs::path& page, const fs::path& public_dir,
                  const std::string& markdown) {
    const std::string html = read_file(page);
    std::string html_tag;
    RE2::PartialMatch(html, "(<html[^>]*>)", &html_tag);
    EXPECT_EQ(attribute(html_tag, "lang"), c.article->language) << html_tag;
    EXPECT_EQ(attribute(html_tag, "dir"), c.article->language == "he" ? "rtl" : "") << html_tag;
    if (GetParam().site.layout == "hugo_multilingual") {
      EXPECT_EQ(attribute(html_tag, "data-language"), c.article->language);
    }
    EXPECT_NE(html.find(c.article->text), std::string::npos) << html;
    EXPECT_NE(html.find(c.article->question), std::string::npos) << "no FAQ: " << html;
    if (c.depth == Depth::thorough) {
      EXPECT_NE(html.find(c.article->quote), std::string::npos) << "no quote: " << html;
    }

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

TEST_P(Sites, BuildsAPageThatShowsTheArticle) {
  const Case& c = GetParam();
  const fs::path site = dir_ / "site";
  const fs::path markdown_file = export_markdown(c, export_folder(site));
  const std::string markdown = read_file(markdown_file);
  ASSERT_FALSE(markdown.empty());
  const fs::path page = build(c, site);
  if (page.empty()) return;
  check_page(c, page, site / "public", markdown);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Sites, ::testing::ValuesIn(every_case()), case_name);

// pandoc's standalone page from the plain file: the language and direction
// on its html element, every picture beside the file.
TEST(PandocPage, CarriesTheLanguageAndDirectionAndFindsThePictures) {
  quillory::testing::TempDir dir;
  for (const Article* article : {&kEnglish, &kHebrew}) {
    SCOPED_TRACE(article->language);
    const fs::path project = dir / ("project-" + article->language);
    write_project(project, *article, Depth::thorough);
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

// The HTML export is a fragment for pasting into a page; the W3C Nu checker
// reads it inside the plainest valid page, for both languages and shapes,
// its pictures by file name and embedded. Any error fails the test with the
// checker's messages.
TEST(HtmlExport, PassesTheNuChecker) {
  quillory::testing::TempDir dir;
  std::vector<std::string> args = {
      "-jar", VNU_JAR, "--errors-only", "--exit-zero-always", "--stdout", "--format", "gnu"};
  for (const Article* article : {&kEnglish, &kHebrew}) {
    for (Depth depth : {Depth::fast, Depth::thorough}) {
      const std::string name = article->language + "-" + depth_name(depth);
      const fs::path project = dir / ("project-" + name);
      write_project(project, *article, depth);
      for (const bool embed : {false, true}) {
        const fs::path fragment = dir / (name + (embed ? "-embedded" : "") + ".fragment");
        std::vector<std::string> export_args = {"export", project.string(), "--format", "html",
                                                fragment.string()};
        if (embed) export_args.push_back("--embed-pictures");
        const Ran exported = run(kEval, export_args, {"TZ=UTC"});
        ASSERT_TRUE(exported.ok) << exported.err;
        const fs::path page = fs::path(fragment).replace_extension(".html");
        write_file(page,
                   "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                   "<title>Pasted</title></head><body>\n" +
                       read_file(fragment) + "\n</body></html>\n");
        args.push_back(page.string());
      }
    }
  }
  const Ran checked = run("/usr/bin/java", args);
  ASSERT_TRUE(checked.ok) << checked.err;
  EXPECT_EQ(checked.out, "") << "the Nu checker's errors:\n" << checked.out;
}

}  // namespace
}  // namespace quillory::eval
