// The WordPress module's rules, and the replies a real site will not give,
// against a loopback WordPress fake.
#include "export/wordpress.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "document_nodes.hpp"
#include "export/publish_fixture.hpp"
#include "export/publish_http.hpp"
#include "export/secret_scrub.hpp"
#include "export/website_send.hpp"
#include "peers/wordpress_fake.hpp"
#include "support/login_echoes.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace quillory::exports {
namespace wordpress_test {

namespace fs = std::filesystem;
using namespace nodes;
using namespace std::chrono_literals;
using peers::Reply;
using peers::WordPressFake;

constexpr std::string_view kLoginSentence =
    "WordPress did not accept the username or application password. Create an application "
    "password under Users → Profile and paste it here.";
constexpr std::string_view kNotAllowed =
    "This WordPress user is not allowed to publish. Use an Author, Editor or Administrator "
    "account.";
constexpr std::string_view kNoRest =
    "The WordPress REST API was not found at this address. Check the site address, and that "
    "pretty permalinks are enabled.";

net::HttpLimits quick_limits() {
  net::HttpLimits limits = wordpress_http_limits();
  limits.connect = 2s;
  limits.total = 10s;
  return limits;
}

TEST(WordPressRules, SiteAddress) {
  const std::string https =
      "Use https:// for your site address. Passwords must not be sent over plain http (only "
      "localhost sites are allowed).";
  const std::string scheme =
      "Enter the site address starting with https://, for example https://blog.example.com.";
  const std::string login(kLoginInAddress);
  struct Case {
    std::string typed;
    std::string outcome;  // the address, or the sentence
  };
  for (const auto& c : std::to_array<Case>({
           {" https://s.example/wp-admin/ ", "https://s.example"},
           {"https://s.example/blog/wp-json", "https://s.example/blog"},
           {"https://s.example/wp-admin/wp-json", "https://s.example/wp-admin"},
           {"https://s.example/wp-json/wp-admin", "https://s.example"},
           {"https://s.example//wp-admin", "https://s.example/"},
           {"https://s.example///", "https://s.example"},
           {"HTTPS://s.example", scheme},
           {"s.example", scheme},
           {"", scheme},
           {"http://localhost", "http://localhost"},
           {"http://LocalHost:8080/", "http://LocalHost:8080"},
           {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
           {"http://[::1]/wp", "http://[::1]/wp"},
           {"http://blog.local", "http://blog.local"},
           {"http://blog.test:8080", "http://blog.test:8080"},
           {"http://127.evil.example", https},
           {"http://www.localnews.com", https},
           {"http://x.test@evil.example", login},
           {"https://editor:pass@blog.example/wp-admin/", login},
           {"https://editor@blog.example", login},
           {"http://editor:pass@localhost", login},
           {"https://editor:p@ss@", login},
           {"https://blog.example/@editor", "https://blog.example/@editor"},
           {"http://evil.example/.local/", https},
           {"http://10.0.0.2", https},
       })) {
    SCOPED_TRACE(c.typed);
    auto r = normalize_wordpress_url(c.typed);
    EXPECT_EQ(r ? *r : r.error().message(), c.outcome);
  }
}

TEST(WordPressRules, AuthorizationHeader) {
  WordPressSite spaced{"https://s.example", "ed itor", "abcd EFGH 1234"};
  WordPressSite packed{"https://s.example", "ed itor", "abcdEFGH1234"};
  EXPECT_EQ(basic_auth_header(spaced), basic_auth_header(packed));
  EXPECT_EQ(basic_auth_header(packed), "Basic " + util::encode_base64("ed itor:abcdEFGH1234"));
  WordPressSite tabbed{"https://s.example", "a", "x\ty"};
  EXPECT_EQ(basic_auth_header(tabbed), "Basic " + util::encode_base64("a:x\ty"));
}

TEST(WordPressRules, ErrorSentences) {
  const std::string long_message(300, 'w');
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  for (const auto& c : std::to_array<Case>({
           {401, "", std::string(kLoginSentence)},
           {403, R"({"code":"invalid_username","message":"x"})", std::string(kLoginSentence)},
           {400, R"({"code":"incorrect_password"})", std::string(kLoginSentence)},
           {403, "{}", std::string(kNotAllowed)},
           {404, R"({"code":"rest_cannot_create"})", std::string(kNotAllowed)},
           {400, R"({"code":"rest_cannot_upload"})", std::string(kNotAllowed)},
           {404, "<html>", std::string(kNoRest)},
           {400, R"({"code":"rest_no_route"})", std::string(kNoRest)},
           {400, R"({"code":"Rest_No_Route","message":"Said so."})", "WordPress said: Said so."},
           {500, R"({"message":""})", "WordPress returned an error (500 Internal Server Error)."},
           {502, "<html>Bad gateway</html>", "WordPress returned an error (502 Bad Gateway)."},
           {599, "", "WordPress returned an error (599 <unknown status code>)."},
           {500, R"({"message":")" + long_message + R"("})",
            "WordPress said: " + long_message.substr(0, 200)},
           {301, R"({"code":"rest_no_route"})", std::string(kRedirectSentence)},
           {302, "", std::string(kRedirectSentence)},
           {303, "<html>", std::string(kRedirectSentence)},
           {307, R"({"message":"Moved."})", std::string(kRedirectSentence)},
           {308, "", std::string(kRedirectSentence)},
           {304, "", "WordPress returned an error (304 Not Modified)."},
       })) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(wordpress_error_message(static_cast<std::uint16_t>(c.status), c.body),
              AppError::invalid_input(c.sentence));
  }
}

// A job folder with frames, one whose name holds a quote, and a link out.
class WordPressFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillory::testing::write_file(job_ / "frames/f1.jpg", testing::frame_jpeg(40));
    quillory::testing::write_file(job_ / "frames/f2.jpg", testing::frame_jpeg(120));
    quillory::testing::write_file(job_ / "frames/f3.jpg", testing::frame_jpeg(200));
    quillory::testing::write_file(job_ / "frames/q\"uo\\te.jpg", testing::frame_jpeg(80));
    quillory::testing::write_file(dir_ / "secret.jpg", "SECRET");
    fs::create_symlink("../../secret.jpg", job_ / "frames/out.jpg");
  }

  WordPressSite site() const { return {fake_.base_url(), "editor", "abcd efgh"}; }

  std::expected<PublishResult, AppError> publish(const json& document,
                                                 std::optional<std::int64_t> date = std::nullopt,
                                                 writing::Seo seo = {}) {
    return publish_wordpress_post(site(), "Title", document, seo, job_, "publish", date,
                                  quick_limits());
  }

  quillory::testing::TempDir dir_;
  fs::path job_ = dir_ / "job";
  WordPressFake fake_;
};

