// The brand voice store on a real database file, and the argument readers.
#include "brand/store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace quillory::brand {
namespace {

using quillory::testing::TempDir;

// Each test gets its own database file in a temporary folder, so no stored setting carries over
// from one test to another.
class BrandStoreTest : public ::testing::Test {
 protected:
  BrandStoreTest() : pool_(*db::open_database(dir_ / "quillory.db")) {}

  std::string stored(std::string_view key) {
    return db::read_setting(pool_, key).value().value_or("<none>");
  }
  // Writes the raw text past the brand store, so a test can plant text that the store would not
  // write itself. This helper and the next return void because the ASSERT macros leave their
  // function without a value.
  void put(std::string_view text) { ASSERT_TRUE(db::write_setting(pool_, kBrandVoicesKey, text)); }
  void sql(std::string_view script) {
    auto connection = pool_.acquire();
    ASSERT_TRUE(connection);
    ASSERT_TRUE((*connection)->execute_script(script));
  }

  // The folder must stay declared before the pool: the pool's initializer needs its path, and
  // destruction in reverse order closes the pool before the folder goes.
  TempDir dir_;
  db::Pool pool_;
};

const BrandVoice kVoice{.id = "a1", .name = "Northwind", .tone = {"warm"}, .perspective = "we"};

// The returned change owns its copy of the id, so it can run after this function's argument is
// gone.
BrandVoicesChange add_voice(std::string id) {
  return [id = std::move(id)](BrandVoices& voices) -> std::expected<void, AppError> {
    voices.voices.push_back({.id = id, .name = "Voice " + id, .about = "x"});
    return {};
  };
}

// One bad voice costs the whole list: in the fourth text "a" is complete, but "b" has no name, so
// the load gives no voices and no default. Loading is also read-only, which is why the setting and
// its copy key are checked after each text.
TEST_F(BrandStoreTest, MissingOrUnreadableTextLoadsAsNoVoicesAndIsLeftAlone) {
  EXPECT_EQ(load_brand_voices(pool_).value(), BrandVoices{});
  for (std::string_view text : {
           R"({"voices":[]})",
           "{}",
           R"({"voices":null})",
           R"({"voices":[{"id":"a","name":"A"},{"id":"b"}],"default_id":"a"})",
           R"({"voices":[{"id":"a","name":"A","tone":"warm"}]})",
           R"({"voices":[],"default_id":null} [])",
           "{not json",
       }) {
    SCOPED_TRACE(text);
    put(text);
    EXPECT_EQ(load_brand_voices(pool_).value(), BrandVoices{});
    EXPECT_EQ(stored(kBrandVoicesKey), text);
    EXPECT_EQ(stored("brand_voices.unreadable"), "<none>");
  }
}

TEST_F(BrandStoreTest, AThinVoiceLoadsWithDefaultsAndUnknownKeysGoOnSave) {
  put(R"({"voices":[{"id":"a","name":"A","color":"red"}],"default_id":"a","v":2})");
  auto loaded = load_brand_voices(pool_);
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, (BrandVoices{{{.id = "a", .name = "A"}}, "a"}));

  // A change that alters nothing is still saved. That rewrites the text in full form, with the
  // defaults written out and "color" and "v" gone.
  ASSERT_TRUE(
      update_brand_voices(pool_, [](BrandVoices&) -> std::expected<void, AppError> { return {}; }));
  EXPECT_EQ(stored(kBrandVoicesKey),
            R"({"voices":[{"id":"a","name":"A","about":"","tone":[],"perspective":"",)"
            R"("use_words":"","avoid_words":"","sample":""}],"default_id":"a"})");
  ASSERT_TRUE(update_brand_voices(pool_, [](BrandVoices& voices) -> std::expected<void, AppError> {
    voices = {};
    return {};
  }));
  EXPECT_EQ(stored(kBrandVoicesKey), R"({"voices":[],"default_id":null})");
}

TEST_F(BrandStoreTest, UpdateSavesTheChangedValueAndAFailedChangeWritesNothing) {
  auto saved = update_brand_voices(pool_, [](BrandVoices& voices) -> std::expected<void, AppError> {
    voices.voices.push_back(kVoice);
    voices.default_id = kVoice.id;
    return {};
  });
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(*saved, (BrandVoices{{kVoice}, "a1"}));
  EXPECT_EQ(load_brand_voices(pool_).value(), *saved);

  // The change empties the list before it returns its error, so equal text afterwards shows that a
  // failed change's edits do not reach the database.
  const std::string before = stored(kBrandVoicesKey);
  auto refused =
      update_brand_voices(pool_, [](BrandVoices& voices) -> std::expected<void, AppError> {
        voices.voices.clear();
        return std::unexpected(AppError::not_found("brand voice b2"));
      });
  EXPECT_EQ(refused.error(), AppError::not_found("brand voice b2"));
  EXPECT_EQ(stored(kBrandVoicesKey), before);
}

