// set_setting and get_setting through the command table, on a real file.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "commands/setting_commands_fixture.hpp"
#include "models/manager.hpp"
#include "support/eventually.hpp"

namespace quillory::commands {
namespace settings_test {

using ipc::Outcome;

// Each test runs set_setting and get_setting through the dispatcher and compares whole outcomes,
// so the exact JSON of a reply or an error counts. The helpers build the payloads and the expected
// outcomes, while stored and store of the fixture reach the table directly, past the checks of the
// commands. Between them the tests cover what a write keeps, what it refuses, and what a write of
// the chosen mode does to the model downloads.
std::string set_args(std::string_view key, std::string_view value) {
  // The value travels as a string that holds JSON text, not as nested JSON. For {"a":1} the
  // payload carries "{\"a\":1}", so blanks and number forms inside the text survive the call.
  return nlohmann::json{{"key", key}, {"valueJson", value}}.dump();
}
std::string get_args(std::string_view key) { return nlohmann::json{{"key", key}}.dump(); }
// dump adds the quotes and escapes, so a stored 1 is expected back as "1", a JSON string and not a
// number.
Outcome as_string(std::string_view text) { return Outcome::success(nlohmann::json(text).dump()); }
Outcome invalid_input(std::string_view message) { return app_error("invalid_input", message); }

using SettingsCommandsTest = SettingCommandsTest;

TEST_F(SettingsCommandsTest, StoresTheTextUnchangedAndReadsItBackAsAString) {
  struct Case {
    std::string_view key;
    std::string_view value;
  };
  // Each value would change if it were parsed and written out again: the blanks around true, or
  // 1.50 and the line feed in the last one. That last key differs from the first only in case and
  // is written later, so the read of "defaults" after the loop shows that it was not overwritten.
  for (auto c : std::to_array<Case>({{"defaults", R"({"target_words":2500})"},
                                     {"setup_complete", " true "},
                                     {"x", "null"},
                                     {"", "1"},
                                     {"Defaults", "[ 1.50 ,\n2e3 ]"}})) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(call("set_setting", set_args(c.key, c.value)), Outcome::success("null"));
    EXPECT_EQ(call("get_setting", get_args(c.key)), as_string(c.value));
  }
  // Keys are exact: neither case nor blanks are folded.
  EXPECT_EQ(call("get_setting", get_args("defaults")), as_string(R"({"target_words":2500})"));
  EXPECT_EQ(call("get_setting", get_args(" defaults")), Outcome::success("null"));
  // The string "null" above differs from a key never written.
  EXPECT_EQ(call("get_setting", get_args("never")), Outcome::success("null"));
}

// The start-up downloads follow a write of the chosen mode at once: the
// local mode starts the recommended models (their hub is a closed port, so
// they fail), the cloud stops them and takes their failures off the page.
TEST_F(SettingsCommandsTest, WritingTheChosenModeStartsAndStopsTheStartUpDownloads) {
  models::ModelManager& models = *t_->state->models;
  const auto errors = [&] {
    std::size_t n = 0;
    for (const models::ModelView& view : models.local_models_view().models)
      n += view.error.has_value();
    return n;
  };
  // This write does not choose a mode, so no download may follow from it.
  EXPECT_EQ(call("set_setting", set_args("setup_complete", "false")), Outcome::success("null"));
  EXPECT_EQ(models.download_of("qwen2.5-14b-instruct"), nullptr);
  EXPECT_EQ(call("set_setting", set_args("defaults", R"({"ai_mode":"local"})")),
            Outcome::success("null"));
  // There is no wait here: the download has to be registered by the time set_setting returns. Its
  // failure comes later, which is why the next step polls.
  ASSERT_NE(models.download_of("qwen2.5-14b-instruct"), nullptr);
  ASSERT_TRUE(testing::eventually([&] { return errors() == 2; }));
  EXPECT_EQ(call("set_setting", set_args("defaults", R"({"ai_mode":"cloud"})")),
            Outcome::success("null"));
  // Read once without polling, so the cloud write must have cleared both failures before it
  // returned.
  EXPECT_EQ(errors(), 0u);
  EXPECT_EQ(models.download_of("qwen2.5-14b-instruct"), nullptr);
}

TEST_F(SettingsCommandsTest, RefusesTextThatIsNotOneJsonValueAndKeepsTheEarlierValue) {
  store("defaults", "{}");
  struct Case {
    std::string_view value;
    std::string_view message;
  };
  // The column is where parsing stopped. In "1 2" the second value sits at column 3; {"a":1 ends
  // after 6 characters, so column 6; empty text gives column 0.
  for (auto c : std::to_array<Case>({
           {"tru", "value is not valid JSON: EOF while parsing a value at line 1 column 3"},
           {"1 2", "value is not valid JSON: trailing characters at line 1 column 3"},
           {"", "value is not valid JSON: EOF while parsing a value at line 1 column 0"},
           {"{\"a\":1", "value is not valid JSON: EOF while parsing an object at line 1 column 6"},
       })) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(call("set_setting", set_args("defaults", c.value)), invalid_input(c.message));
    EXPECT_EQ(stored("defaults"), "{}");
  }
}

TEST_F(SettingsCommandsTest, TheValuesWithCommandsOfTheirOwnCannotBeWrittenHere) {
  const std::string ai = R"({"providers":[],"default_cloud_provider":null})";
  // Stored directly, because set_setting refuses this key.
  store("ai", ai);
  for (std::string_view key : {"ai", "ai_key_hints", "brand_voices"}) {
    SCOPED_TRACE(key);
    // "[]" is valid JSON, so the refusal can only come from the key.
    EXPECT_EQ(call("set_setting", set_args(key, "[]")),
              invalid_input("This setting can only be changed on its own settings page."));
  }
  EXPECT_EQ(stored("ai"), ai);
  EXPECT_EQ(stored("ai_key_hints"), "<none>");
  EXPECT_EQ(stored("brand_voices"), "<none>");
  // Reading them stays possible, and near names are ordinary keys.
  EXPECT_EQ(call("get_setting", get_args("ai")), as_string(ai));
  EXPECT_EQ(call("set_setting", set_args("AI", "[]")), Outcome::success("null"));
}

TEST_F(SettingsCommandsTest, MissingArgumentsFailBeforeAnythingIsWritten) {
  // This error is a plain JSON string, not the object with kind and message that app_error builds.
  EXPECT_EQ(
      call("set_setting", R"({"key":"k"})"),
      Outcome::error_value(
          R"("invalid args `valueJson` for command `set_setting`: command set_setting missing required key valueJson")"));
  EXPECT_EQ(stored("k"), "<none>");
}

}  // namespace settings_test
}  // namespace quillory::commands