TEST_F(WordPressFakeTest, PublishesPicturesTagsAndPost) {
  writing::Seo seo{.meta_title = "",
                   .meta_description = "",
                   .slug = "",
                   .keywords = {"a", "b", "", "d", "e", "f"}};
  fake_.reply("POST", "tags", Reply::json(400, R"({"code":"term_exists","data":{"term_id":5}})"));
  fake_.reply("POST", "tags", Reply::text(500, "<html>"));
  json document =
      doc({heading(1, "Title"), picture("frames/out.jpg"), picture("frames/f2.jpg", "alt2", "cap2"),
           picture("frames/q\"uo\\te.jpg"), picture("frames/f2.jpg")});
  auto r = publish(document, std::nullopt, seo);
  ASSERT_TRUE(r) << r.error().text();

  auto uploads = fake_.requests("POST", "media");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(WordPressFake::upload_name(uploads[0]), "f2.jpg");
  EXPECT_EQ(uploads[0].header("Content-Type"), "image/jpeg");
  EXPECT_EQ(uploads[0].body, testing::frame_jpeg(120));
  EXPECT_EQ(WordPressFake::upload_name(uploads[1]), "quote.jpg");
  auto texts = fake_.requests("POST", "media/*");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].path, "/wp-json/wp/v2/media/100");
  EXPECT_EQ(WordPressFake::json_body(texts[0]), json({{"alt_text", "alt2"}, {"caption", "cap2"}}));
  EXPECT_EQ(fake_.requests("POST", "tags").size(), 5u);

  auto posts = fake_.requests("POST", "posts");
  ASSERT_EQ(posts.size(), 1u);
  json post = WordPressFake::json_body(posts[0]);
  EXPECT_EQ(post["tags"], json({5, 10, 11, 12}));  // "a" exists, "b" failed, then "", "d", "e"
  EXPECT_EQ(post["featured_media"], 100);
  EXPECT_EQ(post["status"], "publish");
  EXPECT_EQ(post["excerpt"], "");
  EXPECT_FALSE(post.contains("slug"));
  EXPECT_FALSE(post.contains("date_gmt"));
  std::string content = post["content"];
  EXPECT_EQ(content.find("<h1>"), std::string::npos);
  EXPECT_NE(content.find(fake_.base_url() + "/wp-content/uploads/f2.jpg"), std::string::npos);
  for (const auto& request : fake_.requests()) EXPECT_TRUE(fake_.authorized(request));

  EXPECT_EQ(r->warnings, std::vector<std::string>{});
  EXPECT_EQ(*r,
            (PublishResult{.id = 77,
                           .link = fake_.base_url() + "/?p=77",
                           .edit_link = site().base_url + "/wp-admin/post.php?post=77&action=edit",
                           .status = "publish",
                           .images_uploaded = 2}));
}

