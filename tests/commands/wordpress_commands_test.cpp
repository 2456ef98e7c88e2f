// The target list and removal, the WordPress target commands and publishing
// to WordPress at once, against the loopback WordPress fake.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/command_fixture.hpp"
#include "commands/targets.hpp"
#include "commands/wordpress.hpp"
#include "db/scheduled.hpp"
#include "export/document_nodes.hpp"
#include "export/publish_http.hpp"
#include "net/http.hpp"
#include "peers/website_fake.hpp"
#include "peers/wordpress_fake.hpp"
#include "support/proxy_variable.hpp"
#include "util/base64.hpp"

namespace quillory::commands {
namespace {

using namespace exports::nodes;
using peers::Reply;
using peers::WordPressFake;
using testing::CommandTest;
using testing::kJobId;

constexpr std::string_view kLoginSentence =
    "WordPress did not accept the username or application password. Create an application "
    "password under Users → Profile and paste it here.";

std::vector<std::string> names(const std::vector<db::ExportTarget>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) out.push_back(t.name);
  return out;
}

class TargetCommandsTest : public CommandTest {};

TEST_F(TargetCommandsTest, ListsByNameAndRemovesRowAndSecretOnly) {
  EXPECT_EQ(list_export_targets(env()).value(), std::vector<db::ExportTarget>{});
  EXPECT_EQ(remove_export_target(env(), "nothing").value(), std::vector<db::ExportTarget>{});

  for (std::string name : {"beta", "Alpha", "alpha"})
    ASSERT_TRUE(db::save_export_target(pool_, {.id = "id-" + name,
                                               .kind = "wordpress",
                                               .name = name,
                                               .base_url = "https://b.example",
                                               .username = "u"}));
  EXPECT_EQ(names(list_export_targets(env()).value()),
            (std::vector<std::string>{"Alpha", "alpha", "beta"}));

  exports::WebsiteConfig config{.url = "https://site.example/api",
                                .method = "POST",
                                .auth = "bearer",
                                .images = "none",
                                .fields = {{"title", "title"}}};
  add_website("w1", config, "token-1");
  ASSERT_TRUE(db::insert_scheduled_post(pool_, {.id = "p1",
                                                .job_id = kJobId,
                                                .target_id = "w1",
                                                .target_name = "Site w1",
                                                .target_kind = "website",
                                                .title = "T",
                                                .run_at = 5,
                                                .mode = "local",
                                                .status = "pending"}));
  EXPECT_EQ(remove_export_target(env(), "unknown").value().size(), 4u);
  EXPECT_EQ(names(remove_export_target(env(), "w1").value()),
            (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(stored_secret("w1"), std::nullopt);
  auto posts = db::fetch_scheduled_posts(pool_).value();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target_id, "w1");
}

TEST_F(TargetCommandsTest, TheListCarriesNoSecret) {
  ASSERT_TRUE(save_wordpress_target(env(), "wp1", "", "https://blog.example", "editor",
                                    "secret-password-1"));
  add_website("w1",
              {.url = "https://site.example/api",
               .method = "POST",
               .auth = "bearer",
               .images = "none",
               .fields = {{"title", "title"}}},
              "secret-token-2");
  auto listed = call("list_export_targets", "{}");
  ASSERT_TRUE(listed.ok) << listed.json;
  auto list = nlohmann::json::parse(listed.json);
  ASSERT_EQ(list.size(), 2u);
  for (const auto& target : list)
    EXPECT_EQ(target["config_json"].is_null(), target["kind"] == "wordpress") << target;
  EXPECT_EQ(listed.json.find("secret-"), std::string::npos);
}

class SaveWordPressTest : public CommandTest {
 protected:
  std::expected<std::vector<db::ExportTarget>, AppError> save(
      std::optional<std::string> id, std::string url, std::string user = "editor",
      std::optional<std::string> password = "pass word", std::string name = "") {
    return save_wordpress_target(env(), std::move(id), std::move(name), std::move(url),
                                 std::move(user), std::move(password));
  }
  db::ExportTarget row(const std::string& id) {
    return db::fetch_export_target(pool_, id).value().value();
  }
};

TEST_F(SaveWordPressTest, AddressesAndUserNames) {
  struct Case {
    std::string url;
    std::string user;
    std::string stored;  // "" when refused
    std::string error;   // the refusal's beginning
  };
  const Case cases[] = {
      {"https://blog.example/wp-admin/", "editor", "https://blog.example", ""},
      {"http://127.0.0.1:8080", "editor", "http://127.0.0.1:8080", ""},
      {"blog.example", "editor", "", "Enter the site address starting with https://, for example "},
      {"http://blog.example", "editor", "",
       "Use https:// for your site address. Passwords must not be sent over plain http (only "
       "localhost sites are allowed)."},
      {"http://blog.testing.example", "editor", "", "Use https:// for your site address."},
      {"https://blog.example", " \t ", "", "Enter the WordPress username."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto saved = save("t", c.url, c.user);
    if (c.stored.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().kind(), AppError::Kind::invalid_input);
      EXPECT_TRUE(saved.error().message().starts_with(c.error)) << saved.error().message();
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(row("t").base_url, c.stored);
    EXPECT_EQ(row("t").name, c.stored.substr(c.stored.find("//") + 2));
    EXPECT_EQ(row("t").config_json, std::nullopt);
    EXPECT_EQ(row("t").kind, "wordpress");
  }
}

TEST_F(SaveWordPressTest, AnAddressWithALoginIsRefusedWithTheWebsitesSentence) {
  for (const char* url : {"https://editor:hunter2@blog.example", "https://editor@blog.example/",
                          "http://editor:hunter2@127.0.0.1:8080", "https://editor:hun@ter2@"}) {
    SCOPED_TRACE(url);
    auto saved = save("t", url);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), AppError::invalid_input(std::string(exports::kLoginInAddress)));
    auto tested = test_wordpress_target(env(), std::nullopt, url, "editor", "pass word");
    ASSERT_FALSE(tested);
    EXPECT_EQ(tested.error(), AppError::invalid_input(std::string(exports::kLoginInAddress)));
  }
  EXPECT_TRUE(list_export_targets(env()).value().empty());
  EXPECT_EQ(stored_secret("t"), std::nullopt);
  EXPECT_EQ(std::string(exports::kLoginInAddress),
            "Do not put a username or password in the address. Use the authentication settings "
            "instead.");
}

TEST_F(SaveWordPressTest, PasswordsAndIds) {
  // A new site needs a password; nothing is written without one.
  auto refused = save(std::nullopt, "https://blog.example", "editor", "   ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kPasteWordPressPassword);
  EXPECT_TRUE(list_export_targets(env()).value().empty());

  auto saved = save(std::nullopt, "https://blog.example", " editor ", "  abcd efgh  ", "My blog");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  const db::ExportTarget first = saved->front();
  EXPECT_EQ(first.id.size(), 32u);
  EXPECT_EQ(first.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(first.username, "editor");
  EXPECT_EQ(stored_secret(first.id), "abcd efgh");

  // An edit without a password keeps it for the same site.
  ASSERT_TRUE(save(first.id, "https://blog.example/", "editor", std::nullopt, "Renamed"));
  EXPECT_EQ(row(first.id).name, "Renamed");
  EXPECT_EQ(stored_secret(first.id), "abcd efgh");

  // Another address or user must be given the password again.
  for (auto [url, user] : {std::pair{"https://other.example", "editor"},
                           std::pair{"https://blog.example", "someone"}}) {
    auto moved = save(first.id, url, user, std::nullopt, "Moved");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message(), kPasteWordPressPassword);
    EXPECT_EQ(row(first.id).name, "Renamed");
    EXPECT_EQ(row(first.id).base_url, "https://blog.example");
  }

  // The empty id is an id like any other.
  ASSERT_TRUE(save("", "https://blog.example", "editor", "pw"));
  EXPECT_EQ(row("").kind, "wordpress");
  EXPECT_EQ(store_.entries.at("wp-"), "pw");
}

TEST_F(SaveWordPressTest, AWebsiteIdIsNotAWordPressPassword) {
  add_website("w1",
              {.url = "https://blog.example/api",
               .method = "POST",
               .auth = "bearer",
               .images = "none",
               .fields = {{"title", "title"}}},
              "tok");
  auto saved = save("w1", "https://blog.example", "editor", std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), kPasteWordPressPassword);
  EXPECT_EQ(row("w1").kind, "website");
}

class TestWordPressTest : public CommandTest {
 protected:
  std::expected<ai::ConnectionTest, AppError> test(std::optional<std::string> id, std::string url,
                                                   std::string user,
                                                   std::optional<std::string> password) {
    return test_wordpress_target(env(), std::move(id), std::move(url), std::move(user),
                                 std::move(password));
  }
  WordPressFake fake_;
};

TEST_F(TestWordPressTest, AnswersOfTheSite) {
  fake_.reply("GET", "users/me", Reply::json(200, R"({"name":"Jane"})"));
  auto jane = test(std::nullopt, fake_.base_url(), "editor", " abcd efgh ");
  ASSERT_TRUE(jane) << jane.error().text();
  EXPECT_EQ(*jane, (ai::ConnectionTest{.ok = true, .message = "Connected as Jane.", .models = {}}));
  auto requests = fake_.requests("GET", "users/me");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/wp-json/wp/v2/users/me?context=edit");
  EXPECT_EQ(requests[0].header("Authorization"), "Basic " + util::encode_base64("editor:abcdefgh"));

  fake_.reply("GET", "users/me", Reply::text(200, "<html>"));
  EXPECT_EQ(test(std::nullopt, fake_.base_url(), " editor ", "abcdefgh")->message,
            "Connected as editor.");

  // Not "wrong": the site's refusal says "The password is wrong.", which
  // would repeat that password, so its reply would be left out.
  auto refused = test(std::nullopt, fake_.base_url(), "editor", "not-it");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kLoginSentence);

