// The brand voice commands through the command table, on a real file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "commands/setting_commands_fixture.hpp"
#include "util/log.hpp"

namespace quillory::commands {
namespace voices_test {

using ipc::Outcome;
using nlohmann::json;

// The default tone matters: a voice needs some description besides its name to be accepted, so
// tests that are about ids or names can leave it alone.
json voice(std::string_view id, std::string_view name = "Acme", json tone = {"warm"}) {
  return {{"id", id}, {"name", name}, {"tone", tone}};
}
std::string save_args(const json& v) { return json{{"voice", v}}.dump(); }
std::string id_args(json id) { return json{{"id", id}}.dump(); }
// The voices' ids and names, then the default.
std::string summary(const Outcome& result) {
  // The prefix keeps a failed call from matching any expected list, and the error text then shows
  // up in the failure message.
  if (!result.ok) return "error " + result.json;
  auto v = json::parse(result.json);
  std::string out;
  for (const auto& x : v["voices"])
    out += x["id"].get<std::string>() + ":" + x["name"].get<std::string>() + " ";
  // dump() keeps the JSON quotes, so a default reads as "b" in quotes and a missing one as a bare
  // null.
  return out + "default " + v["default_id"].dump();
}
bool is_hex_id(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

using VoiceCommandsTest = SettingCommandsTest;

TEST_F(VoiceCommandsTest, NewVoicesGetAHexIdAndTheFirstBecomesTheDefault) {
  EXPECT_EQ(call("list_brand_voices"), Outcome::success(R"({"voices":[],"default_id":null})"));
  auto first = call("save_brand_voice", save_args(voice("")));
  ASSERT_TRUE(first.ok) << first.json;
  auto v = json::parse(first.json);
  const std::string id = v["voices"][0]["id"];
  EXPECT_TRUE(is_hex_id(id)) << id;
  EXPECT_EQ(v["default_id"], id);
  // Compares the raw text rather than parsed JSON, which also fixes the order of the keys and
  // shows that fields left out are filled with empty strings.
  EXPECT_EQ(first.json, R"({"voices":[{"id":")" + id +
                            R"(","name":"Acme","about":"","tone":["warm"],"perspective":"",)"
                            R"("use_words":"","avoid_words":"","sample":""}],"default_id":")" +
                            id + R"("})");
  // The saved setting and the returned text are the same bytes.
  EXPECT_EQ(stored("brand_voices"), first.json);

  // An id of blanks counts as no id, so a second voice is created, but the default stays with the
  // first.
  auto second = json::parse(call("save_brand_voice", save_args(voice("   ", "Beta"))).json);
  const std::string id2 = second["voices"][1]["id"];
  EXPECT_TRUE(is_hex_id(id2)) << id2;
  EXPECT_NE(id2, id);
  EXPECT_EQ(second["default_id"], id);

  // The same id again replaces in place; a caller's id is kept untrimmed.
  EXPECT_EQ(summary(call("save_brand_voice", save_args(voice(id, "Acme 2")))),
            id + ":Acme 2 " + id2 + ":Beta default \"" + id + "\"");
  EXPECT_EQ(summary(call("save_brand_voice", save_args(voice(" mine ", "Own")))),
            id + ":Acme 2 " + id2 + ":Beta  mine :Own default \"" + id + "\"");
}