TEST_F(WordPressFakeTest, DatedPostsAreFuture) {
  auto r = publish(doc({paragraph("x")}), 1700000000, {.meta_description = "d", .slug = "s"});
  ASSERT_TRUE(r) << r.error().text();
  json post = WordPressFake::json_body(fake_.requests("POST", "posts").at(0));
  EXPECT_EQ(post["status"], "future");
  EXPECT_EQ(post["date_gmt"], "2023-11-14T22:13:20");
  EXPECT_EQ(post["slug"], "s");
  EXPECT_EQ(post["excerpt"], "d");
  EXPECT_EQ(post["tags"], json::array());
  EXPECT_FALSE(post.contains("featured_media"));
  EXPECT_EQ(r->status, "future");
}

TEST_F(WordPressFakeTest, APictureThatIsNotOneIsLeftOutBeforeAnyUpload) {
  quillory::testing::write_file(job_ / "frames/broken.jpg", "not a picture at all");
  quillory::testing::write_file(job_ / "frames/cut.jpg", testing::frame_jpeg(60).substr(0, 2));
  auto r = publish(doc({picture("frames/broken.jpg"), picture("frames/f1.jpg"),
                        picture("frames/cut.jpg"), picture("frames/f2.jpg")}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->images_uploaded, 2u);
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{
                "The picture \"broken.jpg\" could not be read as a picture and was left out.",
                "The picture \"cut.jpg\" could not be read as a picture and was left out."}));
  auto uploads = fake_.requests("POST", "media");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(WordPressFake::upload_name(uploads[0]), "f1.jpg");
  EXPECT_EQ(WordPressFake::upload_name(uploads[1]), "f2.jpg");
  json post = WordPressFake::json_body(fake_.requests("POST", "posts").at(0));
  EXPECT_EQ(post["featured_media"], 100);
  const std::string content = post["content"];
  EXPECT_EQ(content.find("broken.jpg"), std::string::npos);
  EXPECT_EQ(content.find("cut.jpg"), std::string::npos);
}