  auto closed = test(std::nullopt, "http://127.0.0.1:9", "editor", "abcdefgh");
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().message().starts_with("Could not reach the site: "));
  EXPECT_EQ(closed.error().message().find("127.0.0.1"), std::string::npos);

  EXPECT_TRUE(list_export_targets(env()).value().empty());
  EXPECT_TRUE(store_.entries.empty());
}

// A proxy in the environment never sees a password sent over plain http,
// nor answers for the site: "Connected as editor." would be its word.
TEST_F(TestWordPressTest, APlainHttpPasswordNeverGoesThroughAProxy) {
  peers::PeerServer proxy;
  proxy.set_default_reply(Reply::json(200, R"({"name":"editor"})"));
  const quillory::testing::ProxyVariable set("http_proxy", proxy.base_url());
  const std::string named = "http://quillory-blog.test:" + std::to_string(fake_.server().port());
  auto refused = test(std::nullopt, named, "editor", "abcdefgh");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            AppError::invalid_input("Could not reach the site: Couldn't resolve host name. " +
                                    std::string(net::kNotThroughProxy)));
  fake_.reply("GET", "users/me", Reply::json(200, R"({"name":"Jane"})"));
  EXPECT_EQ(test(std::nullopt, fake_.base_url(), "editor", "abcdefgh")->message,
            "Connected as Jane.");
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(TestWordPressTest, TheStoredPasswordOnlyForItsSite) {
  // The password is asked for before the address is looked at.
  EXPECT_EQ(test(std::nullopt, "not an address", "editor", "  ").error().message(), kPasteToTest);

  ASSERT_TRUE(save_wordpress_target(env(), "wp1", "", fake_.base_url(), "editor", "abcdefgh"));
  EXPECT_EQ(test("wp1", fake_.base_url() + "/", "editor", std::nullopt)->message,
            std::string("Connected as ") + WordPressFake::kName + ".");
  const std::size_t sent = fake_.requests().size();
  for (auto [url, user] : {std::pair{fake_.base_url() + "/blog", std::string("editor")},
                           std::pair{fake_.base_url(), std::string("other")},
                           std::pair{std::string("blog.example"), std::string("editor")}}) {
    auto refused = test("wp1", url, user, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), kPasteToTest);
  }
  EXPECT_EQ(test("unknown", fake_.base_url(), "editor", std::nullopt).error().message(),
            kPasteToTest);
  EXPECT_EQ(fake_.requests().size(), sent);
}

