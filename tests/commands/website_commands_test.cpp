// The website target commands and publishing to a website at once, against
// the loopback website fake.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/command_fixture.hpp"
#include "commands/targets.hpp"
#include "commands/websites.hpp"
#include "export/document_nodes.hpp"
#include "peers/website_fake.hpp"

namespace quillory::commands {
namespace {

using namespace exports::nodes;
using exports::WebsiteConfig;
using nlohmann::json;
using peers::Reply;
using peers::WebsiteFake;
using testing::CommandTest;
using testing::kJobId;

// Fills in a header name only for the "header" login, which needs one. The three fields are all
// known names, so a test that wants a refusal has to spoil the configuration itself.
WebsiteConfig config_for(std::string url, std::string auth = "bearer",
                         std::string images = "none") {
  std::string header = auth == "header" ? "X-Key" : "";
  return {.url = std::move(url),
          .method = "POST",
          .auth = std::move(auth),
          .auth_header = std::move(header),
          .images = std::move(images),
          .fields = {{"title", "title"}, {"content_html", "content"}, {"status", "status"}}};
}

class SaveWebsiteTest : public CommandTest {
 protected:
  // Without an id a new target is created; with one, that target is created or updated. An empty
  // name leaves it to the command to take one from the address.
  std::expected<std::vector<db::ExportTarget>, AppError> save(
      std::optional<std::string> id, WebsiteConfig config,
      std::optional<std::string> secret = std::nullopt, std::string name = "") {
    return save_website_target(env(), std::move(id), std::move(name), std::move(config),
                               std::move(secret));
  }
  // The first value() unwraps the database result and the second the optional row, so a missing
  // row throws and fails the test.
  db::ExportTarget row(const std::string& id) {
    return db::fetch_export_target(pool_, id).value().value();
  }
};

TEST_F(SaveWebsiteTest, StoresTheNormalisedSettings) {
  // Every part needs tidying: blanks and the "#top" fragment go from the address, while the port
  // stays and also appears in the derived name.
  WebsiteConfig config = config_for("  https://site:8443/api/posts#top  ", "Bearer", "JSON");
  // The method is accepted in lower case and stored as "PUT". The login and image settings are
  // not: "Bearer" and "JSON" match no known value and are stored as "none".
  config.method = "put";
  // Field names are matched with their case, so "Title" is unknown and is dropped without an
  // error.
  config.fields.push_back({"Title", "ignored"});
  auto saved = save(std::nullopt, config);
  ASSERT_TRUE(saved) << saved.error().text();
  const db::ExportTarget target = saved->front();
  EXPECT_EQ(target.id.size(), 32u);
  EXPECT_EQ(target.kind, "website");
  EXPECT_EQ(target.name, "site:8443");
  EXPECT_EQ(target.base_url, "https://site:8443/api/posts");
  EXPECT_EQ(target.config_json,
            R"({"url":"https://site:8443/api/posts","method":"PUT","auth":"none","auth_header":"",)"
            R"("images":"none","fields":[{"from":"title","to":"title"},)"
            R"({"from":"content_html","to":"content"},{"from":"status","to":"status"}]})");

  WebsiteConfig header = config_for("https://site/api", "header");
  // The name is trimmed on saving, and the target's row keeps it in the username column.
  header.auth_header = " X-Key ";
  ASSERT_TRUE(save("h", header, "key"));
  EXPECT_EQ(row("h").username, "X-Key");

  struct Refusal {
    WebsiteConfig config;
    std::string sentence;  // its beginning
  };
  WebsiteConfig spaced = header;
  // Blanks around a header name are trimmed, but one inside it is refused.
  spaced.auth_header = "X Key";
  WebsiteConfig no_fields = config_for("https://site/api");
  // The only field is unknown and is dropped, which leaves none to send; that is refused, unlike
  // dropping one of several.
  no_fields.fields = {{"Title", "title"}};
  // The first address has two faults, a user name and plain http, and the sentence shows that the
  // user name is checked first.
  const Refusal refusals[] = {
      {config_for("http://user@site/api"),
       "Do not put a username or password in the address. Use the authentication settings "
       "instead."},
      {config_for("site/api"), "Enter the full API address starting with https://, for example "},
      {config_for("http://site/api"),
       "Use https:// so the login is not sent in the open (plain http is only allowed for "
       "localhost)."},
      {spaced, "Enter the header name that carries your key, for example X-API-Key."},
      {no_fields, "Choose at least one field to send, for example title and content."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.config.url);
    // A key is given each time, so a missing secret can't be the reason for the refusal.
    auto refused = save("r", r.config, "key");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with(r.sentence)) << refused.error().message();
  }
  // A refused save leaves neither a row nor a secret behind.
  EXPECT_FALSE(db::fetch_export_target(pool_, "r").value());
  EXPECT_EQ(stored_secret("r"), std::nullopt);
}

TEST_F(SaveWebsiteTest, SecretsStayWithTheirWebsite) {
  // A secret of blanks counts as none, and a bearer login can't be saved without one.
  auto refused = save(std::nullopt, config_for("https://site/api"), "   ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kEnterWebsiteSecret);
  EXPECT_TRUE(list_export_targets(env()).value().empty());
  EXPECT_TRUE(store_.entries.empty());

  ASSERT_TRUE(save("open", config_for("https://site/api", "none")));
  EXPECT_EQ(stored_secret("open"), std::nullopt);
  // The secret is trimmed and stored even though this login type doesn't use it.
  ASSERT_TRUE(save("open", config_for("https://site/api", "none"), " kept anyway "));
  EXPECT_EQ(stored_secret("open"), "kept anyway");

  ASSERT_TRUE(save("b", config_for("https://site/api"), "token-1"));
  // Address and login are unchanged, so the stored token is kept and only the name changes.
  ASSERT_TRUE(save("b", config_for("https://site/api"), std::nullopt, "Renamed"));
  EXPECT_EQ(row("b").name, "Renamed");
  EXPECT_EQ(stored_secret("b"), "token-1");

  WebsiteConfig basic = config_for("https://site/api", "basic");
  basic.auth_header = "someone";
  // Each variant changes one thing the token was entered for: the address, or the login type in
  // two ways. Any of them requires the secret to be entered again, so a token isn't carried to a
  // different site or login.
  for (const WebsiteConfig& moved :
       {config_for("https://other/api"), config_for("https://site/api", "header"), basic}) {
    SCOPED_TRACE(moved.url + " " + moved.auth);
    auto again = save("b", moved, std::nullopt, "Moved");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), kEnterWebsiteSecret);
    // The refused save also left the name alone, so nothing of it was applied in part.
    EXPECT_EQ(row("b").name, "Renamed");
    EXPECT_EQ(row("b").base_url, "https://site/api");
    EXPECT_EQ(stored_secret("b"), "token-1");
  }
  // A WordPress password is not a website's token.
  add_wordpress("wp", "https://site", "editor", "password");
  EXPECT_EQ(save("wp", config_for("https://site/api")).error().message(), kEnterWebsiteSecret);
}