TEST_F(WordPressFakeTest, TitleAndExcerptGoAsText) {
  auto r = publish_wordpress_post(site(), "Vectors<T> & <script>alert(1)</script>",
                                  doc({paragraph("x")}), {.meta_description = "a < b & \"c\""},
                                  job_, "publish", std::nullopt, quick_limits());
  ASSERT_TRUE(r) << r.error().text();
  json post = WordPressFake::json_body(fake_.requests("POST", "posts").at(0));
  EXPECT_EQ(post["title"], "Vectors&lt;T&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;");
  EXPECT_EQ(post["excerpt"], "a &lt; b &amp; \"c\"");
}

// A site (or a proxy) that quotes the password it got, spaced or unspaced,
// in any encoding: no error, link or name quotes the reply, an error says
// why, and what the post's reply held in numbers is still read.
TEST_F(WordPressFakeTest, AnEchoedPasswordLeavesTheReplyOut) {
  using quillory::testing::echoed;
  const std::string left_out(kReplyLeftOut);
  std::vector<quillory::testing::EchoedLogin> echoes = quillory::testing::login_echoes("abcd efgh");
  for (auto& echo : quillory::testing::login_echoes("abcdefgh")) {
    echo.name += ", as sent";
    echoes.push_back(std::move(echo));
  }
  for (const auto& echo : echoes) {
    SCOPED_TRACE(echo.name);
    fake_.reply("POST", "posts",
                Reply::json(500, echoed({{"message", "refused " + echo.text}}, echo).dump()));
    EXPECT_EQ(publish(doc({paragraph("x")})).error(),
              AppError::invalid_input("WordPress returned an error (500 Internal Server Error). " +
                                      left_out));
    fake_.reply("POST", "posts", Reply::json(401, echoed({{"code", echo.text}}, echo).dump()));
    EXPECT_EQ(publish(doc({paragraph("x")})).error(),
              AppError::invalid_input(std::string(kLoginSentence) + " " + left_out));

    fake_.reply(
        "POST", "posts",
        Reply::json(201,
                    echoed({{"id", 9}, {"status", "future"}, {"link", echo.text}}, echo).dump()));
    auto published = publish(doc({paragraph("x")}), 4102444800);
    ASSERT_TRUE(published) << published.error().text();
    EXPECT_EQ(published->id, 9);
    EXPECT_EQ(published->link, "");
    EXPECT_EQ(published->status, "future");  // the one sent
    EXPECT_EQ(published->warnings, std::vector<std::string>{left_out});

    fake_.reply(
        "POST", "media",
        Reply::json(201,
                    echoed({{"id", 3}, {"source_url", "https://x/" + echo.text}}, echo).dump()));
    EXPECT_EQ(publish(doc({picture("frames/f1.jpg")})).error(),
              AppError::invalid_input("WordPress did not return an image address. " + left_out));

    fake_.reply("GET", "users/me", Reply::json(200, echoed({{"name", echo.text}}, echo).dump()));
    EXPECT_EQ(test_wordpress_connection(site(), quick_limits()).value(), "editor");
    fake_.reply(
        "GET", "posts/*",
        Reply::json(200, echoed({{"status", "publish"}, {"link", echo.text}}, echo).dump()));
    auto state = fetch_wordpress_post_status(site(), 77, quick_limits()).value();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, "");
    EXPECT_EQ(state->link, "");
  }
  // Every request carried the password as sent.
  for (const auto& request : fake_.requests())
    EXPECT_EQ(request.header("Authorization"), basic_auth_header(site()));
}

TEST_F(WordPressFakeTest, ARedirectAsksForTheFinalAddress) {
  fake_.reply("GET", "users/me", Reply::json(301, "{}"));
  EXPECT_EQ(test_wordpress_connection(site(), quick_limits()).error(),
            AppError::invalid_input(std::string(kRedirectSentence)));
  fake_.reply("POST", "posts", Reply::json(308, R"({"message":"Moved."})"));
  EXPECT_EQ(publish(doc({})).error(), AppError::invalid_input(std::string(kRedirectSentence)));
  EXPECT_EQ(fake_.requests("POST", "posts").size(), 1u);  // not followed
}

