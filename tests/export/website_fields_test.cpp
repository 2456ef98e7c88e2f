/*
 * Covers how an article becomes the JSON body for a website. website_field_values computes a value
 * for each name in kWebsiteFields from the article, its pictures and the clock; map_website_fields
 * then picks from those values and places them at the configured dotted paths. The clock is a fake
 * one, which keeps the publishing time fixed. Bodies are compared as text, with object keys in
 * alphabetical order whatever the order of the mappings.
 */
#include "export/website_fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "document_nodes.hpp"
#include "util/json_write.hpp"

namespace quillory::exports {
namespace {

using namespace nodes;

// The values are chosen to reach the special cases: empty meta_title and slug, no source_url, a
// level 1 heading equal to the title, and 221 words, one more than fits in a minute.
WebsiteArticle article() {
  return {.faq = {{"Q1?", "A1."}, {"Q2?", "A2."}},
          .title = "The Title",
          .language = "en",
          .document = doc({heading(1, "The Title"), heading(2, "Part"), paragraph("Body text."),
                           picture("frames/f1.jpg", "alt", "cap")}),
          .seo = {.meta_title = "",
                  .meta_description = "A description.",
                  .slug = "",
                  .keywords = {"one", "two"}},
          .status = "publish",
          .word_count = 221,
          .source_url = std::nullopt};
}

TEST(WebsiteFields, ValuesOfOneArticle) {
  util::FakeClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  std::vector<ArticleImage> pictures = {
      {.name = "f1.jpg", .data = "abc", .alt = "alt", .caption = "cap", .timestamp_ms = 5}};
  json values = website_field_values(article(), pictures, InlineData::yes, clock);

  // The equal size, together with each name being present, leaves no room for an extra key.
  ASSERT_EQ(values.size(), kWebsiteFields.size());
  for (std::string_view name : kWebsiteFields) EXPECT_TRUE(values.contains(name)) << name;
  EXPECT_EQ(values["meta_title"], "The Title");  // empty meta_title falls back
  EXPECT_EQ(values["excerpt"], "A description.");
  EXPECT_EQ(values["meta_description"], "A description.");
  // Unlike meta_title, an empty slug has no fallback and stays empty.
  EXPECT_EQ(values["slug"], "");
  EXPECT_EQ(values["keywords"], json({"one", "two"}));
  EXPECT_EQ(values["published_at"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(values["reading_minutes"], 2);
  EXPECT_TRUE(values["source_url"].is_null());
  EXPECT_EQ(values["faq"], json::parse(R"([{"answer":"A1.","question":"Q1?"},)"
                                       R"({"answer":"A2.","question":"Q2?"}])"));
  // "YWJj" is base64 for the three bytes "abc". InlineData::yes is what adds data_base64; the call
  // with InlineData::no further down lacks it.
  EXPECT_EQ(util::write_json(values["images"]),
            R"([{"alt":"alt","caption":"cap","data_base64":"YWJj","mime":"image/jpeg",)"
            R"("name":"f1.jpg","timestamp_ms":5}])");

  std::string html = values["content_html"];
  std::string markdown = values["content_markdown"];
  // The heading that repeats the title is left out of both texts. Picture paths are cut from
  // "frames/f1.jpg" to "f1.jpg", so that they match the name given in images.
  EXPECT_EQ(html.find("<h1>"), std::string::npos);
  EXPECT_NE(html.find("<h2>Part</h2>"), std::string::npos);
  EXPECT_NE(html.find("src=\"f1.jpg\""), std::string::npos);
  EXPECT_EQ(markdown.find("# The Title"), std::string::npos);
  EXPECT_NE(markdown.find("## Part"), std::string::npos);
  EXPECT_NE(markdown.find("](f1.jpg)"), std::string::npos);

  WebsiteArticle linked = article();
  linked.source_url = "https://video.example/v";
  linked.seo.meta_title = "Own";
  json other = website_field_values(linked, pictures, InlineData::no, clock);
  EXPECT_EQ(other["source_url"], "https://video.example/v");
  EXPECT_EQ(other["meta_title"], "Own");
  EXPECT_FALSE(other["images"][0].contains("data_base64"));
}

TEST(WebsiteFields, ReadingMinutesRoundUp) {
  util::FakeClock clock;
  // Each started block of 220 words is a minute: 220 gives 1, 221 gives 2, and 1500 / 220 is about
  // 6.8 and gives 7. No words give 0, not 1.
  for (auto [words, minutes] : std::to_array<std::pair<std::int64_t, std::int64_t>>(
           {{0, 0}, {1, 1}, {220, 1}, {221, 2}, {1500, 7}})) {
    WebsiteArticle a = article();
    a.word_count = words;
    EXPECT_EQ(website_field_values(a, {}, InlineData::no, clock)["reading_minutes"], minutes)
        << words;
  }
}

TEST(WebsiteFields, IsoUtcText) {
  // Times before 1970 must round down to the earlier day: -1 is day -1 plus 86399 seconds, so
  // 23:59:59 on 31 December. 951782400 falls on the leap day of 2000, a century year that does
  // have one. The last two rows are the first second of year 1, padded to four digits, and the
  // last second of year 9999.
  for (auto [secs, text] : std::to_array<std::pair<std::int64_t, std::string_view>>({
           {0, "1970-01-01T00:00:00Z"},
           {-1, "1969-12-31T23:59:59Z"},
           {86400, "1970-01-02T00:00:00Z"},
           {1700000000, "2023-11-14T22:13:20Z"},
           {951782400, "2000-02-29T00:00:00Z"},
           {-62135596800, "0001-01-01T00:00:00Z"},
           {253402300799, "9999-12-31T23:59:59Z"},
       })) {
    EXPECT_EQ(format_iso_utc(secs), text) << secs;
  }
}

// Does not go through validate_website_target, so the tests can hand unknown names, odd paths and
// an empty list straight to the mapping.
WebsiteConfig mapping(std::vector<FieldMap> fields, std::string images = "json") {
  return {.url = "https://x.example/api",
          .method = "POST",
          .auth = "none",
          .auth_header = "",
          .images = std::move(images),
          .fields = std::move(fields)};
}

TEST(WebsiteFields, MappingBuildsNestedPaths) {
  // The innermost braces make one object out of a name and value pair, so images is a list holding
  // {"name":"a.jpg"}.
  json values = {{"title", "T"}, {"slug", "s"}, {"images", json::array({{{"name", "a.jpg"}}})}};
  struct Case {
    std::vector<FieldMap> fields;
    std::string images;
    std::string body;
  };
  // Mappings apply in order, and the later one wins where paths collide: once "post" is "T",
  // "post.slug" replaces the string with an object, and in the reverse order "T" replaces the
  // object. Empty path segments become empty keys, so "a..b" has three levels. A name without a
  // value is skipped, and so is images when the images setting is "none". With no mappings the
  // body is an empty object, not null.
  for (const auto& c : std::to_array<Case>({
           {{{"title", "data.attributes.title"}, {"slug", "data.attributes.slug"}},
            "json",
            R"({"data":{"attributes":{"slug":"s","title":"T"}}})"},
           {{{"title", "post"}, {"slug", "post.slug"}}, "json", R"({"post":{"slug":"s"}})"},
           {{{"slug", "post.slug"}, {"title", "post"}}, "json", R"({"post":"T"})"},
           {{{"title", "a..b"}}, "json", R"({"a":{"":{"b":"T"}}})"},
           {{{"title", ".x."}}, "json", R"({"":{"x":{"":"T"}}})"},
           {{{"title", "t"}, {"title", "u"}, {"slug", "t"}}, "json", R"({"t":"s","u":"T"})"},
           {{{"nothing", "n"}, {"title", "t"}}, "json", R"({"t":"T"})"},
           {{{"images", "pics"}, {"title", "t"}}, "none", R"({"t":"T"})"},
           {{{"images", "pics"}}, "json", R"({"pics":[{"name":"a.jpg"}]})"},
           {{{"images", "pics"}}, "multipart", R"({"pics":[{"name":"a.jpg"}]})"},
           {{}, "json", "{}"},
       })) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(util::write_json(map_website_fields(values, mapping(c.fields, c.images))), c.body);
  }
}

TEST(WebsiteFields, MultipartItemsCarryNoBytes) {
  util::FakeClock clock;
  std::vector<ArticleImage> pictures = {{.name = "f1.jpg", .data = "abc"}};
  json values = website_field_values(article(), pictures, InlineData::no, clock);
  // The list in the body only describes the pictures here. The empty alt and caption and the 0 are
  // what an ArticleImage holds when just its name and data are given.
  json body = map_website_fields(values, mapping({{"images", "images"}}, "multipart"));
  EXPECT_EQ(util::write_json(body),
            R"({"images":[{"alt":"","caption":"","mime":"image/jpeg","name":"f1.jpg",)"
            R"("timestamp_ms":0}]})");
}

}  // namespace
}  // namespace quillory::exports
