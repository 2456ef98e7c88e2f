// Finding a publishing login in what a site sent back, in whatever
// encoding the site gave it.
#include "export/secret_scrub.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "support/login_echoes.hpp"
#include "util/base64.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

// A secret with every kind of character a site re-encodes: "/", "+", "_",
// a space and what encodeURIComponent leaves raw.
const std::string kSecret = "s3/EN+_x !*'(k)";

// Every 4 characters, a line break: Base64 as a mail or a log wraps it.
std::string wrapped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) out += text.substr(i, 4) + "\r\n";
  return out;
}

// An application password as WordPress shows it, spaced in fours.
const std::string kPassword = "Qz4w 9xKe 2bRt";

// Every form a peer may echo the password in is found, whole or split over
// two fields; what shares fewer than 8 letters and digits with it is not.
TEST(LoginEcho, EveryFormOfALongLoginIsFound) {
  const LoginEcho echo(kPassword);
  for (const auto& echo_form : quillory::testing::login_echoes(kPassword)) {
    SCOPED_TRACE(echo_form.name);
    const std::string body =
        quillory::testing::echoed(json{{"message", "refused " + echo_form.text}}, echo_form).dump();
    EXPECT_TRUE(echo.read(body).left_out);
    if (echo_form.rest.empty()) {
      EXPECT_TRUE(echo.found_in(echo_form.text));
    }
  }
  struct Case {
    std::string name, body;
    bool found;
  };
  for (const auto& c : std::to_array<Case>({
           {"8 of its letters and digits", R"({"message":"w9XKE2BR"})", true},
           {"across three fields, in another order", R"({"a":"e2bRt","b":["x", "Qz4"],"c":"w9xK"})",
            true},
           {"JSON inside a string, split",
            R"({"message":"{\"user\":\"Qz4w 9\",\"pass\":\"xKe\"}"})", true},
           {"7 of them", R"({"message":"9xKe 2bR is not it"})", false},
           {"7 of them across two fields", R"({"a":"Qz4w","b":"9xK"})", false},
           // A real reply's many short fields ("id", "raw", "1") would spell
           // any login made of their characters if chained.
           {"one character a field",
            R"({"a":"q","b":"z","c":"4","d":"w","e":"9","f":"x","g":"k","h":"e","i":"2"})", false},
           {"nothing of it", R"({"message":"Sorry, that did not work."})", false},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echo.read(c.body).left_out, c.found);
  }
}

// A long ordinary reply, with words and addresses that decode as Base64 or
// hex into noise, is read: the decoding stays within its bound.
TEST(LoginEcho, ALongOrdinaryReplyIsRead) {
  std::string content;
  while (content.size() < (std::size_t{1} << 20))
    content +=
        "<p>Sourdough starters need 100g flour; see https://blog.example/2026/05/"
        "sourdough-at-home_v2 and deadbeef0123456789abcdef. Feeding schedules vary.</p>\n";
  const std::string body = json{{"id", 7}, {"content", content}}.dump();
  const ReplyValue read = LoginEcho(kPassword).read(body);
  EXPECT_FALSE(read.left_out);
  EXPECT_EQ(read.value["id"], 7);
}

// A login with few letters and digits among its punctuation is found as it
// is in any layer of encoding.
TEST(LoginEcho, EveryEncodingOfAPunctuatedLoginIsFound) {
  const LoginEcho echo(kSecret);
  struct Case {
    std::string name, text;
    bool found;
  };
  for (const auto& c : std::to_array<Case>({
           {"as sent", "Bearer " + kSecret + " was refused", true},
           {"percent, mixed case", "token=s3%2fEN%2B%5fx%20%21%2A%27%28k%29&x=1", true},
           {"encodeURIComponent", "?key=s3%2FEN%2B_x%20!*'(k)", true},
           {"form encoding", "key=s3%2FEN%2B_x+%21*%27%28k%29", true},
           {"HTML references", "s3&#x2F;EN&#43;&#95;x&#32;&excl;*&apos;&lpar;k&#41", true},
           {"references, percent-encoded", "s3%26%23x2F%3BEN%2B_x !*'(k)", true},
           {"percent-encoded twice", "s3%252FEN%252B_x%2520!*'(k)", true},
           {"percent-encoded three times", "s3%25252FEN+_x !*'(k)", true},
           {"a hex reference with a capital X", "s3&#X2F;EN+_x !*'(k)", true},
           {"a folded line", "s3/EN+\r\n _x !*'(k)", true},
           {"Base64 alone", util::encode_base64(kSecret), true},
           {"Base64 one byte in", util::encode_base64("a" + kSecret + "z"), true},
           {"Base64 two bytes in", "x " + util::encode_base64("ab" + kSecret) + " y", true},
           {"Base64 wrapped", wrapped(util::encode_base64("token=" + kSecret)), true},
           {"Basic", "Authorization: Basic " + util::encode_base64("editor:" + kSecret), true},
           {"one character off", "s3/EN+_x !*'(j)", false},
           {"nothing of it", "Sorry, that did not work.", false},
           {"inside a word", "xs3/EN+_x !*'(k)", true},
           {"upper-cased, as a word", "S3/EN+_X !*'(K).", true},
           {"its letters inside a word", "as3ENxk", false},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echo.found_in(c.text), c.found);
  }
  EXPECT_FALSE(LoginEcho().found_in(kSecret));
  // A login saved with stray spaces was sent trimmed: its Base64 is found.
  const LoginEcho padded("  " + kSecret + " ");
  EXPECT_TRUE(padded.found_in(util::encode_base64(kSecret)));
  EXPECT_TRUE(padded.found_in("x " + util::encode_base64("a" + kSecret) + " y"));
  // A blank secret finds nothing: it would otherwise be in every text.
  EXPECT_FALSE(LoginEcho("  ").found_in("a b  c"));
}

// A short secret turns up inside ordinary words by chance: it counts only
// as a word of its own, in every encoding; its Basic form is long.
TEST(LoginEcho, AShortSecretMatchesOnlyAsAWord) {
  const LoginEcho echo("pw12");
  struct Case {
    std::string text;
    bool found;
  };
  for (const auto& c : std::to_array<Case>({
           {"bad password pw12 given", true},
           {"pw12", true},
           {"x=pw%31%32&y", true},
           {"\"pw&#49;2\"", true},
           {"Basic " + util::encode_base64("ed:pw12"), true},
           {"PW\u200B12 was refused", true},
           {R"({"user":"ed","pass":"pw"})", false},
           {"pw123", false},
           {"apw12", false},
           {"the pw12x value", false},
           {util::encode_base64("xxxpw12xxx"), false},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(echo.found_in(c.text), c.found);
  }
  // Split over two fields, it still has to stand as a word.
  EXPECT_TRUE(echo.read(R"({"a":"refused pw","b":"12"})").left_out);
  EXPECT_FALSE(echo.read(R"({"a":"apw","b":"12x"})").left_out);
}

TEST(LoginEcho, AReplyThatRepeatsTheLoginKeepsOnlyItsNumbers) {
  const LoginEcho echo(kSecret);
  struct Case {
    std::string name, body;
    json kept;  // the value a left-out reply keeps
  };
  for (const auto& c : std::to_array<Case>({
           {"JSON escapes",
            R"x({"id":7,"message":"\u0073\u0033\/EN+_x !*'(k)","ok":true})x",
            {{"id", 7}, {"message", nullptr}, {"ok", true}}},
           // Dropped, not renamed: it never becomes another key.
           {"a key",
            R"x({"errors":{"s3/EN+_x !*'(k)":["no"],"auth":["no"]},"id":7})x",
            {{"errors", {{"auth", {nullptr}}}}, {"id", 7}}},
           {"not JSON", "<p>Bearer s3/EN+_x !*'(k)</p>", nullptr},
       })) {
    SCOPED_TRACE(c.name);
    const ReplyValue read = echo.read(c.body);
    EXPECT_TRUE(read.left_out);
    EXPECT_EQ(read.value, c.kept);
  }
  const ReplyValue plain = echo.read(R"({"id":7,"link":"https://blog.example/p/7"})");
  EXPECT_FALSE(plain.left_out);
  EXPECT_EQ(plain.value, (json{{"id", 7}, {"link", "https://blog.example/p/7"}}));
}

}  // namespace
}  // namespace quillory::exports
