// The website request and its reply, against a loopback website.
#include "export/website_send.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "export/secret_scrub.hpp"
#include "net/http.hpp"
#include "peers/website_fake.hpp"
#include "support/login_echoes.hpp"
#include "support/proxy_variable.hpp"
#include "util/base64.hpp"
#include "util/json_write.hpp"

namespace quillory::exports {
namespace website_send_test {

using nlohmann::json;
using peers::Reply;
using peers::WebsiteFake;
using namespace std::chrono_literals;

// Starts from the real website limits, so whatever is not set here, such as the silence limit,
// stays as in use. The shorter connect and total times make a hanging request fail within seconds.
net::HttpLimits quick_limits() {
  net::HttpLimits limits = website_http_limits();
  limits.connect = 2s;
  limits.total = 5s;
  return limits;
}

// The smallest usable connection. Its field list does not shape these requests: send_to_website
// gets a finished body, so the keys of kBody go out although only "title" is mapped. For "basic"
// the auth_header argument holds the user name, for "header" the name of the header.
WebsiteConfig site(const WebsiteFake& fake, std::string auth = "none", std::string images = "none",
                   std::string auth_header = "") {
  return {.url = fake.url(),
          .method = "POST",
          .auth = std::move(auth),
          .auth_header = std::move(auth_header),
          .images = std::move(images),
          .fields = {{"title", "title"}}};
}

// The data is plain text, not JPEG. The sender passes the bytes on without looking into them, and
// the tests compare them one to one.
std::vector<ArticleImage> three_pictures() {
  return {{.name = "f1.jpg", .data = "one"},
          {.name = "f2.jpg", .data = "two"},
          {.name = "f3.jpg", .data = "three"}};
}

// The keys are deliberately out of order: nlohmann::json keeps objects sorted, so the expected
// bodies list count, data, title, and "a" before "b". The nested object, the number and the null
// show how values other than strings are written in a form.
const json kBody = {{"title", "T"}, {"count", 3}, {"data", {{"b", true}, {"a", nullptr}}}};

TEST(WebsiteSend, HeadersByLoginAndKind) {
  struct Case {
    std::string auth, auth_header;
    std::string header, value;  // the login header expected, "" for none
  };
  // The secret "tok-1" is passed in every case, also for "none", where it must not appear in the
  // Authorization header. For "basic" the user name and the secret are joined as "editor:tok-1"
  // before the base64 step.
  for (const auto& c : std::to_array<Case>({
           {"none", "", "", ""},
           {"bearer", "", "Authorization", "Bearer tok-1"},
           {"header", "X-Api-Key", "X-Api-Key", "tok-1"},
           {"basic", "editor", "Authorization", "Basic " + util::encode_base64("editor:tok-1")},
       })) {
    // A test request must log in exactly as a real one does, or a passing connection test would
    // say nothing about publishing. Only the marker header differs.
    for (SendKind kind : {SendKind::publish, SendKind::test}) {
      SCOPED_TRACE(c.auth + (kind == SendKind::test ? " test" : " publish"));
      WebsiteFake fake;
      auto r = send_to_website(site(fake, c.auth, "none", c.auth_header), "tok-1", kBody, {}, kind,
                               quick_limits());
      ASSERT_TRUE(r) << r.error().text();
      auto requests = fake.requests();
      ASSERT_EQ(requests.size(), 1u);
      const auto& request = requests[0];
      EXPECT_EQ(request.header("Accept"), "application/json");
      EXPECT_EQ(request.header("User-Agent"), "Quillory");
      // Compared as an optional, so for a publish the header has to be absent and not merely
      // empty.
      EXPECT_EQ(request.header("X-Quillory-Test"),
                kind == SendKind::test ? std::optional<std::string>("1") : std::nullopt);
      if (c.header.empty()) {
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
      } else {
        EXPECT_EQ(request.header(c.header), c.value);
      }
      // With a custom header the token goes into that header alone, with no second copy in
      // Authorization.
      if (c.header != "Authorization") {
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
      }
    }
  }
}

TEST(WebsiteSend, BodiesByPictureMode) {
  // The mode is matched exactly: "JSON" still produces a JSON body, but counts no pictures, just
  // like "none".
  for (std::string mode : {"none", "json", "multipart", "JSON"}) {
    SCOPED_TRACE(mode);
    WebsiteFake fake;
    auto r = send_to_website(site(fake, "none", mode), std::nullopt, kBody, three_pictures(),
                             SendKind::publish, quick_limits());
    ASSERT_TRUE(r) << r.error().text();
    auto request = fake.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    if (mode != "multipart") {
      EXPECT_EQ(request.header("Content-Type"), "application/json");
      // The body goes out as given. In "json" mode the pictures belong in it already, so the list
      // passed beside it only feeds the count and adds nothing here.
      EXPECT_EQ(request.body, R"({"count":3,"data":{"a":null,"b":true},"title":"T"})");
      EXPECT_EQ(r->images_sent, mode == "json" ? 3u : 0u);
      continue;
    }
    auto parts = WebsiteFake::form_fields(request);
    // Three text parts, one for each top-level key of the body, come first, then three file parts.
    // The checks below rely on that order.
    ASSERT_EQ(parts.size(), 6u);
    std::vector<std::string> text_parts;
    for (size_t i = 0; i < 3; ++i) text_parts.push_back(parts[i].name + "=" + parts[i].data);
    // A string is written bare, as title=T without quotes, while numbers and objects are written
    // as JSON text.
    EXPECT_EQ(text_parts,
              (std::vector<std::string>{"count=3", R"(data={"a":null,"b":true})", "title=T"}));
    // Walks both halves at once: part i is a text field and must have no file name, part 3 + i is
    // picture i with its own name and bytes.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(parts[i].filename, "");
      EXPECT_EQ(parts[3 + i].name, "images[]");
      EXPECT_EQ(parts[3 + i].filename, three_pictures()[i].name);
      EXPECT_EQ(parts[3 + i].content_type, "image/jpeg");
      EXPECT_EQ(parts[3 + i].data, three_pictures()[i].data);
    }
    EXPECT_EQ(r->images_sent, 3u);
  }
}

TEST(WebsiteSend, MethodPutOnlyWhenExact) {
  // Only the exact "PUT" changes the method. Lower case and other methods fall back to POST, so an
  // unexpected setting still gives a usable request.
  for (auto [method, sent] : std::to_array<std::pair<std::string, std::string>>(
           {{"PUT", "PUT"}, {"put", "POST"}, {"POST", "POST"}, {"PATCH", "POST"}})) {
    WebsiteFake fake(sent);
    WebsiteConfig config = site(fake);
    config.method = method;
    ASSERT_TRUE(
        send_to_website(config, std::nullopt, kBody, {}, SendKind::publish, quick_limits()));
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].method, sent) << method;
  }
}

