// Publishing a stored article to a website, on a real database and job
// folders, against a loopback website.
#include "export/website_publish.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "db/export.hpp"
#include "document_nodes.hpp"
#include "export/publish_fixture.hpp"
#include "peers/website_fake.hpp"
#include "support/temp_dir.hpp"

namespace quillory::exports {
namespace website_publish_test {

using namespace nodes;
using peers::WebsiteFake;
using testing::kJobId;

// Maps each name in kWebsiteFields to a path under "post", so "title" lands at
// body["post"]["title"]. A test can then read any field the publisher filled in through
// json_body(...)["post"].
WebsiteConfig every_field(const WebsiteFake& fake, std::string images = "none",
                          std::string auth = "none") {
  WebsiteConfig config{.url = fake.url(),
                       .method = "POST",
                       .auth = std::move(auth),
                       .auth_header = "",
                       .images = std::move(images)};
  for (std::string_view name : kWebsiteFields)
    config.fields.push_back({std::string(name), "post." + std::string(name)});
  return config;
}

// Each test gets a fresh fixture from gtest, so the request list of the fake website starts empty
// and counts in a test cover that test alone. The database, secrets and job folder come from the
// base class.
class WebsitePublishTest : public testing::PublishTest {
 protected:
  WebsitePublishTest() {
    // The unreadable picture stands between two that can be read, so a publisher that stopped at
    // the first failure would lose f2.jpg and miss the expected count of two.
    add_article(doc({heading(1, "Stored title"), paragraph("Body."), picture("frames/f1.jpg"),
                     picture("frames/missing.jpg"), picture("frames/f2.jpg")}));
  }

  std::expected<SendResult, AppError> publish(std::string_view target = "site",
                                              std::string_view status = "publish") {
    return publish_job_to_website(context(), kJobId, target, status);
  }

  WebsiteFake fake_;
};

TEST_F(WebsitePublishTest, SendsTheStoredArticleWithItsFileAndJob) {
  // In "json" mode the pictures travel inside the body as base64, so the "images" field can be
  // checked along with the text fields.
  add_website("site", every_field(fake_, "json"));
  auto r = publish();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->images_sent, 2u);
  ASSERT_EQ(fake_.requests().size(), 1u);
  json post = WebsiteFake::json_body(fake_.requests()[0])["post"];
  EXPECT_EQ(post["title"], "Stored title");
  EXPECT_EQ(post["status"], "publish");
  EXPECT_EQ(post["slug"], "the-slug");
  EXPECT_EQ(post["meta_title"], "Meta title");
  EXPECT_EQ(post["excerpt"], "A short description.");
  EXPECT_EQ(post["keywords"].size(), 6u);
  EXPECT_EQ(post["word_count"], 321);
  EXPECT_EQ(post["reading_minutes"], 2);
  EXPECT_EQ(post["source_url"], "https://example.com/v.mp4");
  // Compared as parsed JSON, so the order of the keys inside the question and answer object does
  // not matter.
  EXPECT_EQ(post["faq"], json::parse(R"([{"answer":"Yes.","question":"Does it work?"}])"));
  EXPECT_EQ(post["published_at"], "2024-01-02T03:04:05Z");  // the fake clock
  // The level 1 heading repeats the title, which has a field of its own, so it must not appear in
  // the content as well.
  EXPECT_EQ(post["content_html"].get<std::string>().find("<h1>"), std::string::npos);
  // The picture that was left out leaves no gap: f2.jpg, third in the document, is at index 1.
  ASSERT_EQ(post["images"].size(), 2u);
  EXPECT_EQ(post["images"][1]["name"], "f2.jpg");
  EXPECT_TRUE(post["images"][1].contains("data_base64"));
  // The picture that could not be read is sent nowhere, so nothing links it.
  for (const char* content : {"content_html", "content_markdown"}) {
    SCOPED_TRACE(content);
    const std::string text = post[content];
    EXPECT_NE(text.find("f1.jpg"), std::string::npos) << text;
    EXPECT_NE(text.find("f2.jpg"), std::string::npos) << text;
    EXPECT_EQ(text.find("missing.jpg"), std::string::npos) << text;
  }
  EXPECT_EQ(r->message, "Published.");
}

TEST_F(WebsitePublishTest, OnlyTheExactPublishPublishes) {
  add_website("site", every_field(fake_));
  // A different case, an empty string, another word and a leading space all have to end as a
  // draft. Only the exact word makes the article public.
  for (std::string status : {"Publish", "", "schedule", " publish", "publish"}) {
    SCOPED_TRACE(status);
    auto sent = publish("site", status);
    ASSERT_TRUE(sent);
    // One website serves the whole loop and its requests pile up, so the newest one belongs to
    // this status.
    json post = WebsiteFake::json_body(fake_.requests().back())["post"];
    EXPECT_EQ(post["status"], status == "publish" ? "publish" : "draft");
    // A draft the site took was not published.
    EXPECT_EQ(sent->message, status == "publish" ? "Published." : "Saved as a draft.");
    EXPECT_FALSE(post.contains("images"));  // mode "none" sends no picture field
    // The site finds the pictures itself: each keeps its name.
    EXPECT_NE(post["content_markdown"].get<std::string>().find("missing.jpg"), std::string::npos);
  }
}

TEST_F(WebsitePublishTest, PictureCountsByMode) {
  quillory::testing::write_file(job_dir() / "frames/f3.jpg", testing::frame_jpeg(200));
  WebsiteConfig json_mode = every_field(fake_, "json");
  // In "json" mode images_sent counts the pictures read for the request, whether or not a field
  // maps them: three are expected here with only the title mapped.
  json_mode.fields = {{"title", "title"}};  // no "images" mapping
  add_website("json", json_mode);
  add_website("multipart", every_field(fake_, "multipart"));
  // Replaces the fixture's article with one whose three pictures all exist, so a lower count can
  // only come from the mode or from the file removed below.
  ASSERT_TRUE(db::store_generated_article(
      pool_, kJobId, "Three", "en",
      R"({"content":[{"attrs":{"src":"frames/f1.jpg"},"type":"videoFrame"},)"
      R"({"attrs":{"src":"frames/f2.jpg"},"type":"videoFrame"},)"
      R"({"attrs":{"src":"frames/f3.jpg"},"type":"videoFrame"}],"type":"doc"})",
      3, "v1"));
  EXPECT_EQ(publish("json")->images_sent, 3u);

  // Has to follow the first publish, which needs all three files. The second then reads two of
  // three and must report two.
  std::filesystem::remove(job_dir() / "frames/f3.jpg");
  auto r = publish("multipart");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->images_sent, 2u);
  int files = 0;
  // Counts the file parts the website received, so the reported number is checked against what
  // went over the wire.
  for (const auto& part : WebsiteFake::form_fields(fake_.requests().back()))
    files += part.name == "images[]";
  EXPECT_EQ(files, 2);
}

