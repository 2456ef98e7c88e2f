/*
 * Checks the SQLite layer: column reads, argument binding, statement preparation and transactions.
 * Each test starts with a new database of two rows, one full and one with NULLs. Column getters
 * return a value directly and record a fault in the Row, so the caller has to ask failure() after
 * reading. Preparing and executing return an expected instead, whose error carries the message.
 */
#include "db/sqlite.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quillory::db {
namespace {

using namespace std::chrono_literals;

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(dir_ / "t.db", 5000ms);
    ASSERT_TRUE(c.has_value()) << c.error().text();
    connection_.emplace(std::move(*c));
    ASSERT_TRUE(connection_
                    ->execute_script("CREATE TABLE t (i INTEGER, r REAL, s TEXT);"
                                     "INSERT INTO t VALUES (7, 2.5, 'seven'), (NULL, 3, NULL);")
                    .has_value());
  }
  Connection& c() { return *connection_; }

  // Members are destroyed in reverse order, so the connection goes before the directory. Swapping
  // the two would destroy the directory under an open database.
  quillory::testing::TempDir dir_;
  std::optional<Connection> connection_;
};

// Reads of the second row (7 is first); each failure names the column.
TEST_F(SqliteTest, ColumnReadsNameTheColumnThatFailed) {
  struct Case {
    std::string_view what;
    std::function<void(Row&)> read;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"null where required", [](Row& r) { (void)r.integer("i"); },
       "column \"i\" is NULL where a value is required"},
      {"null text where required", [](Row& r) { (void)r.text("s"); },
       "column \"s\" is NULL where a value is required"},
      {"another storage class", [](Row& r) { (void)r.text("r"); },
       "column \"r\" holds INTEGER where TEXT was expected"},
      {"no such column", [](Row& r) { (void)r.optional_text("nope"); },
       "no column named \"nope\" in the result"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The stored 3 sits in a REAL column; the cast makes it an INTEGER, which is the storage class
    // the failing text read reports. A new statement per case gives each read a Row with no
    // earlier failure.
    auto stmt = c().prepare("SELECT i, CAST(r AS INTEGER) AS r, s FROM t WHERE i IS NULL");
    ASSERT_TRUE(stmt->step().value());
    Row row = stmt->row();
    k.read(row);
    ASSERT_TRUE(row.failure().has_value());
    EXPECT_EQ(*row.failure(), AppError::internal(k.message));
  }

  auto stmt = c().prepare("SELECT i, CAST(r AS INTEGER) AS r, s FROM t WHERE i IS NULL");
  ASSERT_TRUE(stmt->step().value());
  Row row = stmt->row();
  EXPECT_EQ(row.optional_integer("i"), std::nullopt);
  EXPECT_EQ(row.optional_text("s"), std::nullopt);
  EXPECT_EQ(row.real("r"), 3.0);  // an INTEGER value reads as a real
  EXPECT_FALSE(row.failure().has_value());
}

TEST_F(SqliteTest, BindingsAndStatementErrorsCarrySqliteText) {
  // Two values are bound to one placeholder, so the second has no parameter to go to.
  auto out_of_range = execute(c(), "SELECT ?1", 1, 2);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error(), AppError::internal("column index out of range"));

  auto two = c().prepare("SELECT 1; DELETE FROM t");
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error(), AppError::internal("more than one statement in one prepare"));

  auto bad = c().prepare("SELEC 1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), AppError::internal("near \"SELEC\": syntax error"));
}

TEST_F(SqliteTest, ATransactionDroppedUncommittedRollsBack) {
  {
    // The scope ends without a commit, so the destructor must undo the delete. Otherwise the row
    // with seven would be missing below and the connection would still be in a transaction.
    auto tx = Transaction::begin(c());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(execute(c(), "DELETE FROM t").has_value());
  }
  EXPECT_FALSE(c().in_transaction());
  auto rows = fetch_all(c(), "SELECT s FROM t WHERE s IS NOT NULL",
                        [](Row& r) { return std::expected<std::string, AppError>(r.text("s")); });
  EXPECT_EQ(rows.value(), std::vector<std::string>{"seven"});

  auto tx = Transaction::begin(c());
  ASSERT_TRUE(execute(c(), "DELETE FROM t").has_value());
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(fetch_all(c(), "SELECT s FROM t",
                      [](Row& r) { return std::expected<std::string, AppError>(r.text("s")); })
                ->size(),
            0u);
}

}  // namespace
}  // namespace quillory::db