TEST_F(SaveWebsiteTest, ThroughTheTable) {
  // Sends the JSON form of the arguments, where a null id asks for a new target. Plain http is
  // accepted because the address is a loopback one.
  const json payload = {{"id", nullptr},
                        {"name", "Mine"},
                        {"config",
                         {{"url", "http://127.0.0.1:8080/api"},
                          {"method", "POST"},
                          {"auth", "none"},
                          {"auth_header", ""},
                          {"images", "none"},
                          {"fields", {{{"from", "title"}, {"to", "title"}}}}}}};
  auto outcome = call("save_website_target", payload.dump());
  ASSERT_TRUE(outcome.ok) << outcome.json;
  json list = json::parse(outcome.json);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Mine");
  EXPECT_EQ(list[0]["base_url"], "http://127.0.0.1:8080/api");
  // The bracketed IPv6 loopback address is accepted over plain http as well.
  WebsiteConfig ipv6 = config_for("http://[::1]:8080/api", "none");
  EXPECT_TRUE(save_website_target(env(), std::nullopt, "", ipv6, std::nullopt));
}

// Sends test articles to a local fake that records each request and plays back queued replies. The
// configuration is passed in directly, so a target need not be saved before it is tested.
class TestWebsiteTest : public CommandTest {
 protected:
  std::expected<exports::SendResult, AppError> test(std::optional<std::string> id,
                                                    WebsiteConfig config,
                                                    std::optional<std::string> secret) {
    return test_website_target(env(), std::move(id), std::move(config), std::move(secret));
  }
  WebsiteFake fake_;
};

