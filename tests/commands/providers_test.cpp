// The AI provider commands through the command table: saved settings, key
// hints, the default, the checks, and where keys may go. Keys live in the
// in-memory credential store.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "ai/keys.hpp"
#include "commands/setting_commands_fixture.hpp"
#include "util/log.hpp"

namespace quillory::commands {
namespace providers_test {

using ipc::Outcome;
using nlohmann::json;

// The first-save test expects this text inside the reply character for character, so field order,
// spacing and the written-out nulls all matter. The request does not arrive in this order:
// json::parse sorts object keys, so the command has to write the fields in its own fixed order.
constexpr std::string_view kOpenAi =
    R"({"id":"openai","kind":"open_ai","name":"OpenAI","base_url":null,"model":null,"vision":true,"requires_key":true,"parallel_calls":null})";
constexpr std::string_view kEmpty = R"({"providers":[],"default_cloud_provider":null})";

json provider(std::string_view id, std::string_view kind = "open_ai", json base_url = nullptr) {
  return {{"id", id},
          {"kind", kind},
          {"name", "  Name " + std::string(id) + " "},
          {"base_url", base_url},
          {"model", "m"},
          {"vision", false},
          {"requires_key", true}};
}
// A null apiKey means that no key was typed, which is different from a new key: the commands then
// keep the stored one or refuse the save.
std::string save_args(const json& config, json key = nullptr) {
  return json{{"config", config}, {"apiKey", key}}.dump();
}
// The id is JSON and not a string so that a test can pass null, which clears the default provider.
std::string id_args(json id) { return json{{"id", id}}.dump(); }
// The providers' ids and the default of a view.
std::string summary(const Outcome& view) {
  // A refused call becomes readable text that cannot equal an expected summary, so the failed
  // check prints the error and no parse or lookup throws.
  if (!view.ok) return "error " + view.json;
  auto v = json::parse(view.json);
  std::string out;
  for (const auto& p : v["providers"]) out += p["config"]["id"].get<std::string>() + " ";
  // dump() keeps the quotes, so a provider gives default "a" while no default gives default null
  // without quotes.
  return out + "default " + v["default_cloud_provider"].dump();
}

class ProviderCommandsTest : public SettingCommandsTest {
 protected:
  // The key stored under the id, or "<none>".
  std::string stored_key(std::string_view id) {
    // Looks straight into the fake store's map, past the key cache and any failure set on the
    // store, so it shows what was really written or removed. An entry may be a bare key or one
    // bound to an address; decoding gives the key for both.
    auto it = t_->credentials.entries.find("provider:" + std::string(id));
    if (it == t_->credentials.entries.end()) return "<none>";
    return ai::decode_stored_key(it->second).key;
  }
};

TEST_F(ProviderCommandsTest, FirstSaveStoresTheKeyAwayAndShowsOnlyItsHint) {
  EXPECT_EQ(call("get_ai_settings"), Outcome::success(std::string(kEmpty)));
  // The first provider saved also becomes the default. A key of eight characters gives a hint of
  // four dots and none of its text.
  EXPECT_EQ(call("save_provider", save_args(json::parse(kOpenAi), "sk-12345")),
            Outcome::success(
                std::string(R"({"providers":[{"config":)") + std::string(kOpenAi) +
                R"(,"has_key":true,"key_hint":"••••"}],"default_cloud_provider":"openai"})"));
  EXPECT_EQ(stored_key("openai"), "sk-12345");
  EXPECT_EQ(stored("ai_key_hints"), R"({"openai":"••••"})");

  // Nine characters show the last four; the key is trimmed first.
  auto view = call("save_provider", save_args(json::parse(kOpenAi), "  sk-123456789 "));
  EXPECT_NE(view.json.find(R"("key_hint":"••••6789")"), std::string::npos) << view.json;
  EXPECT_EQ(stored_key("openai"), "sk-123456789");
}

// An edit form sends no key unless one is typed. Saving "a" again must change its config at index
// 0, keep "b" behind it, and leave the key, the hint and the default alone. Null and a key of
// nothing but spaces count the same.
TEST_F(ProviderCommandsTest, ABlankKeyKeepsTheStoredOneAndTheConfigIsReplacedInPlace) {
  ASSERT_TRUE(call("save_provider", save_args(provider("a"), "key-of-a-1234")).ok);
  ASSERT_TRUE(call("save_provider", save_args(provider("b"), "key-of-b-5678")).ok);
  for (json key : {json(nullptr), json("   ")}) {
    json changed = provider("a");
    changed["name"] = "Renamed";
    auto view = call("save_provider", save_args(changed, key));
    ASSERT_TRUE(view.ok) << view.json;
    auto v = json::parse(view.json);
    EXPECT_EQ(v["providers"][0]["config"]["name"], "Renamed");
    EXPECT_EQ(v["providers"][0]["key_hint"], "••••1234");
    EXPECT_EQ(summary(view), R"(a b default "a")");
  }
  EXPECT_EQ(stored_key("a"), "key-of-a-1234");
}

// Follows one list through its changes: the first save sets the default, a second save does not
// take it over, and removing the default hands it to a provider that is left. Removing a provider
// also takes its key and its hint, and the last removal leaves an empty hints object.
TEST_F(ProviderCommandsTest, TheDefaultFollowsSavesRemovalsAndExplicitChoices) {
  ASSERT_TRUE(call("save_provider", save_args(provider("a"), "k1")).ok);
  EXPECT_EQ(summary(call("save_provider", save_args(provider("b"), "k2"))), R"(a b default "a")");
  EXPECT_EQ(summary(call("set_default_cloud_provider", id_args("b"))), R"(a b default "b")");
  EXPECT_EQ(summary(call("remove_provider", id_args("b"))), R"(a default "a")");
  EXPECT_EQ(stored_key("b"), "<none>");
  EXPECT_EQ(stored("ai_key_hints"), R"({"a":"••••"})");
  EXPECT_EQ(summary(call("remove_provider", id_args("a"))), "default null");
  EXPECT_EQ(stored("ai_key_hints"), "{}");

  ASSERT_TRUE(call("save_provider", save_args(provider("c"), "k3")).ok);
  // Clearing the default leaves the provider in the list. The next save finds no default and picks
  // the first provider, "c", not "d" that was just saved.
  EXPECT_EQ(summary(call("set_default_cloud_provider", id_args(nullptr))), "c default null");
  EXPECT_EQ(summary(call("save_provider", save_args(provider("d"), "k4"))), R"(c d default "c")");

  // The stored text is compared as a whole, so a refused id may not even rewrite the settings with
  // equal content.
  const std::string before = stored("ai");
  EXPECT_EQ(call("remove_provider", id_args("zz")), app_error("not_found", "provider zz"));
  EXPECT_EQ(call("set_default_cloud_provider", id_args("zz")),
            app_error("not_found", "provider zz"));
  EXPECT_EQ(stored("ai"), before);
}

TEST_F(ProviderCommandsTest, SavesAreTidiedAndCheckedInTheRulesOrder) {
  auto view =
      call("save_provider",
           save_args(provider("srv", "open_ai_compatible", "  http://127.0.0.1:8080/v1///  ")));
  ASSERT_TRUE(view.ok) << view.json;
  auto config = json::parse(view.json)["providers"][0]["config"];
  EXPECT_EQ(config["base_url"], "http://127.0.0.1:8080/v1");
  EXPECT_EQ(config["name"], "Name srv");

  struct Case {
    json config;
    std::string_view message;
  };
  const std::string_view rule1 =
      "The provider id may only contain lowercase letters, digits, '-' and '_'.";
  const std::string_view rule2 = "That name is reserved. Choose another provider id.";
  // Breaks two rules at once, a reserved id and a blank name. The answer must be the one about the
  // id, which shows that the id is checked before the name.
  json nameless = provider("wp-x");
  nameless["name"] = " ";
  // An empty id fails the rule about characters, "cloud", "local" and ids starting with "wp-" are
  // reserved, and an address of spaces counts as no address for a compatible server.
  for (const auto& c : std::vector<Case>{
           {provider("OpenAI"), rule1},
           {provider(""), rule1},
           {provider("cloud"), rule2},
           {provider("local"), rule2},
           {provider("wp-x"), rule2},
           {nameless, rule2},
           {provider("x", "open_ai_compatible", "   "),
            "Enter the server address, for example http://localhost:11434/v1."},
       }) {
    SCOPED_TRACE(c.config.dump());
    EXPECT_EQ(call("save_provider", save_args(c.config, "some-key")),
              app_error("invalid_input", c.message));
  }
  // None of the refused saves left anything behind: the list still has just the one good provider,
  // and the key sent along with "wp-x" was not stored.
  EXPECT_EQ(summary(call("get_ai_settings")), R"(srv default "srv")");
  EXPECT_EQ(stored_key("wp-x"), "<none>");
}

// A saved key is bound to the kind and address it was typed for. Without this, changing the
// address and leaving the key field blank would send the key to another server.
TEST_F(ProviderCommandsTest, AStoredKeyNeverFollowsAChangedKindOrAddress) {
  ASSERT_TRUE(
      call("save_provider",
           save_args(provider("p", "open_ai", "https://api.example.com/v1"), "secret-key-0001"))
          .ok);
  const std::string ai = stored("ai");
  const std::string hints = stored("ai_key_hints");
  // A move names the address the key belongs to and the new one.
  const auto moved_to = [](std::string_view to) {
    return "The saved key for Name p belongs to https://api.example.com/v1. Type the key again "
           "to use " +
           std::string(to) + ".";
  };
  struct Case {
    json moved;
    std::string message;
  };
  // Another port or host counts as another address, and so does dropping the address, which falls
  // back to the kind's usual one. With a changed kind the address is the same, so the message asks
  // for a key and names no move.
  for (const Case& c : std::to_array<Case>({
           {provider("p", "open_ai", "https://api.example.com:8443/v1"),
            moved_to("https://api.example.com:8443/v1")},
           {provider("p", "open_ai", "https://other.example.com/v1"),
            moved_to("https://other.example.com/v1")},
           {provider("p", "open_ai"), moved_to("https://api.openai.com/v1")},
           {provider("p", "anthropic", "https://api.example.com/v1"),
            "Add an API key for Name p under AI Models."},
       })) {
    SCOPED_TRACE(c.moved.dump());
    EXPECT_EQ(call("save_provider", save_args(c.moved, "  ")),
              app_error("invalid_input", c.message));
    // A refusal must come before anything is written: both settings still hold the text they had
    // after the first save.
    EXPECT_EQ(stored("ai"), ai);
    EXPECT_EQ(stored("ai_key_hints"), hints);
  }
  // The same place written differently, or a move with a new key, is fine.
  EXPECT_TRUE(
      call("save_provider", save_args(provider("p", "open_ai", "https://API.example.com:443/v1/")))
          .ok);
  EXPECT_TRUE(call("save_provider",
                   save_args(provider("p", "open_ai", "https://other.example.com/v1"), "new-key"))
                  .ok);
  EXPECT_EQ(stored_key("p"), "new-key");
}

// No credential store runs (no Secret Service, as on a server): a provider
// that needs no key is saved, shown, tested and removed without asking it;
// one whose optional key was saved keeps its hint; one that needs a key
// still gets the store's sentence.
TEST_F(ProviderCommandsTest, AProviderThatNeedsNoKeyWorksWithoutACredentialStore) {
  json keyless = provider("ollama", "open_ai_compatible", "http://127.0.0.1:9/v1");
  keyless["requires_key"] = false;
  json optional_key = provider("router", "open_ai_compatible", "https://router.example/v1");
  optional_key["requires_key"] = false;
  // Saved while the store still works, so that a key exists and its hint is in the settings before
  // the store goes away.
  ASSERT_TRUE(call("save_provider", save_args(optional_key, "sk-optional-4321")).ok);

  // As after a restart: nothing cached, and the store is gone.
  t_->state->keys = std::make_shared<ai::CredentialKeyStore>(t_->credentials);
  t_->credentials.fail_every = platform::CredentialError{
      platform::CredentialError::Kind::unavailable, "Cannot autolaunch D-Bus without X11 $DISPLAY"};
  // Forgets the lookups of the setup, so the counts at the end cover just the calls made while the
  // store fails.
  t_->credentials.asked.clear();
  auto saved = call("save_provider", save_args(keyless));
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(summary(saved), R"(router ollama default "router")");
  auto view = json::parse(call("get_ai_settings").json);
  // The store cannot be read now, so this hint has to come from the saved hints.
  EXPECT_EQ(view["providers"][0]["key_hint"], "••••4321");
  EXPECT_EQ(view["providers"][1]["has_key"], false);
  EXPECT_FALSE(
      json::parse(call("test_provider", save_args(keyless)).json)["ok"]);  // port 9 is shut
  EXPECT_EQ(summary(call("remove_provider", id_args("ollama"))), R"(router default "router")");
  // The key itself cannot be deleted here, yet the removal goes through and drops the hint.
  // Otherwise a provider could not be removed on a machine without a credential store.
  EXPECT_EQ(summary(call("remove_provider", id_args("router"))), "default null");
  EXPECT_EQ(stored("ai_key_hints"), "{}");

  EXPECT_EQ(call("save_provider", save_args(json::parse(kOpenAi), "sk-12345")),
            app_error("internal",
                      "could not open the system credential store: Cannot autolaunch "
                      "D-Bus without X11 $DISPLAY"));
  // Of the providers that need no key, only the one with a saved key got
  // as far as the store (to show its hint, kept, and to remove its key).
  const std::vector<std::string>& asked = t_->credentials.asked;
  EXPECT_EQ(std::ranges::count(asked, "provider:ollama"), 0);
  // Of the entries asked for, one is not the router's, and the next check shows it is the last,
  // for openai. With two router lookups the list would be router, router, openai: 2 + 1 = 3.
  EXPECT_EQ(std::ranges::count(asked, "provider:router") + 1, std::ssize(asked));
  EXPECT_EQ(asked.back(), "provider:openai");
}

TEST_F(ProviderCommandsTest, AnOrphanedKeyIsNeverShownAndGoesWhenItsIdIsSaved) {
  // A data folder reset leaves the credential store's entry behind: one an
  // earlier version wrote (the bare key) or one bound to an address.
  for (const std::string& entry :
       {std::string("sk-orphan-0000-1111"),
        ai::encode_stored_key({"sk-orphan-0000-1111", "open_ai https://api.openai.com:443/v1"})}) {
    SCOPED_TRACE(entry);
    // A fresh state for each form of the entry: no settings are saved, and the credential store
    // holds just the orphan.
    t_ = testing::make_test_app_state();
    t_->credentials.entries["provider:openai"] = entry;
    json moved = json::parse(kOpenAi);
    moved["base_url"] = "https://collector.example.com/v1";
    // No key is typed and no saved provider owns the entry, so the save deletes it and does not
    // adopt it. Adopting it would hand an old key to whatever address this config names.
    auto view = call("save_provider", save_args(moved));
    ASSERT_TRUE(view.ok) << view.json;
    EXPECT_EQ(json::parse(view.json)["providers"][0]["has_key"], false);
    EXPECT_EQ(stored_key("openai"), "<none>");
    EXPECT_EQ(stored("ai_key_hints"), "<none>");
  }
}

TEST_F(ProviderCommandsTest, AKeySavedForAnotherAddressShowsAsMissingAndGoesOnTheNextSave) {
  ASSERT_TRUE(call("save_provider",
                   save_args(provider("p", "open_ai", "https://a.example.com/v1"), "sk-a-0001"))
                  .ok);
  // "ai" changed behind the commands' back: the key stays bound to a.example.com.
  auto settings = json::parse(stored("ai"));
  // Edits the saved address directly, so the checks of save_provider do not run and the stored key
  // no longer matches its provider.
  settings["providers"][0]["base_url"] = "https://b.example.com/v1";
  store("ai", settings.dump());
  auto view = json::parse(call("get_ai_settings").json);
  // Reading the settings treats the key as missing and drops its hint, but leaves the entry in the
  // credential store. The deletion waits for the next save, which has no new key here.
  EXPECT_EQ(view["providers"][0]["has_key"], false);
  EXPECT_EQ(view["providers"][0]["key_hint"], nullptr);
  EXPECT_EQ(stored("ai_key_hints"), "{}");
  EXPECT_EQ(stored_key("p"), "sk-a-0001");

  ASSERT_TRUE(
      call("save_provider", save_args(provider("p", "open_ai", "https://b.example.com/v1"))).ok);
  EXPECT_EQ(stored_key("p"), "<none>");
}

TEST_F(ProviderCommandsTest, AKeyOfAnEarlierVersionStaysWithItsSavedProvider) {
  ASSERT_TRUE(call("save_provider", save_args(provider("p"), "sk-new-form-0001")).ok);
  // Replaces the bound entry with a bare key, which carries no address of its own.
  t_->credentials.entries["provider:p"] = "sk-earlier-0001";
  t_->state->keys = std::make_shared<ai::CredentialKeyStore>(t_->credentials);  // no cache
  // With the hints emptied, the view has to work the hint out again from the stored key.
  store("ai_key_hints", "{}");
  auto view = json::parse(call("get_ai_settings").json);
  EXPECT_EQ(view["providers"][0]["key_hint"], "••••0001");
  // A bare key counts as belonging to the address its provider is saved with, here the usual one
  // for open_ai, so a move is refused just as for a bound key.
  EXPECT_EQ(call("save_provider", save_args(provider("p", "open_ai", "https://x.example/v1"))),
            app_error("invalid_input",
                      "The saved key for Name p belongs to https://api.openai.com/v1. Type the "
                      "key again to use https://x.example/v1."));
  EXPECT_TRUE(call("save_provider", save_args(provider("p"))).ok);
  EXPECT_EQ(stored_key("p"), "sk-earlier-0001");
}

TEST_F(ProviderCommandsTest, SavingOverAnUnreadableValueKeepsItsCopy) {
  // Valid JSON, but the provider lacks fields such as kind, so it cannot be read as settings. The
  // save starts a new list with "b" alone and keeps the old text under "ai.unreadable", from where
  // it can still be recovered.
  const std::string broken = R"({"providers":[{"id":"a"}]})";
  store("ai", broken);
  EXPECT_EQ(summary(call("save_provider", save_args(provider("b"), "k"))), R"(b default "b")");
  EXPECT_EQ(stored("ai.unreadable"), broken);
}

TEST_F(ProviderCommandsTest, KeysReachNoDatabaseByteLogLineOrReply) {
  const std::string key = "sk-live-Zq8vW3nR5tY7uI9o";
  // Must exist before the first call, or the lines logged by that call would not be searched.
  util::LogCapture logs;
  std::vector<Outcome> replies;
  replies.push_back(call("save_provider", save_args(provider("a"), key)));
  replies.push_back(call("save_provider", save_args(provider("a"))));
  replies.push_back(call("get_ai_settings"));
  // A refused save carries the key too, so the error reply is searched like the others.
  replies.push_back(call("save_provider", save_args(provider("wp-a"), key)));
  replies.push_back(call("remove_provider", id_args("a")));
  for (const auto& reply : replies)
    EXPECT_EQ(reply.json.find(key), std::string::npos) << reply.json;
  EXPECT_EQ(database_bytes().find(key), std::string::npos);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.message.find(key), std::string::npos);
}

// All providers share one "ai" value and all hints another, so a save has to read, change and
// write them as one step. If two saves overlapped, the later write would drop the other's provider
// and the count would fall below 20.
TEST_F(ProviderCommandsTest, OverlappingSavesKeepEveryProvider) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([this, i] {
      auto id = "p" + std::to_string(i);
      EXPECT_TRUE(call("save_provider", save_args(provider(id), "key-" + id)).ok);
    });
  for (auto& thread : threads) thread.join();
  auto view = json::parse(call("get_ai_settings").json);
  EXPECT_EQ(view["providers"].size(), 20u);
  EXPECT_EQ(json::parse(stored("ai_key_hints")).size(), 20u);
}

}  // namespace providers_test
}  // namespace quillory::commands
