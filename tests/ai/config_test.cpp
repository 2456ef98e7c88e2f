/*
 * Checks the provider settings from their JSON form to the values used for a request, and the
 * address rules they lean on. Settings text is parsed strictly and written back in a fixed form; a
 * single provider is tidied, validated and given a number of parallel calls, and a default is
 * picked from the list. The address tests cover which servers count as this computer and which may
 * be named to the user. Each test builds its own values, so none depends on another having run.
 */
#include "ai/config.hpp"

#include <gtest/gtest.h>

#include <array>

#include "net/address.hpp"

namespace quillory::ai {
namespace {

// Holds no parallel_calls, which shows that this field may be left out. The reading test edits
// this text by searching for pieces of it, so the vision field and the kind must keep their exact
// spelling and order.
constexpr std::string_view kProvider =
    R"({"id":"groq","kind":"open_ai_compatible","name":"Groq","base_url":"https://api.groq.com/openai/v1","model":"llama","vision":false,"requires_key":true})";

TEST(AiSettings, ReadingRules) {
  struct Case {
    std::string text;
    bool reads;
  };
  std::string one = "{\"providers\":[" + std::string(kProvider) + "]}";
  std::string no_vision = one;
  // The count is the length of the searched text, comma included, so the JSON stays well formed
  // and only the field is gone. If the search found nothing, replace would throw
  // std::out_of_range.
  no_vision.replace(no_vision.find(",\"vision\":false"), 15, "");
  std::string openai_caps = one;
  openai_caps.replace(openai_caps.find("open_ai_compatible"), 18, "OpenAi");
  std::string openai_lower = one;
  openai_lower.replace(openai_lower.find("open_ai_compatible"), 18, "openai");
  // Blanks after the document are accepted, other trailing text is not. A default that names no
  // listed provider still reads, since the fallback is chosen at lookup, but a repeated key or a
  // missing provider list makes the whole text fail.
  for (const auto& c : std::to_array<Case>({
           {one, true},
           {one + " \n", true},
           {one + "x", false},
           {no_vision, false},
           {openai_caps, false},
           {openai_lower, false},
           {R"({"providers":[],"default_cloud_provider":"gone"})", true},
           {R"({"providers":[],"providers":[]})", false},
           {R"({"default_cloud_provider":null})", false},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_ai_settings(c.text).has_value(), c.reads);
  }
  auto bad_kind = parse_ai_settings(openai_lower);
  // The refused word differs from an accepted one by a single underscore, so the message has to
  // list the valid spellings.
  EXPECT_NE(bad_kind.error().message().find(
                "unknown variant `openai`, expected one of `open_ai`, `anthropic`, `gemini`, "
                "`open_ai_compatible`"),
            std::string::npos);
}

TEST(AiSettings, WritesEveryKeyAndDropsUnknownOnes) {
  auto read = parse_ai_settings(
      R"({"providers":[{"id":"a","kind":"anthropic","name":"A","vision":true,"requires_key":true,"api_key":"sk-secret"}]})");
  ASSERT_TRUE(read) << read.error().text();
  // Optional fields missing from the input are written as null, and the key order is fixed because
  // the whole string is compared. The api_key entry disappears, so a secret placed in the settings
  // text is not written out again.
  EXPECT_EQ(
      serialize_ai_settings(*read),
      R"({"providers":[{"id":"a","kind":"anthropic","name":"A","base_url":null,"model":null,"vision":true,"requires_key":true,"parallel_calls":null}],"default_cloud_provider":null})");
}

TEST(AiSettings, DefaultCloudProvider) {
  ProviderConfig a{.id = "a", .name = "A"};
  ProviderConfig b{.id = "b", .name = "B"};
  EXPECT_FALSE(default_cloud_provider_config({{}, "a"}));
  // Choosing the second provider shows that the stored id is followed; an id that is gone, or none
  // at all, falls back to the first in the list.
  EXPECT_EQ(default_cloud_provider_config({{a, b}, "b"})->id, "b");
  EXPECT_EQ(default_cloud_provider_config({{a, b}, "gone"})->id, "a");
  EXPECT_EQ(default_cloud_provider_config({{a, b}, std::nullopt})->id, "a");
}

TEST(AiSettings, KeyHint) {
  struct Case {
    std::string_view key;
    std::string_view hint;
  };
  // The last four characters appear only when the key has more than eight, so a short key is not
  // half revealed. Counting is by character and not by byte: the accented key has 10 characters in
  // 17 bytes, and its hint ends in four whole letters.
  for (auto c : std::to_array<Case>({
           {"12345678", "••••"},
           {"123456789", "••••6789"},
           {"sk-ééééééé", "••••éééé"},
           {"", "••••"},
       })) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(key_hint(c.key), c.hint);
  }
}

TEST(AiSettings, ValidateProviderConfig) {
  // Starts from a configuration that passes, so each row below breaks one rule at a time. The id
  // uses a hyphen, an underscore and a digit to show that all three are allowed.
  auto compatible = [](std::optional<std::string> url, bool key = false) {
    return ProviderConfig{.id = "my-server_1",
                          .kind = ProviderKind::open_ai_compatible,
                          .name = "Mine",
                          .base_url = std::move(url),
                          .requires_key = key};
  };
  struct Case {
    ProviderConfig config;
    std::optional<std::string_view> sentence;
  };
  constexpr std::string_view kId =
      "The provider id may only contain lowercase letters, digits, '-' and '_'.";
  auto with_id = [&](std::string id) {
    auto c = compatible("http://localhost:1234/v1");
    c.id = std::move(id);
    return c;
  };
  auto unnamed = compatible("http://localhost:1234/v1");
  unnamed.name = "  ";
  auto at_once = [&](uint32_t most) {
    auto c = compatible("http://localhost:1234/v1");
    c.parallel_calls = most;
    return c;
  };
  constexpr std::string_view kAtOnce = "Requests at once must be a number from 1 to 32.";
  // A missing sentence means the configuration passes. Plain http with a key is accepted only for
  // this computer; elsewhere it needs https, while a server that needs no key may use http
  // anywhere. The rows for parallel calls sit on both sides of each bound: 1 and 32 pass, 0 and 33
  // do not.
  for (const auto& c : std::to_array<Case>({
           {compatible("http://localhost:1234/v1"), std::nullopt},
           {with_id(""), kId},
           {with_id("Groq"), kId},
           {with_id("my server"), kId},
           {with_id("local"), "That name is reserved. Choose another provider id."},
           {with_id("cloud"), "That name is reserved. Choose another provider id."},
           {unnamed, "Give the provider a name."},
           {compatible("localhost:1234"),
            "The server address must start with http:// or https://."},
           {compatible(std::nullopt),
            "Enter the server address, for example http://localhost:11434/v1."},
           {compatible("  "), "Enter the server address, for example http://localhost:11434/v1."},
           {compatible("https://gw.example/v1", true), std::nullopt},
           {compatible("http://127.0.0.1:8080/v1", true), std::nullopt},
           {compatible("http://gw.example/v1", true),
            "Use an https:// address: the API key must not travel unencrypted to another "
            "computer."},
           {compatible("http://gw.example/v1", false), std::nullopt},
           {at_once(1), std::nullopt},
           {at_once(32), std::nullopt},
           {at_once(0), kAtOnce},
           {at_once(33), kAtOnce},
       })) {
    SCOPED_TRACE(c.config.id + " " + c.config.base_url.value_or("-"));
    auto got = validate_provider_config(c.config);
    if (c.sentence) {
      EXPECT_EQ(got.value_or("(passes)"), *c.sentence);
    } else {
      EXPECT_FALSE(got) << *got;
    }
  }
}

// A service elsewhere takes many requests at once; a server on this
// computer usually answers one at a time and holds the others.
TEST(AiSettings, RequestsAtOnceHaveADefaultByPlace) {
  struct Case {
    ProviderKind kind;
    std::optional<std::string> base_url;
    std::optional<uint32_t> set;
    uint32_t most;
  };
  // The address matters only for the compatible kind: open_ai with a loopback address still gets
  // the cloud default. A number that is set wins over either default, as 4 does on localhost, but
  // 90 is lowered to the maximum here, where validation would refuse it.
  for (const Case& c : std::to_array<Case>({
           {ProviderKind::anthropic, std::nullopt, std::nullopt, kCloudParallelCalls},
           {ProviderKind::open_ai, "http://127.0.0.1:9/v1", std::nullopt, kCloudParallelCalls},
           {ProviderKind::open_ai_compatible, "https://gw.example/v1", std::nullopt,
            kCloudParallelCalls},
           {ProviderKind::open_ai_compatible, "http://localhost:11434/v1", std::nullopt, 1},
           {ProviderKind::open_ai_compatible, "http://localhost:11434/v1", 4, 4},
           {ProviderKind::gemini, std::nullopt, 3, 3},
           {ProviderKind::gemini, std::nullopt, 90, kMostParallelCalls},
       })) {
    SCOPED_TRACE(c.base_url.value_or("-"));
    EXPECT_EQ(parallel_calls_of(
                  {.id = "p", .kind = c.kind, .base_url = c.base_url, .parallel_calls = c.set}),
              c.most);
  }
}

TEST(AiSettings, TidyTrimsAndBlanksBecomeNone) {
  // All trailing slashes go, not just one, and the blanks around the address are trimmed as well.
  // An address made only of slashes has nothing left and becomes none, as a blank model does.
  auto tidy = tidy_provider_config(
      {.id = "x", .name = " X ", .base_url = " https://a.example/v1// ", .model = "  "});
  EXPECT_EQ(tidy.name, "X");
  EXPECT_EQ(tidy.base_url, "https://a.example/v1");
  EXPECT_FALSE(tidy.model);
  EXPECT_FALSE(tidy_provider_config({.id = "x", .base_url = "///"}).base_url);
}

TEST(Address, LocalOnlyForLoopback) {
  struct Case {
    std::string_view url;
    bool local;
  };
  // The host is judged as a whole and without regard to letter case. The entire 127 block is
  // loopback, but a name that merely begins with "127." or "localhost." belongs to someone else's
  // domain. Other machines on the own network are not local, and a login in the address or text
  // that does not parse gives false.
  for (auto c : std::to_array<Case>({
           {"http://localhost:8080/v1", true},
           {"http://LOCALHOST:8080/v1", true},
           {"http://127.0.0.1/v1", true},
           {"http://127.255.1.9:99", true},
           {"http://[::1]:8080/v1", true},
           {"http://127.attacker.example/v1", false},
           {"http://localhost.attacker.example/", false},
           {"http://192.168.1.10:11434/v1", false},
           {"http://user:pw@localhost/", false},
           {"http://10.0.0.1/", false},
           {"not a url", false},
           {"", false},
       })) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(net::is_local_address(c.url), c.local);
  }
}

// The servers a failure sentence may name: this computer and the user's own
// network; never a cloud service, nor an address with a login in it.
TEST(Address, OwnNetworkServersAreNamedByHostAndPort) {
  struct Case {
    std::string_view url;
    std::optional<std::string> server;
  };
  // The result drops the path, fills in port 80 when an http address has none and keeps the
  // brackets of IPv6. The refused rows lie just outside the private ranges, such as 172.32 after
  // the last private block 172.31, or only resemble them, like five numbers in a row or a name
  // starting with "10.".
  for (const auto& c : std::to_array<Case>({
           {"http://127.0.0.1:8080/v1", "127.0.0.1:8080"},
           {"http://localhost/v1", "localhost:80"},
           {"http://[::1]:11434/v1", "[::1]:11434"},
           {"http://192.168.1.20:8080/v1", "192.168.1.20:8080"},
           {"http://10.0.0.5:8000", "10.0.0.5:8000"},
           {"http://172.16.0.1:1234", "172.16.0.1:1234"},
           {"http://172.31.255.255:1", "172.31.255.255:1"},
           {"http://169.254.3.4:80", "169.254.3.4:80"},
           {"http://[fd12:3456::1]:8080", "[fd12:3456::1]:8080"},
           {"http://[fe80::1]:8080", "[fe80::1]:8080"},
           {"http://gpu-box.local:8080/v1", "gpu-box.local:8080"},
           {"https://api.openai.com/v1", std::nullopt},
           {"http://172.32.0.1:80", std::nullopt},
           {"http://192.169.1.1", std::nullopt},
           {"http://11.0.0.1", std::nullopt},
           {"http://10.0.0.1.5", std::nullopt},
           {"http://[2001:db8::1]:80", std::nullopt},
           {"http://10.attacker.example", std::nullopt},
           {"http://user:pw@192.168.1.20/", std::nullopt},
           {"not a url", std::nullopt},
       })) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(net::own_network_server(c.url), c.server);
  }
}

}  // namespace
}  // namespace quillory::ai