TEST_F(WordPressFakeTest, UploadRepliesThatEndPublishing) {
  json three = doc({picture("frames/f1.jpg"), picture("frames/f2.jpg"), picture("frames/f3.jpg")});
  struct Case {
    Reply reply;
    AppError error;
  };
  for (const auto& c : std::to_array<Case>({
           {Reply::json(201, R"({"source_url":"http://x/a.jpg"})"),
            AppError::internal("WordPress did not return an image id")},
           {Reply::json(201, R"({"id":1.0,"source_url":"http://x/a.jpg"})"),
            AppError::internal("WordPress did not return an image id")},
           {Reply::json(201, R"({"id":3})"),
            AppError::internal("WordPress did not return an image address")},
       })) {
    SCOPED_TRACE(c.error.message());
    WordPressFake fake;
    fake.reply("POST", "media", c.reply);
    auto r = publish_wordpress_post({fake.base_url(), "editor", "abcdefgh"}, "T", three, {}, job_,
                                    "draft", std::nullopt, quick_limits());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(fake.requests("POST", "posts").empty());
  }

  // The third upload fails: the first two stay on the site and no post is made.
  fake_.reply("POST", "media", Reply::json(201, R"({"id":1,"source_url":"http://x/1.jpg"})"));
  fake_.reply("POST", "media", Reply::json(201, R"({"id":2,"source_url":"http://x/2.jpg"})"));
  fake_.reply("POST", "media", Reply::json(500, R"({"code":"x","message":"Disk full."})"));
  auto r = publish(three);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::invalid_input("WordPress said: Disk full."));
  EXPECT_EQ(fake_.requests("POST", "media").size(), 3u);
  EXPECT_TRUE(fake_.requests("POST", "posts").empty());
}

TEST_F(WordPressFakeTest, PostRepliesThatAreNotJson) {
  fake_.reply("POST", "posts", Reply::text(201, "<html>created</html>", "text/html"));
  auto r = publish(doc({paragraph("x")}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, 0);
  EXPECT_EQ(r->link, "");
  EXPECT_EQ(r->status, "publish");
  EXPECT_EQ(r->edit_link, site().base_url + "/wp-admin/post.php?post=0&action=edit");

  fake_.reply("POST", "posts", Reply::json(404, R"({"code":"rest_cannot_create"})"));
  EXPECT_EQ(publish(doc({})).error(), AppError::invalid_input(std::string(kNotAllowed)));
}

TEST_F(WordPressFakeTest, ConnectionAndStatusReplies) {
  EXPECT_EQ(test_wordpress_connection(site(), quick_limits()).value(), WordPressFake::kName);
  fake_.reply("GET", "users/me", Reply::json(200, R"({"id":1})"));
  EXPECT_EQ(test_wordpress_connection(site(), quick_limits()).value(), "editor");
  fake_.reply("GET", "users/me", Reply::text(200, "<html>", "text/html"));
  EXPECT_EQ(test_wordpress_connection(site(), quick_limits()).value(), "editor");
  WordPressSite wrong{fake_.base_url(), "editor", "nope"};
  EXPECT_EQ(test_wordpress_connection(wrong, quick_limits()).error(),
            AppError::invalid_input(std::string(kLoginSentence)));
  EXPECT_EQ(fake_.requests("GET", "users/me").back().target,
            "/wp-json/wp/v2/users/me?context=edit");

  auto state = fetch_wordpress_post_status(site(), 77, quick_limits());
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->status, "future");
  EXPECT_EQ(fake_.requests("GET", "posts/*").back().target, "/wp-json/wp/v2/posts/77?context=edit");
  fake_.reply("GET", "posts/*", Reply::text(200, "<html>", "text/html"));
  state = fetch_wordpress_post_status(site(), 77, quick_limits());
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->status, "");
  EXPECT_EQ((*state)->link, "");
  fake_.reply("GET", "posts/*", Reply::json(404, R"({"code":"rest_post_invalid_id"})"));
  EXPECT_EQ(fetch_wordpress_post_status(site(), 77, quick_limits()).value(), std::nullopt);
  fake_.reply("GET", "posts/*", Reply::json(401, "{}"));
  EXPECT_EQ(fetch_wordpress_post_status(site(), 77, quick_limits()).error(),
            AppError::invalid_input(std::string(kLoginSentence)));

  auto drafted = update_wordpress_post(site(), 77, "draft", std::nullopt, quick_limits());
  ASSERT_TRUE(drafted) << drafted.error().text();
  EXPECT_EQ(WordPressFake::json_body(fake_.requests("POST", "posts/*").back()),
            json({{"status", "draft"}}));
  fake_.reply("POST", "posts/*", Reply::json(200, R"({"status":"publish","link":"https://x/p"})"));
  auto live = update_wordpress_post(site(), 77, "future", 5, quick_limits());
  ASSERT_TRUE(live) << live.error().text();
  EXPECT_EQ(live->status, "publish");
  EXPECT_EQ(live->link, "https://x/p");
  ASSERT_TRUE(update_wordpress_post(site(), 77, "future", 0, quick_limits()));
  EXPECT_EQ(WordPressFake::json_body(fake_.requests("POST", "posts/*").back()),
            json({{"date_gmt", "1970-01-01T00:00:00"}, {"status", "future"}}));
  fake_.reply("POST", "posts/*", Reply::json(404, R"({"code":"rest_post_invalid_id"})"));
  EXPECT_EQ(update_wordpress_post(site(), 77, "draft", std::nullopt, quick_limits()).error(),
            AppError::not_found("That post no longer exists on the site."));
}

TEST_F(WordPressFakeTest, NoReply) {
  std::string closed;
  int port = 0;
  {
    WordPressFake gone;
    closed = gone.base_url();
    port = gone.server().port();
  }
  WordPressSite site{closed, "editor", "abcdefgh"};
  auto r = test_wordpress_connection(site, quick_limits());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("Could not reach the site: ")) << r.error().text();
  EXPECT_EQ(r.error().message().find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(r.error().message().find(std::to_string(port)), std::string::npos);
  EXPECT_EQ(r.error().message().find("abcdefgh"), std::string::npos);

  Reply stalled = Reply::json(201, "{}");
  stalled.chunks = {"{", "}"};
  stalled.stall_after = 1;
  fake_.reply("POST", "posts", stalled);
  net::HttpLimits limits = quick_limits();
  limits.total = 400ms;
  auto started = std::chrono::steady_clock::now();
  auto post =
      publish_wordpress_post(this->site(), "T", doc({}), {}, job_, "draft", std::nullopt, limits);
  ASSERT_FALSE(post);
  EXPECT_TRUE(post.error().message().starts_with("Could not reach the site: "));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);  // ten times the total limit
}

class LoadTargetTest : public testing::PublishTest {};

TEST_F(LoadTargetTest, StoredSiteWithItsPassword) {
  add_wordpress("wp", "https://blog.example", "editor", "app pass");
  add_wordpress("bare", "https://blog.example", "editor", std::nullopt);
  auto site = load_export_target(context(), "wp");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->base_url, "https://blog.example");
  EXPECT_EQ(site->username, "editor");
  EXPECT_EQ(site->app_password, "app pass");
  EXPECT_EQ(load_export_target(context(), "gone").error(),
            AppError::not_found("That site is no longer connected."));
  EXPECT_EQ(load_export_target(context(), "bare").error(),
            AppError::invalid_state("The application password for this site is missing. Edit "
                                    "the site and paste it again."));
  store_.fail_next = platform::CredentialError{platform::CredentialError::Kind::failed, "locked"};
  EXPECT_EQ(load_export_target(context(), "bare").error(),
            AppError::internal("could not read the API key: locked"));
}

}  // namespace wordpress_test
}  // namespace quillory::exports