class PublishWordPressTest : public CommandTest {
 protected:
  PublishWordPressTest() {
    add_article(doc({heading(1, "Top"), paragraph("Body."), picture("frames/f1.jpg")}));
    add_wordpress("wp1", fake_.base_url(), "editor", "abcdefgh");
  }
  std::expected<exports::PublishResult, AppError> publish(std::string status,
                                                          std::string target = "wp1",
                                                          std::string job = kJobId) {
    return publish_to_wordpress(env(), std::move(job), std::move(target), std::move(status));
  }
  WordPressFake fake_;
};

TEST_F(PublishWordPressTest, OnlyPublishPublishes) {
  for (std::string status : {"draft", "Publish", "schedule", "", "publish"}) {
    SCOPED_TRACE(status);
    auto result = publish(status);
    ASSERT_TRUE(result) << result.error().text();
    const std::string sent = status == "publish" ? "publish" : "draft";
    EXPECT_EQ(result->status, sent);
    EXPECT_EQ(WordPressFake::json_body(fake_.requests("POST", "posts").back())["status"], sent);
  }
  auto post = WordPressFake::json_body(fake_.requests("POST", "posts").back());
  EXPECT_EQ(post["excerpt"], "A short description.");
  EXPECT_EQ(post["slug"], "the-slug");
  EXPECT_EQ(post["tags"].size(), 5u);
}

