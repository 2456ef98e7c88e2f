/*
 * Exercises the settings of a website export target from entry to storage. validate_website_target
 * turns entered settings into a tidied copy or gives the sentence to show;
 * serialize_website_config and deserialize_website_config carry settings to JSON text and back,
 * and parse_website_config reads the text kept with a stored target. Validation tidies or refuses
 * values, while parsing checks the shape of the text and returns the values as stored.
 * default_website_name derives a name for the target from its address.
 */
#include "export/website_config.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "db/export.hpp"

namespace quillory::exports {
namespace {

constexpr std::string_view kLogin =
    "Do not put a username or password in the address. Use the authentication settings instead.";
constexpr std::string_view kPlainHttp =
    "Use https:// so the login is not sent in the open (plain http is only allowed for "
    "localhost).";
constexpr std::string_view kFullAddress =
    "Enter the full API address starting with https://, for example "
    "https://blog.example.com/api/posts.";
constexpr std::string_view kBasicUser = "Enter the username for basic authentication.";
constexpr std::string_view kHeaderName =
    "Enter the header name that carries your key, for example X-API-Key.";
constexpr std::string_view kNoFields =
    "Choose at least one field to send, for example title and content.";

// Passes validation as it stands, so a test changes just the part it is about and a refusal can be
// traced to that change.
WebsiteConfig config(std::string url = "https://blog.example.com/api/posts") {
  return {.url = std::move(url),
          .method = "POST",
          .auth = "bearer",
          .auth_header = "",
          .images = "json",
          .fields = {{"title", "title"}}};
}

// Puts success and failure in one string so that a test needs a single comparison; "accepted"
// matches none of the sentences.
std::string refusal(const WebsiteConfig& c) {
  auto r = validate_website_target(c);
  return r ? std::string("accepted") : r.error().message();
}

TEST(WebsiteValidate, AddressRules) {
  struct Case {
    std::string url;
    std::string outcome;  // the stored url, or the sentence
  };
  for (const auto& c : std::to_array<Case>({
           {" \u00a0https://blog.example.com/api/posts?x=1#top \t",
            "https://blog.example.com/api/posts?x=1"},
           {"https://user:pw@blog.example.com/api", std::string(kLogin)},
           {"http://user@localhost/api", std::string(kLogin)},
           {"https://blog.example.com/api/@me?by=a@b", "https://blog.example.com/api/@me?by=a@b"},
           {"http://localhost/api", "http://localhost/api"},
           {"http://LOCALHOST:8080/api", "http://LOCALHOST:8080/api"},
           {"http://[::1]:9/api", "http://[::1]:9/api"},
           {"http://127.0.0.1/api", "http://127.0.0.1/api"},
           {"http://blog.local/api", "http://blog.local/api"},
           {"http://site.test:8080/api", "http://site.test:8080/api"},
           {"http://127.evil.example/api", std::string(kPlainHttp)},
           {"http://www.localnews.com/api", std::string(kPlainHttp)},
           {"http://api.testing.io/api", std::string(kPlainHttp)},
           {"http://192.168.1.2/api", std::string(kPlainHttp)},
           {"HTTPS://blog.example.com/api", std::string(kFullAddress)},
           {"blog.example.com/api", std::string(kFullAddress)},
           {"ftp://blog.example.com/api", std::string(kFullAddress)},
           {"", std::string(kFullAddress)},
           {"https://", "https://"},
       })) {
    SCOPED_TRACE(c.url);
    auto r = validate_website_target(config(c.url));
    EXPECT_EQ(r ? r->url : r.error().message(), c.outcome);
    if (!r) {
      EXPECT_EQ(r.error().kind(), AppError::Kind::invalid_input);
    }
  }
}

TEST(WebsiteValidate, AddressErrorsComeBeforeEverythingElse) {
  // The config breaks several rules at once, and mending the address step by step uncovers the
  // next sentence: login, then plain http, then the username. It is missing because config()
  // leaves auth_header empty, and it is reported before the empty field list.
  WebsiteConfig c = config("http://user@blog.example.com/api");
  c.auth = "basic";
  c.fields.clear();
  EXPECT_EQ(refusal(c), kLogin);
  c.url = "http://blog.example.com/api";
  EXPECT_EQ(refusal(c), kPlainHttp);
  c.url = "https://blog.example.com/api";
  EXPECT_EQ(refusal(c), kBasicUser);
}

TEST(WebsiteValidate, MethodAuthAndImagesNormalise) {
  struct Case {
    std::string method, auth, images;
    std::string want_method, want_auth, want_images;
  };
  // Unknown values fall back instead of being refused: the method to POST, auth and images to
  // "none". The method ignores case but is not trimmed, so "Put" becomes PUT and " put" becomes
  // POST. The other two are case-sensitive, so "Bearer" and "JSON" both end as "none".
  for (const auto& c : std::to_array<Case>({
           {"put", "none", "json", "PUT", "none", "json"},
           {"Put", "bearer", "multipart", "PUT", "bearer", "multipart"},
           {"PATCH", "Bearer", "JSON", "POST", "none", "none"},
           {" put", "token", "files", "POST", "none", "none"},
           {"", "", "", "POST", "none", "none"},
       })) {
    SCOPED_TRACE(c.method + "/" + c.auth + "/" + c.images);
    WebsiteConfig in = config();
    in.method = c.method;
    in.auth = c.auth;
    in.images = c.images;
    auto r = validate_website_target(in);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->method, c.want_method);
    EXPECT_EQ(r->auth, c.want_auth);
    EXPECT_EQ(r->images, c.want_images);
  }
}

TEST(WebsiteValidate, LoginNames) {
  struct Case {
    std::string auth, header;
    std::string outcome;  // the stored auth_header, or the sentence
  };
  // auth_header has two uses, the username for basic and the header name for header. It is trimmed
  // before the check, so two spaces count as no username and the em space after "X-Key" is
  // dropped. A header name with a space, colon, bracket, line break or accented letter is refused,
  // since HTTP allows none of them there and a line break would start another header. For bearer
  // the text is trimmed but its content is not checked.
  for (const auto& c : std::to_array<Case>({
           {"basic", "  ", std::string(kBasicUser)},
           {"basic", " editor ", "editor"},
           {"header", "", std::string(kHeaderName)},
           {"header", "X Key", std::string(kHeaderName)},
           {"header", "X-Key:", std::string(kHeaderName)},
           {"header", "X(Key", std::string(kHeaderName)},
           {"header", "X-Key\r\nHost: evil", std::string(kHeaderName)},
           {"header", "X-Ké", std::string(kHeaderName)},
           {"header", " X-Key\u2003", "X-Key"},
           {"bearer", " anything : at all ", "anything : at all"},
       })) {
    SCOPED_TRACE(c.auth + " [" + c.header + "]");
    WebsiteConfig in = config();
    in.auth = c.auth;
    in.auth_header = c.header;
    auto r = validate_website_target(in);
    EXPECT_EQ(r ? r->auth_header : r.error().message(), c.outcome);
  }
}

TEST(WebsiteValidate, MappingsAreFilteredInOrder) {
  WebsiteConfig in = config();
  // Source names must match exactly, so "Title" and " title" are dropped, as is the row with a
  // blank target. Targets are trimmed. One field may go to two places, so both remaining "title"
  // rows survive in their order.
  in.fields = {
      {"Title", "a"},   {" title", "b"},       {"title", "   "},        {"title", " post.title "},
      {"nothing", "c"}, {"title", "headline"}, {"content_html", "body"}};
  auto r = validate_website_target(in);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fields,
            (std::vector<FieldMap>{
                {"title", "post.title"}, {"title", "headline"}, {"content_html", "body"}}));
  // Neither row survives, and the rule of at least one field looks at what is left, not at what
  // was entered.
  in.fields = {{"Title", "a"}, {"title", " "}};
  EXPECT_EQ(refusal(in), kNoFields);
}