TEST_F(VoiceCommandsTest, VoicesAreNormalisedBeforeAnythingIsRead) {
  // The first letter takes two bytes in UTF-8, so this is 61 characters in 62 bytes. Cutting to 60
  // characters removes just the final n; a limit counted in bytes would remove two.
  const std::string name61 = "é" + std::string(60, 'n');
  json tones = json::array();
  // Ten tones go in. The 40 letters are cut to 30, the blank at index 2 is dropped, the others are
  // trimmed, and the list stops at eight. Because t8 is kept and only t9 falls off, the blank did
  // not use up a place.
  for (int i = 0; i < 10; ++i) tones.push_back(i == 2 ? "  " : " t" + std::to_string(i) + " ");
  tones[0] = std::string(40, 'x');
  auto saved = call("save_brand_voice", save_args(voice("a", name61, tones)));
  ASSERT_TRUE(saved.ok) << saved.json;
  auto v = json::parse(saved.json)["voices"][0];
  EXPECT_EQ(v["name"], name61.substr(0, name61.size() - 1));
  EXPECT_EQ(v["tone"], json({std::string(30, 'x'), "t1", "t3", "t4", "t5", "t6", "t7", "t8"}));

  struct Case {
    std::string_view perspective;
    std::string_view stored;
  };
  // The value is trimmed and lower-cased, and one that isn't known becomes empty instead of being
  // refused. Voice "p" follows "a" and is replaced on each round, so it stays at index 1.
  for (auto c : {Case{" We ", "we"}, Case{"they", ""}, Case{"I", "i"}}) {
    json with = voice("p");
    with["perspective"] = c.perspective;
    EXPECT_EQ(
        json::parse(call("save_brand_voice", save_args(with)).json)["voices"][1]["perspective"],
        c.stored);
  }

  const std::string before = stored("brand_voices");
  // A perspective alone does not describe a voice, so without a tone this is refused.
  json only_perspective = voice("q", "Acme", json::array());
  only_perspective["perspective"] = "we";
  EXPECT_EQ(call("save_brand_voice", save_args(only_perspective)),
            app_error("invalid_input",
                      "Describe the voice: add a tone, a description, words to use or avoid, or a "
                      "writing sample."));
  EXPECT_EQ(call("save_brand_voice", save_args(voice("q", " \t "))),
            app_error("invalid_input", "Give the brand voice a name."));
  // Neither refusal changed the stored text.
  EXPECT_EQ(stored("brand_voices"), before);
}

TEST_F(VoiceCommandsTest, DeletingAndChoosingTheDefault) {
  // The first save makes "a" the default, so choosing "b" next is a real change.
  for (auto id : {"a", "b", "c"}) ASSERT_TRUE(call("save_brand_voice", save_args(voice(id))).ok);
  EXPECT_EQ(summary(call("set_default_brand_voice", id_args("b"))),
            R"(a:Acme b:Acme c:Acme default "b")");
  // Deleting the default hands the role to the first voice left. Deleting an unknown id, as on the
  // next line, succeeds and changes nothing.
  EXPECT_EQ(summary(call("delete_brand_voice", id_args("b"))), R"(a:Acme c:Acme default "a")");
  EXPECT_EQ(summary(call("delete_brand_voice", id_args("zz"))), R"(a:Acme c:Acme default "a")");

  const std::string before = stored("brand_voices");
  EXPECT_EQ(call("set_default_brand_voice", id_args("zz")), app_error("not_found", "brand voice"));
  EXPECT_EQ(stored("brand_voices"), before);

  // Leaving the id out clears the default. The next save then makes its voice the default, even
  // though "c" already existed and isn't first in the list.
  EXPECT_EQ(summary(call("set_default_brand_voice", "{}")), "a:Acme c:Acme default null");
  EXPECT_EQ(summary(call("save_brand_voice", save_args(voice("c")))),
            R"(a:Acme c:Acme default "c")");
  EXPECT_EQ(summary(call("delete_brand_voice", id_args("a"))), R"(c:Acme default "c")");
  EXPECT_EQ(summary(call("delete_brand_voice", id_args("c"))), "default null");
}

TEST_F(VoiceCommandsTest, AnUnreadableStoredValueIsKeptBeforeTheFirstWrite) {
  store("brand_voices", "{not json");
  EXPECT_EQ(call("list_brand_voices"), Outcome::success(R"({"voices":[],"default_id":null})"));
  // Listing shows no voices but leaves the unreadable text in place; only a write moves it aside.
  EXPECT_EQ(stored("brand_voices"), "{not json");
  // Starts after the listing, so the single line expected below comes from the save.
  util::LogCapture logs;
  EXPECT_EQ(summary(call("save_brand_voice", save_args(voice("a")))), R"(a:Acme default "a")");
  EXPECT_EQ(stored("brand_voices.unreadable"), "{not json");
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].target, "quillory_lib::brand");
  EXPECT_EQ(logs.lines()[0].level, spdlog::level::warn);
}

TEST_F(VoiceCommandsTest, OverlappingSavesKeepEveryVoice) {
  std::vector<std::thread> threads;
  // Each save reads the list, adds a voice and writes it back. If two overlapped unguarded, one
  // would overwrite the other's voice and fewer than 20 would remain. Blank ids make every save a
  // new voice.
  for (int i = 0; i < 20; ++i)
    threads.emplace_back(
        [this] { EXPECT_TRUE(call("save_brand_voice", save_args(voice(""))).ok); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(json::parse(call("list_brand_voices").json)["voices"].size(), 20u);
}

}  // namespace voices_test
}  // namespace quillory::commands
