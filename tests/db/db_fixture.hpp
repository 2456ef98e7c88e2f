// A real database file in a fresh temporary folder, opened with a fake
// clock, plus small builders for the rows the tests need.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "db/pool.hpp"
#include "records/job.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace quillory::db::testing {

// open_database on `file`; throws (failing the test) when it cannot.
Pool open_or_throw(const std::filesystem::path& file, std::shared_ptr<const util::Clock> clock);

// A queued job with fixed options; `created_at` also stamps updated_at.
records::Job make_job(std::string id, std::int64_t created_at = 1000);

// Runs SQL on one connection of the pool; fails the test on error.
void exec_sql(const Pool& pool, std::string_view sql);
// The integer column `n` of the first row ("SELECT COUNT(*) AS n ...");
// throws, failing the test, on error.
std::int64_t query_int(const Pool& pool, std::string_view sql);

class DbTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "quillory.db"; }
  // Inserts make_job(id, created_at); fails the test on error.
  void add_job(const std::string& id, std::int64_t created_at = 1000);
  // The database file, its write-ahead log and its journal, as bytes.
  std::string database_bytes() const;

  quillory::testing::TempDir dir_;
  std::shared_ptr<util::FakeClock> clock_ = std::make_shared<util::FakeClock>();
  Pool pool_ = open_or_throw(file(), clock_);
};

}  // namespace quillory::db::testing