TEST_F(TestWebsiteTest, SendsTheMarkedSampleArticle) {
  WebsiteConfig config = config_for(fake_.url());
  // Dots in the target name build nested objects, so the title arrives under data, attributes,
  // title, while a name without dots stays at the top level.
  config.fields = {{"title", "data.attributes.title"}, {"content_html", "content"}};
  // Replies are queued before the request they answer. The address in this one becomes the link of
  // the result.
  fake_.reply(Reply::json(201, R"({"url":"https://site/p/1"})"));
  // The blanks around the token are trimmed, as the Authorization header below shows.
  auto sent = test(std::nullopt, config, " token-1 ");
  ASSERT_TRUE(sent) << sent.error().text();
  // The sample goes as a draft, so the site published nothing.
  EXPECT_EQ(*sent, (exports::SendResult{.ok = true,
                                        .status_code = 201,
                                        .message = "Saved as a draft.",
                                        .link = "https://site/p/1",
                                        .images_sent = 0}));
  ASSERT_EQ(fake_.requests().size(), 1u);
  const peers::RecordedRequest request = fake_.requests()[0];
  EXPECT_EQ(request.header("X-Quillory-Test"), "1");
  EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
  const json body = WebsiteFake::json_body(request);
  EXPECT_EQ(body["data"]["attributes"]["title"], "Quillory test article");
  const std::string content = body["content"];
  EXPECT_NE(content.find("This is a test from Quillory to check the connection."),
            std::string::npos);
  // The title travels in its own field, so the content must not repeat it as a top heading.
  EXPECT_EQ(content.find("<h1"), std::string::npos);

  // A refusal by the website is still a completed call: the result holds a value with ok set to
  // false, and only its message tells what to correct.
  fake_.reply(Reply::json(401, "{}"));
  EXPECT_EQ(*test(std::nullopt, config, "token-1"),
            (exports::SendResult{
                .ok = false,
                .status_code = 401,
                .message = "The website did not accept the login. Check the token or key, and "
                           "the authentication type.",
                .link = std::nullopt,
                .images_sent = 0}));

  // The redirect is reported as it stands and not followed. With the 201 and the 401 before it,
  // the fake has seen three requests; following it would have made a fourth.
  Reply moved = Reply::text(302, "");
  moved.headers.push_back({"Location", fake_.url() + "/elsewhere"});
  fake_.reply(moved);
  EXPECT_EQ(test(std::nullopt, config, "token-1")->status_code, 302);
  EXPECT_EQ(fake_.requests().size(), 3u);

  auto multipart = test(std::nullopt, config_for(fake_.url(), "bearer", "multipart"), "t");
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->images_sent, 0u);
  // A part with a file name would be an uploaded picture. The sample has none, so even a multipart
  // request holds plain fields only.
  for (const auto& part : WebsiteFake::form_fields(fake_.requests().back()))
    EXPECT_TRUE(part.filename.empty()) << part.name;
  // Testing stores neither a target nor the secret that was typed in.
  EXPECT_TRUE(list_export_targets(env()).value().empty());
  EXPECT_TRUE(store_.entries.empty());
}

TEST_F(TestWebsiteTest, TheStoredSecretOnlyForTheSameLogin) {
  // There is no id to look up a stored secret by and none was given, so the test ends with an
  // error.
  auto missing = test(std::nullopt, config_for(fake_.url(), "header"), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), exports::kWebsiteSecretMissing);

  ASSERT_TRUE(save_website_target(env(), "b", "", config_for(fake_.url()), "token-1"));
  // Naming the saved target without a secret uses its stored token, since address and login are
  // the same.
  ASSERT_TRUE(test("b", config_for(fake_.url()), std::nullopt));
  EXPECT_EQ(fake_.requests().back().header("Authorization"), "Bearer token-1");
  const std::size_t sent = fake_.requests().size();
  // A different path on the same host already counts as another address, and a different login
  // type is refused as well. The unchanged request count shows that the token was not sent to
  // either.
  for (const WebsiteConfig& other :
       {config_for(fake_.url() + "/v2"), config_for(fake_.url(), "header")}) {
    auto refused = test("b", other, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), exports::kWebsiteSecretMissing);
  }
  EXPECT_EQ(fake_.requests().size(), sent);
}