TEST(WebsiteSend, TestsCarryNoPictures) {
  // A connection test reports zero pictures in each mode, even though three are handed in, so
  // trying out the settings leaves no files on the website.
  for (std::string mode : {"none", "json", "multipart"}) {
    WebsiteFake fake;
    auto r = send_to_website(site(fake, "none", mode), std::nullopt, kBody, three_pictures(),
                             SendKind::test, quick_limits());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->images_sent, 0u) << mode;
    for (const auto& part : WebsiteFake::form_fields(fake.requests().at(0)))
      EXPECT_NE(part.name, "images[]");
  }
}

TEST(WebsiteSend, RepliesBecomeResults) {
  // Longer than the 200 characters quoted from a reply, so the expected message ends after the
  // first 200.
  const std::string long_message(250, 'm');
  struct Case {
    Reply reply;
    bool ok;
    std::string message;
    // Filled only from a value that starts as a full http or https address. The relative "/p/1",
    // the cut-off "htt" and the number 5 give no link.
    std::optional<std::string> link;
  };
  // The success rows fix where a link is looked for: inside data and its attributes too, with data
  // preferred over post. In the 422 rows the fields are sorted by name and joined with "; ", an
  // empty reply leaves an empty place in the sentence, and a byte that is not UTF-8 becomes U+FFFD
  // instead of failing the send. An HTML page is never quoted.
  for (const auto& c : std::to_array<Case>({
           {Reply::json(201, R"({"data":{"attributes":{"url":"https://blog.example/p/1"}}})"), true,
            "Published.", "https://blog.example/p/1"},
           {Reply::json(200, R"({"url":"/p/1","link":"htt","permalink":5})"), true, "Published.",
            std::nullopt},
           {Reply::json(200, R"({"post":{"url":"http://x"},"data":{"link":"https://a"}})"), true,
            "Published.", "https://a"},
           {Reply::json(301, R"({"url":"https://elsewhere.example/"})"), false,
            "The address redirects somewhere else. Use the final address (check http vs https and "
            "a trailing slash).",
            "https://elsewhere.example/"},
           {Reply::json(404, R"({"link":"http://blog.example/missing"})"), false,
            "Nothing was found at this address. Check the API address.",
            "http://blog.example/missing"},
           {Reply::json(422, R"({"errors":{"title":["t is bad."],"slug":["s taken"]}})"), false,
            "The website rejected the content: slug: s taken; title: t is bad.. Adjust the field "
            "names below.",
            std::nullopt},
           {Reply::json(422, "{}"), false,
            "The website rejected the content: . Adjust the field names below.", std::nullopt},
           {Reply::json(422, "{\"message\":\"bad \xff byte\"}"), false,
            "The website rejected the content: bad \uFFFD byte. Adjust the field names below.",
            std::nullopt},
           {Reply::text(418, ""), false, "The website answered 418. ", std::nullopt},
           {Reply::json(500, R"({"message":")" + long_message + R"("})"), false,
            "The website had an error (500). It said: " + long_message.substr(0, 200),
            std::nullopt},
           {Reply::text(503, "<html><body>down</body></html>", "text/html"), false,
            "The website had an error (503).", std::nullopt},
           {Reply::json(401, "{}"), false,
            "The website did not accept the login. Check the token or key, and the "
            "authentication type.",
            std::nullopt},
       })) {
    SCOPED_TRACE(c.message);
    WebsiteFake fake;
    fake.reply(c.reply);
    auto r =
        send_to_website(site(fake), std::nullopt, kBody, {}, SendKind::publish, quick_limits());
    // An error status is still a result, with ok set to false. The error side of the return value
    // is for requests that could not be sent or got no complete answer.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ok, c.ok);
    EXPECT_EQ(r->status_code, c.reply.status);
    EXPECT_EQ(r->message, c.message);
    EXPECT_EQ(r->link, c.link);
    EXPECT_EQ(fake.requests().size(), 1u);  // no redirect followed
  }
}

// A site (or a proxy before it) that echoes the login it got, in any
// encoding: neither the message nor the link quotes the reply, and the
// message says why.
TEST(WebsiteSend, AnEchoedLoginLeavesTheReplyOut) {
  // Holds characters that URL encoding, HTML or JSON may write in another way, such as the slash,
  // plus, space and quote, so a search for the plain text alone would miss an encoded copy.
  const std::string secret = "s3/EN+_x !*'(k)";
  const std::string left_out(kReplyLeftOut);
  struct Case {
    std::string auth, auth_header;
    int status;
    // Builds the reply around a given spelling of the secret, so each case can be repeated for
    // every spelling in the list.
    std::function<json(const std::string& echo)> reply;
    std::string message;
  };
  // The cases put the echo in different places: the message, a key of the errors object, the query
  // of the link and the detail field. The 201 case stays a success and loses only its link.
  const auto cases = std::to_array<Case>({
      {"bearer", "", 500,
       [](const std::string& e) {
         return json{{"message", "refused " + e}};
       },
       "The website had an error (500). " + left_out},
      {"basic", "editor", 422,
       [](const std::string& e) {
         return json{{"errors", {{e, {"is wrong"}}, {"auth", "no"}}}};
       },
       "The website rejected the content. " + left_out},
      {"header", "X-Api-Key", 201,
       [](const std::string& e) {
         return json{{"url", "https://blog.example/p?key=" + e}};
       },
       "Published. " + left_out},
      {"bearer", "", 418,
       [](const std::string& e) {
         return json{{"detail", e}};
       },
       "The website answered 418. " + left_out},
  });
  for (const auto& echo : quillory::testing::login_echoes(secret)) {
    for (const Case& c : cases) {
      SCOPED_TRACE(echo.name + ", " + c.auth);
      WebsiteFake fake;
      fake.reply(Reply::json(c.status, quillory::testing::echoed(c.reply(echo.text), echo).dump()));
      auto r = send_to_website(site(fake, c.auth, "none", c.auth_header), secret, kBody, {},
                               SendKind::publish, quick_limits());
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r->message, c.message);
      EXPECT_EQ(r->link, std::nullopt);
      EXPECT_EQ(r->ok, c.status == 201);
    }
  }
  // The Basic form of the login, quoted by a proxy page.
  WebsiteFake fake;
  // Quotes the header as it arrived, so the page holds the base64 of "editor:" and the secret, not
  // the secret itself. The scrubbing has to know that form too.
  fake.server().on({"POST", "/api/posts"}, [](const peers::RecordedRequest& request) {
    return Reply::json(502, "<p>refused " + request.header("Authorization").value_or("") + "</p>");
  });
  auto r = send_to_website(site(fake, "basic", "none", "editor"), secret, kBody, {},
                           SendKind::publish, quick_limits());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->message, "The website had an error (502). " + left_out);

  // A short token inside a longer word is not it: the reply is quoted whole.
  WebsiteFake short_token;
  // "pw12" occurs in both words but has a letter or digit next to it each time: "3" after it in
  // "pw123", "a" before it in "apw12". Such a match does not count as an echo, so a short token
  // does not suppress ordinary messages.
  short_token.reply(Reply::json(500, R"({"message":"pw123 and apw12 are not valid"})"));
  auto quoted = send_to_website(site(short_token, "bearer"), "pw12", kBody, {}, SendKind::publish,
                                quick_limits());
  ASSERT_TRUE(quoted) << quoted.error().text();
  EXPECT_EQ(quoted->message,
            "The website had an error (500). It said: pw123 and apw12 are not valid");
}

// Plain http to a name on the user's network never goes through the proxy
// the environment names, whichever variable names it: the token would reach
// the proxy in clear, and its answer would pass for the site's. The site is
// tried directly; the error says why the proxy was not.
TEST(WebsiteSend, APlainHttpLoginNeverGoesThroughAProxy) {
  // The proxy would answer with success and the link /p/1, the website with /p/2, so the result
  // shows which of them was reached.
  peers::PeerServer proxy;
  proxy.set_default_reply(Reply::json(201, R"({"url":"https://blog.example/p/1"})"));
  WebsiteFake local;
  local.reply(Reply::json(201, R"({"url":"https://blog.example/p/2"})"));
  WebsiteConfig named = site(local, "bearer");
  // Names under .test are reserved and do not resolve, so the direct attempt has to fail. A send
  // through the proxy would not need the name resolved here and would succeed, which the check
  // below would catch.
  named.url = "http://quillory-site.test:" + std::to_string(local.server().port()) + "/api/posts";
  for (const char* variable : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(variable);
    // Lives for one turn of the loop, so each variable is tried on its own.
    const quillory::testing::ProxyVariable set(variable, proxy.base_url());
    auto r = send_to_website(named, "tok-1", kBody, {}, SendKind::publish, quick_limits());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::invalid_input("Could not reach the website: Couldn't resolve "
                                                 "host name. " +
                                                 std::string(net::kNotThroughProxy)));
  }
  // On this computer, the site itself answers.
  const quillory::testing::ProxyVariable set("http_proxy", proxy.base_url());
  // Uses the fake's own address, not the made-up name, while http_proxy is still set.
  auto direct =
      send_to_website(site(local, "bearer"), "tok-1", kBody, {}, SendKind::publish, quick_limits());
  ASSERT_TRUE(direct) << direct.error().text();
  EXPECT_EQ(direct->link, "https://blog.example/p/2");
  // Covers all four sends, so the token did not reach the proxy in any of them.
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(WebsiteSend, ReplyPastItsBoundCountsByStatusAlone) {
  WebsiteFake fake;
  // The padding is 3 << 20 = 3145728 characters. The link stands at the front, within the part
  // that could have been read, and still must not be used: a reply that was cut off is not
  // interpreted. The 201 alone decides that the post was published.
  fake.reply(Reply::json(
      201, R"({"url":"https://blog.example/p/1","pad":")" + std::string(3 << 20, 'x') + "\"}"));
  auto r = send_to_website(site(fake), std::nullopt, kBody, {}, SendKind::publish, quick_limits());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->message, "Published.");
  EXPECT_EQ(r->link, std::nullopt);
}

TEST(WebsiteSend, ErrorTextRules) {
  struct Case {
    std::string reply;
    std::string text;
  };
  // An errors object comes first: its keys are sorted, a list gives its first string, and an empty
  // list or one without a string there reads "invalid". If it is empty or not an object, the
  // message, the error (as text or as an object with a message) and the detail are tried. A reply
  // that is no object gives an empty text.
  for (const auto& c : std::to_array<Case>({
           {R"({"errors":{"e":1,"d":[2],"c":[],"b":"x","a":["y","z"]}})",
            "a: y; b: x; c: invalid; d: invalid"},
           {R"({"errors":{},"message":"m"})", "m"},
           {R"({"errors":"flat","error":{"message":"inner"},"detail":"d"})", "inner"},
           {R"({"error":"plain","detail":"d"})", "plain"},
           {R"({"error":{"code":5},"detail":"d"})", "d"},
           {R"(["message"])", ""},
           {"null", ""},
       })) {
    EXPECT_EQ(website_error_text(json::parse(c.reply)), c.text) << c.reply;
  }
  // Each of these characters takes three bytes in UTF-8, 603 in all. The limit counts characters,
  // so 200 of them remain, which is 600 bytes. A limit in bytes would stop much earlier and could
  // cut a character in half.
  std::string japanese;
  for (int i = 0; i < 201; ++i) japanese += "語";
  EXPECT_EQ(website_error_text({{"message", japanese}}), japanese.substr(0, 600));
}

TEST(WebsiteSend, RequestsThatCannotGoOut) {
  const std::string missing =
      "invalid input: The token or key for this website is missing. Edit the website and enter "
      "it again.";
  WebsiteFake fake;
  struct Case {
    std::string auth;
    std::optional<std::string> secret;
  };
  // Besides the missing secrets, this covers ones that cannot stand in a header: a line break
  // would end the header line and start another, and a control character is refused as well. An
  // unknown type such as "Bearer" is refused even with a token, instead of being sent without a
  // login.
  for (const auto& c : std::to_array<Case>({{"basic", std::nullopt},
                                            {"bearer", std::nullopt},
                                            {"header", std::nullopt},
                                            {"bearer", "tok\r\nX-Evil: 1"},
                                            {"basic", "pass\x01word"},
                                            {"Bearer", "tok"}})) {
    SCOPED_TRACE(c.auth);
    auto r = send_to_website(site(fake, c.auth, "none", "X-Key"), c.secret, kBody, {},
                             SendKind::publish, quick_limits());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), missing);
  }
  // All of these are refused before a connection is made, so nothing arrives at the website.
  EXPECT_TRUE(fake.requests().empty());

  std::string closed_url;
  int port = 0;
  {
    // The fake ends with this block and closes its port, so its address and port are copied out
    // first. Connecting to them afterwards fails.
    WebsiteFake gone;
    closed_url = gone.url();
    port = gone.server().port();
  }
  WebsiteConfig config = site(fake);
  config.url = closed_url;
  auto r = send_to_website(config, std::nullopt, kBody, {}, SendKind::publish, quick_limits());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::invalid_input);
  EXPECT_TRUE(r.error().message().starts_with("Could not reach the website: "));
  // The message is shown to the user and gives the reason only. Neither the host nor the port of
  // the address may appear in it.
  EXPECT_EQ(r.error().message().find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(r.error().message().find(std::to_string(port)), std::string::npos);
}

TEST(WebsiteSend, StalledReplyEndsAtTheTotalLimit) {
  WebsiteFake fake;
  Reply stalled = Reply::json(201, "{}");
  stalled.chunks = {"{", "}"};
  // After the first chunk nothing more comes. The status 201 has arrived by then, but an
  // unfinished reply still counts as a failed request.
  stalled.stall_after = 1;  // the silence limit (120 s) is far off: only the total one ends it
  fake.reply(stalled);
  net::HttpLimits limits = quick_limits();
  limits.total = 400ms;
  auto started = std::chrono::steady_clock::now();
  auto r = send_to_website(site(fake), std::nullopt, kBody, {}, SendKind::publish, limits);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("Could not reach the website: "));
  // The bound also lies below the 5 s total in quick_limits, so a send that ignored the 400 ms set
  // above would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);  // ten times the total limit
}

}  // namespace website_send_test
}  // namespace quillory::exports