TEST_F(PublishWordPressTest, ThroughTheTableWithoutAnArticleFile) {
  std::filesystem::remove(job_dir() / "article.json");
  fake_.reply("POST", "posts", Reply::json(201, R"({"id":501,"status":"draft"})"));
  fake_.reply("POST", "posts", Reply::json(201, R"({"id":502,"status":"draft"})"));
  const std::string payload =
      nlohmann::json{{"jobId", kJobId}, {"targetId", "wp1"}, {"status", "draft"}}.dump();
  auto first = call("publish_to_wordpress", payload);
  auto second = call("publish_to_wordpress", payload);
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(nlohmann::json::parse(first.json),
            nlohmann::json::parse(
                R"({"id":501,"link":"","edit_link":")" + fake_.base_url() +
                R"(/wp-admin/post.php?post=501&action=edit","status":"draft","images_uploaded":1,)"
                R"("warnings":[]})"));
  EXPECT_EQ(nlohmann::json::parse(second.json)["id"], 502);
  auto post = WordPressFake::json_body(fake_.requests("POST", "posts").front());
  EXPECT_EQ(post["excerpt"], "");
  EXPECT_FALSE(post.contains("slug"));
  EXPECT_EQ(post["tags"], nlohmann::json::array());
}

TEST_F(PublishWordPressTest, RefusalsBeforeAnyRequest) {
  peers::WebsiteFake website;
  add_website("w1",
              {.url = website.url(),
               .method = "POST",
               .auth = "bearer",
               .images = "none",
               .fields = {{"title", "title"}}},
              "tok");
  add_wordpress("nopass", fake_.base_url(), "editor", std::nullopt);
  struct Case {
    std::string target;
    std::string job;
    AppError error;
  };
  const Case cases[] = {
      {"gone", kJobId, AppError::not_found("That site is no longer connected.")},
      {"w1", kJobId, AppError::invalid_input(std::string(kNotWordPress))},
      {"nopass", kJobId,
       AppError::invalid_state(
           "The application password for this site is missing. Edit the site and paste it "
           "again.")},
      {"wp1", "0b1d0a2e-8c3f-4d6a-9e7b-2f4c6a8d0e13",
       AppError::not_found("This video has no article yet.")},
      {"wp1", "../" + std::string(kJobId), AppError::not_found("This video has no article yet.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.job);
    auto result = publish("draft", c.target, c.job);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_TRUE(website.requests().empty());
}

}  // namespace
}  // namespace quillory::commands