TEST_F(WebsitePublishTest, FailuresInStepOrder) {
  add_website("none", every_field(fake_));
  add_website("bearer", every_field(fake_, "none", "bearer"), "tok");
  add_wordpress("wp", "https://blog.example", "editor", "app pass");
  // Takes away the token but keeps the website itself, so the lookup of the website succeeds and
  // the missing login is what stops the send.
  ASSERT_TRUE(secrets_.remove("bearer"));

  // Folds success and failure into one string. The text starts with the kind of the error, such as
  // "not found: ", so each check covers kind and message together.
  auto error = [&](std::string_view target) {
    auto r = publish(target);
    return r ? std::string("sent") : r.error().text();
  };
  EXPECT_EQ(error("gone"), "not found: That website is no longer connected.");
  EXPECT_EQ(error("wp"),
            "invalid state: The settings of this website are damaged. Edit it and save again.");
  EXPECT_EQ(error("bearer"),
            "invalid input: The token or key for this website is missing. Edit the website and "
            "enter it again.");
  EXPECT_EQ(error("none"), "sent");  // nothing stored, and none needed
  ASSERT_EQ(fake_.requests().size(), 1u);

  // Fails one access to the credential store. Even a website without a login stops here: a store
  // that cannot be read is an error, while a store with no entry is not.
  store_.fail_next = platform::CredentialError{platform::CredentialError::Kind::failed, "locked"};
  EXPECT_EQ(error("none"), "internal error: could not read the API key: locked");

  // The parser's position is part of the message: in {"title": 5} the number is the 11th
  // character.
  quillory::testing::write_file(job_dir() / writing::kArticleFile, "{\"title\": 5}");
  EXPECT_EQ(error("none"),
            "internal error: invalid type: integer `5`, expected a string at line 1 column 11");
  std::filesystem::remove(job_dir() / writing::kArticleFile);
  EXPECT_EQ(error("none"), "not found: The article file is missing. Generate the article again.");

  // The article file is still missing at this point, yet the error is about the stored document.
  // That shows the document is parsed before the file is read.
  db::testing::exec_sql(pool_, "UPDATE articles SET doc_json = '{not json'");
  EXPECT_TRUE(error("none").starts_with("internal error: key must be a string at line 1"))
      << error("none");
  db::testing::exec_sql(pool_, "DELETE FROM articles");
  EXPECT_EQ(error("none"), "not found: This video has no article yet.");
  // Still the one request from the successful send: every failure above ended before anything
  // reached the website.
  EXPECT_EQ(fake_.requests().size(), 1u);
}

TEST_F(WebsitePublishTest, JobRowMissing) {
  add_website("none", every_field(fake_));
  // A job row removed under a kept article (foreign keys off for this
  // connection only) leaves "job {id}".
  db::testing::exec_sql(pool_,
                        "PRAGMA foreign_keys = OFF; DELETE FROM jobs; PRAGMA foreign_keys = ON;");
  auto r = publish("none");
  ASSERT_FALSE(r);
  // Compares the whole error, kind and message, so the missing job cannot pass for a missing
  // article or website.
  EXPECT_EQ(r.error(), AppError::not_found(std::string("job ") + kJobId));
  EXPECT_TRUE(fake_.requests().empty());
}

}  // namespace website_publish_test
}  // namespace quillory::exports