TEST(WebsiteValidate, ValidatingAResultChangesNothing) {
  // The first pass has work to do here: the address is trimmed and cut at "#", "put" becomes PUT,
  // "JSON" becomes "none" and the spaces go. A second pass over that result must find nothing left
  // to change, so saving settings again without an edit cannot alter them.
  WebsiteConfig in{.url = " https://blog.example.com/api#x ",
                   .method = "put",
                   .auth = "header",
                   .auth_header = " X-Key ",
                   .images = "JSON",
                   .fields = {{"title", " t "}, {"slug", "s"}}};
  auto once = validate_website_target(in);
  ASSERT_TRUE(once);
  auto twice = validate_website_target(*once);
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, *once);
}

TEST(WebsiteConfigText, RoundTripsCompactInFieldOrder) {
  WebsiteConfig c = config();
  c.fields.push_back({"slug", "data.slug"});
  std::string text = serialize_website_config(c);
  // Compared character by character, so the order of the keys and the lack of spaces are both part
  // of the expected text.
  EXPECT_EQ(text, R"({"url":"https://blog.example.com/api/posts","method":"POST","auth":"bearer",)"
                  R"("auth_header":"","images":"json","fields":[{"from":"title","to":"title"},)"
                  R"({"from":"slug","to":"data.slug"}]})");
  EXPECT_EQ(deserialize_website_config(text).value(), c);
}