class PublishWebsiteTest : public CommandTest {
 protected:
  // The fake is a member and is therefore running before this body asks for its address. The
  // target uses no login, so the tests can publish without storing a secret.
  PublishWebsiteTest() {
    add_article(doc({heading(1, "Top"), paragraph("Body."), picture("frames/f1.jpg")}));
    add_website("site", config_for(fake_.url(), "none"));
  }
  std::expected<exports::SendResult, AppError> publish(std::string status,
                                                       std::string target = "site") {
    return publish_to_website(env(), kJobId, std::move(target), std::move(status));
  }
  WebsiteFake fake_;
};

TEST_F(PublishWebsiteTest, StatusesRepliesAndRepeats) {
  // Only the exact word "publish" publishes. Other spellings, unknown words and an empty status
  // are sent as "draft", so a wrong value can't put an article online.
  for (std::string status : {"Publish", "schedule", "", "publish"}) {
    SCOPED_TRACE(status);
    ASSERT_TRUE(publish(status));
    EXPECT_EQ(WebsiteFake::json_body(fake_.requests().back())["status"],
              status == "publish" ? "publish" : "draft");
  }
  // Publishing again sends a new request each time: four calls, four requests.
  EXPECT_EQ(fake_.requests().size(), 4u);

  // The reason is taken from the reply's errors object, with the field's name in front. As with a
  // refused login, the call itself succeeds and ok is false.
  fake_.reply(Reply::json(422, R"({"errors":{"title":["is too long."]}})"));
  auto rejected = publish("draft");
  ASSERT_TRUE(rejected);
  EXPECT_FALSE(rejected->ok);
  EXPECT_EQ(rejected->message,
            "The website rejected the content: title: is too long.. Adjust the field names below.");

  // Here the address lies one level down, under "data", and is still found as the link.
  fake_.reply(Reply::json(201, R"({"data":{"url":"http://127.0.0.1/p"}})"));
  auto outcome = call("publish_to_website",
                      json{{"jobId", kJobId}, {"targetId", "site"}, {"status", "draft"}}.dump());
  ASSERT_TRUE(outcome.ok) << outcome.json;
  // A draft the site took was not published.
  EXPECT_EQ(outcome.json, R"({"ok":true,"status_code":201,"message":"Saved as a draft.",)"
                          R"("link":"http://127.0.0.1/p","images_sent":0})");
}

TEST_F(PublishWebsiteTest, RefusalsBeforeAnyRequest) {
  // Saved without a secret although its login needs one, which gives the third case below its
  // error.
  add_website("bearer", config_for(fake_.url()));
  add_wordpress("wp", fake_.url(), "editor", "password");
  std::filesystem::create_directories(job_dir("0b1d0a2e-8c3f-4d6a-9e7b-2f4c6a8d0e13"));
  struct Case {
    std::string target;
    AppError error;
  };
  // Each target fails for its own reason: it doesn't exist, it is a WordPress target whose
  // settings aren't a website's, or its secret is missing.
  const Case cases[] = {
      {"gone", AppError::not_found("That website is no longer connected.")},
      {"wp", AppError::invalid_state(std::string(exports::kWebsiteSettingsDamaged))},
      {"bearer", AppError::invalid_input(std::string(exports::kWebsiteSecretMissing))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(publish("draft", c.target).error(), c.error);
  }
  // Removed only after the target cases, which need the article in place so that their errors come
  // from the target alone.
  std::filesystem::remove(job_dir() / "article.json");
  EXPECT_EQ(publish("draft").error(),
            AppError::not_found("The article file is missing. Generate the article again."));
  // A job id that climbs out of its folder gets a different answer from a deleted article, so it
  // is turned away before the article file is looked for.
  EXPECT_EQ(publish_to_website(env(), "../" + std::string(kJobId), "site", "draft").error(),
            AppError::not_found("This video has no article yet."));
  // Holds for all the refusals above: the website was not contacted once.
  EXPECT_TRUE(fake_.requests().empty());
}

}  // namespace
}  // namespace quillory::commands
