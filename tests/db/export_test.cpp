/*
 * Checks how export targets are saved, read, listed and deleted, against a real database file.
 * Each test starts with its own pool from DbTest, writes through save_export_target and compares
 * what the fetch functions return. Raw SQL puts in column values that the save function is not
 * used to produce, which shows how a read treats NULL and a wrong storage type.
 */
#include "db/export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.hpp"

namespace quillory::db {
namespace {

ExportTarget target(std::string id, std::string name) {
  return ExportTarget{.id = std::move(id),
                      .kind = "website",
                      .name = std::move(name),
                      .base_url = "https://example.com",
                      .username = "me",
                      .config_json = "{\"url\":\"https://example.com/api\"}"};
}

class ExportTest : public testing::DbTest {
 protected:
  std::vector<std::string> names() {
    std::vector<std::string> out;
    const auto targets = fetch_export_targets(pool_).value();
    for (const auto& t : targets) out.push_back(t.name);
    return out;
  }
};

TEST_F(ExportTest, SavingAnIdAgainReplacesItsRow) {
  EXPECT_TRUE(fetch_export_targets(pool_).value().empty());
  ASSERT_TRUE(save_export_target(pool_, target("t1", "Blog")).has_value());
  EXPECT_EQ(fetch_export_target(pool_, "t1").value(), target("t1", "Blog"));

  ExportTarget edited = target("t1", "Renamed");
  edited.config_json = std::nullopt;  // a none clears the stored settings
  ASSERT_TRUE(save_export_target(pool_, edited).has_value());
  EXPECT_EQ(fetch_export_targets(pool_).value(), std::vector<ExportTarget>{edited});

  ASSERT_TRUE(delete_export_target(pool_, "t1").has_value());
  EXPECT_EQ(fetch_export_target(pool_, "t1").value(), std::nullopt);
  // The row is already gone, so this shows that deleting an absent id succeeds.
  EXPECT_TRUE(delete_export_target(pool_, "t1").has_value());
}

TEST_F(ExportTest, TargetsAreListedByNameInByteOrder) {
  int n = 0;
  for (const char* name : {"beta", "Beta", "alpha", "Zulu", "Alpha"}) {
    ASSERT_TRUE(save_export_target(pool_, target("t" + std::to_string(n++), name)).has_value());
  }
  // Capitals have smaller byte values than small letters, so "Zulu" (Z is 0x5A) comes before
  // "alpha" (a is 0x61). The ids follow the order of insertion, which differs from the expected
  // one.
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Beta", "Zulu", "alpha", "beta"}));
}

TEST_F(ExportTest, NullTextsReadAsEmptyAndOtherKindsFailNamingTheColumn) {
  ASSERT_TRUE(save_export_target(pool_, target("t1", "Blog")).has_value());
  testing::exec_sql(pool_, "UPDATE export_targets SET username = NULL, config_json = NULL");
  // The first value() unwraps the result of the query and the second the row itself, which may be
  // absent.
  const ExportTarget read = fetch_export_target(pool_, "t1").value().value();
  EXPECT_EQ(read.username, "");
  EXPECT_EQ(read.config_json, std::nullopt);

  testing::exec_sql(
      pool_, "UPDATE export_targets SET base_url = X'01'");  // a TEXT column keeps a blob as it is
  // One unreadable row fails the whole list here, where fetch_jobs would leave the row out.
  EXPECT_EQ(fetch_export_targets(pool_).error(),
            AppError::internal("column \"base_url\" holds BLOB where TEXT was expected"));
}

}  // namespace
}  // namespace quillory::db
