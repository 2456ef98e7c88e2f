/*
 * Checks the store of keys and texts, then the typed readers built on it. The store returns a text
 * exactly as written and reports a missing key as an empty optional, not as an error. The readers
 * trim the stored text and turn it into a flag or a plain name, with a default when nothing usable
 * is left. A failed read is passed in as an error value, so no broken database is needed to test
 * it.
 */
#include "db/settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db_fixture.hpp"
#include "util/log.hpp"

namespace quillory::db {
namespace {

using testing::query_int;

class SettingsTest : public testing::DbTest {};

TEST_F(SettingsTest, MissingKeyIsNoneAndAWriteReplacesTheOneRow) {
  EXPECT_EQ(read_setting(pool_, "never").value(), std::nullopt);

  ASSERT_TRUE(write_setting(pool_, "defaults", "{\"density\":\"low\"}").has_value());
  // The blanks around the JSON must come back too, because the store neither trims nor parses.
  ASSERT_TRUE(write_setting(pool_, "defaults", " {\"density\":\"high\"} ").has_value());
  EXPECT_EQ(read_setting(pool_, "defaults").value(), " {\"density\":\"high\"} ");
  EXPECT_EQ(query_int(pool_, "SELECT COUNT(*) AS n FROM settings WHERE key = 'defaults'"), 1);

  // The store takes any text; only the setting command insists on JSON.
  ASSERT_TRUE(write_setting(pool_, "empty", "").has_value());
  EXPECT_EQ(read_setting(pool_, "empty").value(), std::optional<std::string>(""));
  // Keys match exactly.
  EXPECT_EQ(read_setting(pool_, "Defaults").value(), std::nullopt);
}

TEST_F(SettingsTest, KeepSourceVideoOnlyForTrueOrAFailedRead) {
  struct Case {
    std::optional<std::string> stored;  // none: no row
    bool keep;
  };
  // Blanks around the word are trimmed before it is compared, so a tab in front and a newline
  // behind still count as true. The quoted form, other case and 1 do not, and a missing row means
  // the files are not kept.
  const std::vector<Case> cases = {
      {"true", true},  {" \ttrue\n", true}, {"\"true\"", false},   {"false", false},
      {"TRUE", false}, {"1", false},        {std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<missing>"));
    if (c.stored) {
      ASSERT_TRUE(write_setting(pool_, kKeepSourceVideoKey, *c.stored).has_value());
    } else {
      testing::exec_sql(pool_, "DELETE FROM settings WHERE key = 'keep_source_video'");
    }
    EXPECT_EQ(read_keep_source_video(pool_), c.keep);
  }

  // A database fault must not delete files the user may have asked to keep.
  util::LogCapture logs;
  EXPECT_TRUE(keep_source_video(std::unexpected(AppError::internal("database is locked"))));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].target, "quillory_lib::db::settings");
  EXPECT_EQ(logs.lines()[0].message,
            "could not read the setting keep_source_video, keeping the source files: database is "
            "locked");
}

TEST_F(SettingsTest, ImageSettingsAreBareTextsWithDefaults) {
  struct Case {
    std::optional<std::string> stored;
    std::string model;
  };
  // Quotes and blanks around the name are removed, and a bare name passes as it is. What is empty
  // after that, such as a lone pair of quotes, gives the default model.
  const std::vector<Case> cases = {
      {"\"dall-e-3\"", "dall-e-3"},          {"  \"gpt-image-1\"\n", "gpt-image-1"},
      {"plain-name", "plain-name"},          {"\"\"", "gpt-image-1-mini"},
      {"\"\"\" \"\"\"", "gpt-image-1-mini"}, {"", "gpt-image-1-mini"},
      {std::nullopt, "gpt-image-1-mini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<missing>"));
    if (c.stored) {
      ASSERT_TRUE(write_setting(pool_, kImageModelKey, *c.stored).has_value());
    } else {
      testing::exec_sql(pool_, "DELETE FROM settings WHERE key = 'image_model'");
    }
    EXPECT_EQ(read_image_model(pool_), c.model);
  }
  EXPECT_EQ(read_image_quality(pool_), "medium");
  ASSERT_TRUE(write_setting(pool_, kImageQualityKey, "\"high\"").has_value());
  EXPECT_EQ(read_image_quality(pool_), "high");
  EXPECT_EQ(plain_text_setting(std::unexpected(AppError::internal("x")), "medium"), "medium");
}

}  // namespace
}  // namespace quillory::db