// Each update reads the list, adds one voice and writes the list back. If two updates could
// interleave between the read and the write, the later write would drop the other's voice and
// fewer than 50 ids would be left.
TEST_F(BrandStoreTest, ConcurrentUpdatesLoseNoVoice) {
  constexpr int kPerThread = 25;
  auto add_many = [this](std::string prefix) {
    for (int i = 0; i < kPerThread; ++i) {
      auto saved = update_brand_voices(pool_, add_voice(prefix + std::to_string(i)));
      EXPECT_TRUE(saved) << saved.error().text();
    }
  };
  {
    // Both threads are joined at the end of this block, so the load below sees the finished list.
    std::jthread first(add_many, "a");
    std::jthread second(add_many, "b");
  }
  auto loaded = load_brand_voices(pool_);
  ASSERT_TRUE(loaded);
  std::vector<std::string> ids;
  for (const BrandVoice& voice : loaded->voices) ids.push_back(voice.id);
  // The threads may interleave in any order, so both lists are sorted before they are compared.
  // The sort is by text, with "a10" before "a2", so the expected ids need it too although they are
  // built in number order.
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected;
  for (std::string_view prefix : {"a", "b"}) {
    for (int i = 0; i < kPerThread; ++i)
      expected.push_back(std::string(prefix) + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
}

TEST_F(BrandStoreTest, ASaveOverUnreadableTextKeepsACopyFirst) {
  put("{not json");
  {
    // The capture ends with this block, so the later one sees only the log lines of the second
    // save.
    util::LogCapture logs;
    ASSERT_TRUE(update_brand_voices(pool_, add_voice("b2")));
    EXPECT_EQ(stored("brand_voices.unreadable"), "{not json");
    // The update started from no voices, as a load of the same text would, so only the added one
    // is there.
    EXPECT_EQ(load_brand_voices(pool_).value().voices.size(), 1u);
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0].target, "quillory_lib::brand");
    EXPECT_EQ(logs.lines()[0].level, spdlog::level::warn);
    EXPECT_EQ(logs.lines()[0].message,
              "the stored setting \"brand_voices\" could not be read; it was kept as "
              "\"brand_voices.unreadable\"");
  }
  // A readable value is replaced without a copy.
  util::LogCapture logs;
  ASSERT_TRUE(update_brand_voices(pool_, add_voice("b3")));
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(BrandStoreTest, AFailedWriteLeavesTheStoredTextUnchanged) {
  put("{not json");
  // The trigger refuses only the row of the voices themselves, so the copy under the other key can
  // still be written before the save fails. It is created after put, whose own insert it would
  // refuse.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'brand_voices'\n"
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  const AppError full = AppError::internal("database or disk is full");
  EXPECT_EQ(update_brand_voices(pool_, add_voice("b2")).error(), full);
  EXPECT_EQ(stored(kBrandVoicesKey), "{not json");
  EXPECT_EQ(stored("brand_voices.unreadable"), "<none>");  // rolled back with the save
}

// A missing row means no voices, but a missing table is a failure. Both the load and the update
// must pass it on as an error.
TEST_F(BrandStoreTest, ADatabaseFailureIsAnErrorNotAnEmptyValue) {
  sql("DROP TABLE settings");
  const AppError missing = AppError::internal("no such table: settings");
  EXPECT_EQ(load_brand_voices(pool_).error(), missing);
  EXPECT_EQ(update_brand_voices(pool_, add_voice("a")).error(), missing);
}

// An array needs only the id and the name, since the other six fields have defaults, but a ninth
// element is refused. In an object an extra key is ignored, while a null tone is an error and not
// the same as a tone left out.
TEST(ReadBrandVoiceArgument, ReadsObjectsByKeyAndArraysByPosition) {
  struct Case {
    std::string_view argument;
    std::variant<BrandVoice, std::string> result;
  };
  for (const auto& c : std::to_array<Case>({
           {R"(["id","n"])", BrandVoice{.id = "id", .name = "n"}},
           {R"(["id"])", "invalid length 1, expected struct BrandVoice with 8 elements"},
           {R"(["id","n","a",[],"we","u","v","s","extra"])",
            "invalid length 9, expected fewer elements in array"},
           {R"(["id","n","a","x"])", "invalid type: string \"x\", expected a sequence"},
           {R"({"id":"id","name":"n","tone":["warm"],"sample":"s","extra":1})",
            BrandVoice{.id = "id", .name = "n", .tone = {"warm"}, .sample = "s"}},
           {R"({"name":"n"})", "missing field `id`"},
           {R"({"id":"id","name":"n","tone":null})", "invalid type: null, expected a sequence"},
       })) {
    SCOPED_TRACE(c.argument);
    const nlohmann::json argument = nlohmann::json::parse(c.argument);
    // The argument is already parsed here, so the error texts carry no line and column, unlike
    // those of parse_brand_voices.
    auto voice = util::json::read_json_value<BrandVoice>(argument);
    if (const auto* expected = std::get_if<BrandVoice>(&c.result)) {
      ASSERT_TRUE(voice) << voice.error().text();
      EXPECT_EQ(*voice, *expected);
    } else {
      ASSERT_FALSE(voice);
      EXPECT_EQ(voice.error().text(), std::get<std::string>(c.result));
    }
  }
}

}  // namespace
}  // namespace quillory::brand
