// The stored AI settings, key hints and the settings view on a real file.
#include "ai/settings_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace quillory::ai {
namespace {

using quillory::testing::read_file;
using quillory::testing::TempDir;

class SettingsStoreTest : public ::testing::Test {
 protected:
  // The member order matters here: dir_ is declared before pool_, so the folder exists when the
  // database is opened in it, and the pool is destroyed before the folder.
  SettingsStoreTest() : pool_(*db::open_database(dir_ / "quillory.db")) {}

  std::string stored(std::string_view key) {
    return db::read_setting(pool_, key).value().value_or("<none>");
  }
  // Every byte the database keeps on disk, write-ahead log included.
  std::string database_bytes() {
    std::string all;
    // Reads the files as raw bytes instead of querying, so text that sits only in the log beside
    // quillory.db is found as well.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      all += read_file(entry.path());
    return all;
  }

  TempDir dir_;
  db::Pool pool_;
};

const ProviderConfig kGroq{.id = "groq",
                           .kind = ProviderKind::open_ai_compatible,
                           .name = "Groq",
                           .base_url = "https://api.groq.com/openai/v1",
                           .model = "llama",
                           .vision = false,
                           .requires_key = true};

TEST_F(SettingsStoreTest, MissingAndUnreadableValuesReadAsEmpty) {
  EXPECT_EQ(load_ai_settings(pool_).value(), AiSettings{});
  EXPECT_TRUE(load_key_hints(pool_).value().empty());
  // The row is valid JSON and lacks one field. The whole value then reads as empty settings; the
  // provider is not taken over with a default filled in.
  ASSERT_TRUE(db::write_setting(
      pool_, kAiSettingKey,
      R"({"providers":[{"id":"a","kind":"gemini","name":"A","requires_key":true}]})"));
  EXPECT_EQ(load_ai_settings(pool_).value(), AiSettings{});  // no `vision`
}

TEST_F(SettingsStoreTest, SavingOverAnUnreadableValueKeepsACopy) {
  const std::string broken = R"({"providers":[{"id":"a","kind":"OpenAi"}]})";
  ASSERT_TRUE(db::write_setting(pool_, kAiSettingKey, broken));
  // The capture has to exist before the save, as the save is what logs the line checked below.
  util::LogCapture logs;
  ASSERT_TRUE(save_ai_settings(pool_, {{kGroq}, "groq"}));
  EXPECT_EQ(stored("ai.unreadable"), broken);
  EXPECT_EQ(load_ai_settings(pool_).value(), (AiSettings{{kGroq}, "groq"}));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].message,
            "the stored setting \"ai\" could not be read; it was kept as \"ai.unreadable\"");
  // A readable value is simply replaced.
  ASSERT_TRUE(save_ai_settings(pool_, {}));
  // The copy still holds the broken text and not the Groq settings just replaced, so a normal save
  // leaves an earlier copy alone.
  EXPECT_EQ(stored("ai.unreadable"), broken);
  EXPECT_EQ(stored("ai"), R"({"providers":[],"default_cloud_provider":null})");
}

TEST_F(SettingsStoreTest, ViewFillsMissingHintsAndNeverShowsTheKey) {
  testing::MemoryCredentialStore store;
  CredentialKeyStore keys(store);
  const std::string key = "gsk-secret-value-7f3a";
  // The third argument ties the key to a provider kind and address. It matches kGroq although the
  // port 443 is written out here and left implicit in base_url; a mismatch would make has_key
  // false below.
  ASSERT_TRUE(keys.set("groq", key, "open_ai_compatible https://api.groq.com:443/openai/v1"));
  ProviderConfig local{.id = "ollama",
                       .kind = ProviderKind::open_ai_compatible,
                       .name = "Ollama",
                       .base_url = "http://localhost:11434/v1",
                       .requires_key = false};
  util::LogCapture logs;
  ASSERT_TRUE(save_ai_settings(pool_, {{kGroq, local}, "groq"}));
  // The view is asked through a second key store over a copy of the credentials. That one never
  // saw the set call, so the hint has to be derived from the stored key: its last four characters,
  // "7f3a", behind four dots.
  testing::MemoryCredentialStore copy(store);
  CredentialKeyStore fresh(copy);
  auto view = ai_settings_view(pool_, fresh);
  ASSERT_TRUE(view) << view.error().text();
  ASSERT_EQ(view->providers.size(), 2u);
  EXPECT_TRUE(view->providers[0].has_key);
  EXPECT_EQ(view->providers[0].key_hint, "••••7f3a");
  EXPECT_FALSE(view->providers[1].has_key);
  // Nothing here calls save_key_hints: building the view wrote the missing hint to the database.
  // Ollama has no key and so gets no entry.
  EXPECT_EQ(stored("ai_key_hints"), R"({"groq":"••••7f3a"})");

  std::string json = util::json::to_json(*view);
  EXPECT_NE(json.find(R"("has_key":true,"key_hint":"••••7f3a")"), std::string::npos);
  // The full key is then looked for in each place it could leak to: the JSON of the view, the
  // settings row, the raw database files and the captured log lines.
  EXPECT_EQ(json.find(key), std::string::npos);
  EXPECT_EQ(stored("ai").find(key), std::string::npos);
  EXPECT_EQ(database_bytes().find(key), std::string::npos);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.message.find(key), std::string::npos);
}

TEST_F(SettingsStoreTest, ViewShowsOnlyAKeySavedForTheProvidersAddress) {
  testing::MemoryCredentialStore store;
  CredentialKeyStore keys(store);
  // Same provider id and kind as kGroq but another address, so this key does not count as Groq's.
  ASSERT_TRUE(keys.set("groq", "gsk-elsewhere-0001", "open_ai_compatible https://gw.example:443"));
  ASSERT_TRUE(save_ai_settings(pool_, {{kGroq}, "groq"}));
  // A hint left from the other address. The view must neither show it nor keep it: the row ends as
  // an empty object.
  ASSERT_TRUE(save_key_hints(pool_, {{"groq", "••••0001"}}));
  auto view = ai_settings_view(pool_, keys);
  ASSERT_TRUE(view) << view.error().text();
  EXPECT_FALSE(view->providers[0].has_key);
  EXPECT_EQ(view->providers[0].key_hint, std::nullopt);
  EXPECT_EQ(stored("ai_key_hints"), "{}");
}

TEST_F(SettingsStoreTest, ViewReportsAKeyStoreFailure) {
  testing::MemoryCredentialStore memory;
  // Set before the view is asked for, so that its key lookup meets the failure. The view then
  // fails as a whole instead of reporting has_key as false, and the store's detail "no bus" ends
  // the message.
  memory.fail_next =
      platform::CredentialError{platform::CredentialError::Kind::unavailable, "no bus"};
  CredentialKeyStore keys(memory);
  ASSERT_TRUE(save_ai_settings(pool_, {{kGroq}, std::nullopt}));
  auto view = ai_settings_view(pool_, keys);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), AppError::internal("could not open the system credential store: no bus"));
}

TEST_F(SettingsStoreTest, RouterSourceReadsTheRowAfresh) {
  // One source object serves both reads. The first finds no row and gives nullopt, which is no
  // error; the second must see the row saved in between, so the first answer may not be
  // remembered.
  DbAiSettingsSource source(pool_);
  EXPECT_EQ(source.read_ai_setting().value(), std::nullopt);
  ASSERT_TRUE(save_ai_settings(pool_, {{kGroq}, std::nullopt}));
  EXPECT_EQ(source.read_ai_setting().value(), stored("ai"));
}

}  // namespace
}  // namespace quillory::ai