// The tests vary only config_json; nullopt is a target with no settings text at all.
db::ExportTarget stored(std::optional<std::string> config_json) {
  return {.id = "t1",
          .kind = "website",
          .name = "Blog",
          .base_url = "https://blog.example.com",
          .username = "",
          .config_json = std::move(config_json)};
}

TEST(WebsiteConfigText, DamagedStoredTextsGiveOneSentence) {
  const std::string good =
      R"({"url":"u","method":"m","auth":"a","auth_header":"h","images":"i","fields":[]})";
  // Besides text that is absent or not an object, the rows cover a missing key, a key given twice,
  // a null in place of a string, a field row without "to" and text after the closing brace. The
  // repeated key matters because JSON parsers commonly keep one of the two values without
  // complaint.
  for (
      const std::optional<std::string>& text : std::to_array<std::optional<std::string>>({
          std::nullopt,
          "",
          "null",
          "[]",
          R"({"url":"u","method":"m","auth":"a","auth_header":"h","images":"i"})",
          R"({"url":"u","url":"v","method":"m","auth":"a","auth_header":"h","images":"i","fields":[]})",
          R"({"url":null,"method":"m","auth":"a","auth_header":"h","images":"i","fields":[]})",
          R"({"url":"u","method":"m","auth":"a","auth_header":"h","images":"i","fields":[{"from":"title"}]})",
          good + " x",
      })) {
    SCOPED_TRACE(text.value_or("(none)"));
    auto r = parse_website_config(stored(text));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::invalid_state(
                             "The settings of this website are damaged. Edit it and save again."));
  }
  // Extra keys are ignored, trailing white space is fine, and what was
  // written by hand is used as stored.
  auto r = parse_website_config(
      stored(R"({"url":"u","method":"patch","auth":"a","auth_header":"h","images":"i","extra":1,)"
             R"("fields":[{"from":"x","to":"y","note":true}]} )"
             "\n"));
  // Parsing does not validate: validate_website_target would turn "patch" into POST and drop the
  // unknown field "x", but here both come back as stored.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "patch");
  EXPECT_EQ(r->fields, (std::vector<FieldMap>{{"x", "y"}}));
}

TEST(WebsiteConfigText, DefaultNameIsTheHostWithItsPort) {
  // The port stays in the name, so two services on one host can be told apart.
  EXPECT_EQ(default_website_name("https://api.example.com:8443/posts"), "api.example.com:8443");
  EXPECT_EQ(default_website_name("http://localhost/api"), "localhost");
  EXPECT_EQ(default_website_name("https://"), "");
}

}  // namespace
}  // namespace quillory::exports
