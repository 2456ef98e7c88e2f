/*
 * Opens the test database and gives tests ways to write to it and look at it. DbTest gets its pool
 * from open_or_throw while the fixture is being constructed, so the file is ready before a test
 * body runs. The SQL helpers borrow a connection per call and give it back on return, so they
 * leave none checked out between steps.
 */
#include "db_fixture.hpp"

#include <stdexcept>

#include "db/jobs.hpp"

namespace quillory::db::testing {

Pool open_or_throw(const std::filesystem::path& file, std::shared_ptr<const util::Clock> clock) {
  auto pool = open_database(file, DatabaseOptions{.clock = std::move(clock)});
  if (!pool) throw std::runtime_error(pool.error().text());
  return std::move(*pool);
}

records::Job make_job(std::string id, std::int64_t created_at) {
  records::JobOptions options;
  options.ai_mode = records::AiMode::cloud;
  return records::new_job(std::move(id), "https://example.com/v.mp4", records::SourceKind::direct,
                          options, created_at);
}

void exec_sql(const Pool& pool, std::string_view sql) {
  auto connection = pool.acquire();
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  auto done = (*connection)->execute_script(sql);
  ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().text();
}

std::int64_t query_int(const Pool& pool, std::string_view sql) {
  auto connection = pool.acquire();
  if (!connection) throw std::runtime_error(connection.error().text());
  auto stmt = (*connection)->prepare(sql);
  if (!stmt) throw std::runtime_error(stmt.error().text());
  auto row = stmt->step();
  if (!row || !*row) throw std::runtime_error(std::string("no row from ") + std::string(sql));
  Row r = stmt->row();
  // The query must name its column `n`. A column of the wrong type is noted on the row, not
  // returned, so failure() has to be checked after the read.
  const std::int64_t n = r.integer("n");
  if (r.failure()) throw std::runtime_error(r.failure()->text());
  return n;
}

void DbTest::add_job(const std::string& id, std::int64_t created_at) {
  auto inserted = insert_job(pool_, make_job(id, created_at));
  ASSERT_TRUE(inserted.has_value()) << inserted.error().text();
}

std::string DbTest::database_bytes() const {
  std::string all;
  // The empty suffix is the main file; a log or journal that does not exist adds nothing.
  for (const char* suffix : {"", "-wal", "-journal"}) {
    const std::filesystem::path part = file().string() + suffix;
    if (std::filesystem::exists(part)) all += quillory::testing::read_file(part);
  }
  return all;
}

}  // namespace quillory::db::testing
