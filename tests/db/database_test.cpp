/*
 * Checks that opening a database creates or migrates the file, sets up its connections, and
 * refuses files whose migration records do not match the program. Tests build a file in a
 * temporary folder, sometimes stopping at an older version or damaging a record, then open it and
 * compare schema, rows, errors or the raw bytes. open_database and open_or_throw bring the file up
 * to date, while Pool::open leaves migrating to the test, which then calls run_migrations itself.
 * Where bytes are compared, every connection has to be closed first, since changes may still sit
 * in the write-ahead log.
 */
#include "db/database.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "db/migration_scripts.hpp"
#include "db/migrations.hpp"
#include "db/transcript.hpp"
#include "db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quillory::db {
namespace {

using quillory::testing::read_file;
using quillory::testing::TempDir;
using testing::exec_sql;
using testing::open_or_throw;
using testing::query_int;

// Calls OpenSSL directly rather than the program's own sha384, so that a mistake there could not
// hide itself. The result is the raw 48 bytes, as stored in the checksum column.
std::vector<unsigned char> sha384_of(std::string_view bytes) {
  std::vector<unsigned char> out(SHA384_DIGEST_LENGTH);
  SHA384(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

// One row of schema_migrations. It is filled by position, so the field order has to match the
// braces in recorded_migrations.
struct Recorded {
  std::int64_t version;
  std::string description;
  std::int64_t success;
  std::vector<unsigned char> checksum;
  std::int64_t execution_time;
};

// Rows in version order. A failed query is reported as a test failure and gives an empty list, so
// callers check the size before indexing.
std::vector<Recorded> recorded_migrations(const Pool& pool) {
  auto connection = pool.acquire();
  EXPECT_TRUE(connection.has_value());
  auto rows = fetch_all(
      **connection,
      "SELECT version, description, success, checksum, execution_time FROM schema_migrations "
      "ORDER BY version",
      [](Row& row) -> std::expected<Recorded, AppError> {
        Recorded r{row.integer("version"), row.text("description"), row.integer("success"),
                   row.blob("checksum"), row.integer("execution_time")};
        // The columns are all read first and checked once here; without this, a column of the
        // wrong kind would pass as an ordinary value.
        if (row.failure()) return std::unexpected(*row.failure());
        return r;
      });
  EXPECT_TRUE(rows.has_value()) << rows.error().text();
  return rows.value_or(std::vector<Recorded>{});
}

// Names of tables, indexes and triggers, without SQLite's own and without the shadow tables of the
// full-text index. The underscore in LIKE matches exactly one character, so 'transcript_fts_%'
// needs something after "transcript_fts" and the index table itself stays in the list.
std::vector<std::string> schema_names(const Pool& pool) {
  auto connection = pool.acquire();
  auto rows =
      fetch_all(**connection,
                "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name "
                "NOT LIKE 'transcript_fts_%' ORDER BY name",
                [](Row& row) -> std::expected<std::string, AppError> { return row.text("name"); });
  return rows.value_or(std::vector<std::string>{});
}

TEST(OpenDatabase, CreatesFoldersAndFileAndRecordsFiveMigrations) {
  TempDir dir;
  // Neither folder exists yet, so opening has to create both levels before the file.
  const auto file = dir / "nested" / "deeper" / "quillory.db";
  auto clock = std::make_shared<util::FakeClock>();
  Pool pool = open_or_throw(file, clock);
  EXPECT_TRUE(std::filesystem::is_regular_file(file));

  const auto recorded = recorded_migrations(pool);
  const auto scripts = migration_scripts();
  // Stops the test on a wrong count, because the loop indexes descriptions and scripts by the same
  // position.
  ASSERT_EQ(recorded.size(), 5u);
  const std::array<std::string_view, 5> descriptions = {"init", "article prompt version",
                                                        "frames per job key",
                                                        "export target config", "scheduled posts"};
  for (size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(i);
    // Versions run from 1 without gaps: index 0 holds version 1, index 4 version 5.
    EXPECT_EQ(recorded[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(recorded[i].description, descriptions[i]);
    EXPECT_EQ(recorded[i].success, 1);
    EXPECT_EQ(recorded[i].checksum, sha384_of(scripts[i].script));
    EXPECT_GE(recorded[i].execution_time, 0);  // measured, no longer -1
  }

  // The complete schema in name order; an object that a new migration adds or drops has to be
  // changed here too.
  const std::vector<std::string> expected = {"article_revisions",   "articles",
                                             "export_targets",      "frames",
                                             "idx_frames_job",      "idx_jobs_status_created",
                                             "idx_segments_job",    "jobs",
                                             "scheduled_posts",     "scheduled_posts_due",
                                             "schema_migrations",   "settings",
                                             "transcript_ad",       "transcript_ai",
                                             "transcript_au",       "transcript_fts",
                                             "transcript_segments"};
  EXPECT_EQ(schema_names(pool), expected);
}

// The embedded scripts are the files' bytes, and those keep CR LF on every
// line: a checkout that rewrote line ends would change every checksum.
TEST(OpenDatabase, EmbeddedScriptsAreTheCrLfFilesByteForByte) {
  // Listed in the order of migration_scripts(), since both are walked with one index.
  const std::array<std::string_view, 5> files = {
      "0001_init.sql", "0002_article_prompt_version.sql", "0003_frames_per_job_key.sql",
      "0004_export_target_config.sql", "0005_scheduled_posts.sql"};
  const auto scripts = migration_scripts();
  ASSERT_EQ(scripts.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::string bytes =
        read_file(std::filesystem::path(QUILLORY_MIGRATIONS_DIR) / std::string(files[i]));
    EXPECT_EQ(scripts[i].script, bytes);
    // Without this, a file with no line feed at all would pass the loop below, which looks only at
    // line feeds it finds.
    ASSERT_TRUE(bytes.ends_with("\r\n"));
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
      ASSERT_EQ(bytes[at - 1], '\r') << "bare line feed at byte " << at;
    }
  }
}

TEST(OpenDatabase, EveryPooledConnectionHasTheConnectionSettings) {
  TempDir dir;
  Pool pool = open_or_throw(dir / "quillory.db", nullptr);
  // All five are held at once, so the pool cannot hand out the same connection twice and each loop
  // pass below sees a different one.
  std::vector<PooledConnection> held;
  for (int i = 0; i < 5; ++i) {
    auto c = pool.acquire();
    ASSERT_TRUE(c.has_value()) << c.error().text();
    held.push_back(std::move(*c));
  }
  EXPECT_EQ(pool.stats().open, 5u);
  for (auto& c : held) {
    // WAL mode is kept in the file, but foreign_keys and busy_timeout belong to a connection, so
    // setting them on the first one only would leave the others with the defaults.
    auto mode = fetch_optional(*c, "PRAGMA journal_mode", [](Row& r) {
      return std::expected<std::string, AppError>(r.text("journal_mode"));
    });
    auto fk = fetch_optional(*c, "PRAGMA foreign_keys", [](Row& r) {
      return std::expected<std::int64_t, AppError>(r.integer("foreign_keys"));
    });
    auto busy = fetch_optional(*c, "PRAGMA busy_timeout", [](Row& r) {
      return std::expected<std::int64_t, AppError>(r.integer("timeout"));
    });
    EXPECT_EQ(mode.value(), "wal");
    EXPECT_EQ(fk.value(), 1);
    EXPECT_EQ(busy.value(), 5000);
  }
}

TEST(OpenDatabase, ReopeningAnUpToDateFileChangesNothing) {
  TempDir dir;
  const auto file = dir / "quillory.db";
  { Pool pool = open_or_throw(file, nullptr); }
  // The pool is gone at the end of its block. SQLite moves the write-ahead log into the main file
  // when the last connection closes, so these bytes hold the whole database.
  const std::string before = read_file(file);
  { Pool pool = open_or_throw(file, nullptr); }
  EXPECT_EQ(read_file(file), before);
}

// A database written by an older program: frames still keyed by id alone,
// no config_json, no scheduled_posts.
TEST(OpenDatabase, MigratesAVersionTwoFileKeepingEveryFrameRow) {
  TempDir dir;
  const auto file = dir / "quillory.db";
  auto clock = std::make_shared<util::FakeClock>();
  {
    auto pool = Pool::open(file, {}, clock);
    ASSERT_TRUE(pool.has_value());
    auto c = pool->acquire();
    // Applies only versions 1 and 2, which leaves 3 to 5 for the later open.
    ASSERT_TRUE(run_migrations(**c, embedded_migrations().first(2), *clock).has_value());
    // The frames are inserted without column names, so the ten values follow the version 2 column
    // order. One row has every optional value, one has none and one only a frame type, so a copy
    // that mixes up columns or loses NULLs shows.
    ASSERT_TRUE((*c)->execute_script(
                        "INSERT INTO jobs (id, options_json, status, routing_json, created_at, "
                        "updated_at) VALUES ('job-a', '{}', 'done', '{}', 1, 1), ('job-b', '{}', "
                        "'done', '{}', 2, 2);"
                        "INSERT INTO frames VALUES ('f00000500', 'job-a', 500, "
                        "'frames/f00000500.jpg', '00ff00ff00ff00ff', 12.5, 'a cat', 'photo', "
                        "'HELLO', 0.75);"
                        "INSERT INTO frames VALUES ('f00001000', 'job-a', 1000, "
                        "'frames/f00001000.jpg', 'ffff0000ffff0000', 3.0, NULL, NULL, NULL, NULL);"
                        "INSERT INTO frames VALUES ('f00002000', 'job-b', 2000, "
                        "'frames/f00002000.jpg', '0123456789abcdef', 7.25, NULL, 'slide', NULL, "
                        "NULL);")
                    .has_value());
  }
  Pool pool = open_or_throw(file, clock);
  EXPECT_EQ(recorded_migrations(pool).size(), 5u);
  // Joins each row into one line. In SQL, joining anything with NULL gives NULL, so the optional
  // columns go through IFNULL; a single missing caption would otherwise blank out the whole line.
  const auto dump = [&] {
    auto c = pool.acquire();
    return fetch_all(**c,
                     "SELECT job_id || '|' || id || '|' || timestamp_ms || '|' || path || '|' || "
                     "dhash || '|' || sharpness || '|' || IFNULL(caption, '-') || '|' || "
                     "IFNULL(frame_type, '-') || '|' || IFNULL(visible_text, '-') || '|' || "
                     "IFNULL(usefulness, '-') AS line FROM frames ORDER BY job_id, id",
                     [](Row& r) { return std::expected<std::string, AppError>(r.text("line")); })
        .value();
  };
  const std::vector<std::string> expected = {
      "job-a|f00000500|500|frames/f00000500.jpg|00ff00ff00ff00ff|12.5|a cat|photo|HELLO|0.75",
      "job-a|f00001000|1000|frames/f00001000.jpg|ffff0000ffff0000|3.0|-|-|-|-",
      "job-b|f00002000|2000|frames/f00002000.jpg|0123456789abcdef|7.25|-|slide|-|-"};
  EXPECT_EQ(dump(), expected);

  // The key is now per job: job-b may hold f00000500 too, but no job twice.
  exec_sql(pool,
           "INSERT INTO frames (id, job_id, timestamp_ms) VALUES ('f00000500', 'job-b', 500)");
  auto c = pool.acquire();
  auto twice = execute(
      **c, "INSERT INTO frames (id, job_id, timestamp_ms) VALUES ('f00000500', 'job-a', 9)");
  ASSERT_FALSE(twice.has_value());
  // The message names both columns, which shows that the key is the pair and not the id alone.
  EXPECT_EQ(twice.error(),
            AppError::internal("UNIQUE constraint failed: frames.job_id, frames.id"));
  EXPECT_EQ(query_int(pool,
                      "SELECT COUNT(*) AS n FROM pragma_table_info('export_targets') "
                      "WHERE name = 'config_json'"),
            1);
}

// Each refusal names the version and leaves the file exactly as it was.
TEST(OpenDatabase, RefusesRecordsItCannotTrustAndLeavesTheFileUntouched) {
  // Script 3 as a checkout with LF line ends would have it: same SQL, different bytes, so a
  // different checksum.
  std::string lf_script_3;
  for (char ch : migration_scripts()[2].script) {
    if (ch != '\r') lf_script_3 += ch;
  }
  Sha384 one_byte_changed = embedded_migrations()[2].checksum;
  // Flips the lowest bit of one byte in the middle, so a comparison of only the first or last
  // bytes would miss it.
  one_byte_changed[17] ^= 0x01;
  struct Case {
    std::string_view name;
    std::string_view sql;
    std::optional<Sha384> checksum;  // bound to ?1
    std::string message;
  };
  // Each statement changes exactly one row of an up-to-date database. Version 6 is the first
  // number past the five known ones.
  const std::vector<Case> cases = {
      {"a version from a newer program",
       "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
       "VALUES (6, 'future', TRUE, x'00', 1)",
       std::nullopt, "migration 6 is recorded in the database but unknown to this program"},
      {"one changed checksum byte", "UPDATE schema_migrations SET checksum = ?1 WHERE version = 3",
       one_byte_changed, "migration 3 was changed after it was applied (checksums differ)"},
      {"the script checksummed with LF line ends",
       "UPDATE schema_migrations SET checksum = ?1 WHERE version = 3", sha384(lf_script_3),
       "migration 3 was changed after it was applied (checksums differ)"},
      {"a failed bookkeeping row", "UPDATE schema_migrations SET success = FALSE WHERE version = 4",
       std::nullopt, "migration 4 is recorded as failed; the database was left partly migrated"},
  };
  // Also a file in rollback-journal mode (copied from elsewhere, or written
  // by another tool): switching it to WAL would rewrite its header.
  for (std::string_view journal : {"wal", "delete"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", journal " + std::string(journal));
      TempDir dir;
      const auto file = dir / "quillory.db";
      {
        // The statement, connection and pool all close with this block, in that order, so the file
        // is free for the change of journal mode below.
        Pool pool = open_or_throw(file, nullptr);
        auto conn = pool.acquire();
        auto stmt = (*conn)->prepare(c.sql);
        ASSERT_TRUE(stmt.has_value()) << stmt.error().text();
        if (c.checksum) stmt->bind(1, Blob{*c.checksum});
        // One changed row proves that the damage was done; value_or(0) makes a failed statement
        // fail the check as well.
        ASSERT_EQ(stmt->run().value_or(0), 1);
      }
      {
        auto conn = Connection::open(file, std::chrono::seconds(5), OpenMode::inspect);
        ASSERT_TRUE(conn.has_value());
        // The journal mode is stored in the file's header and so outlasts this connection. SQLite
        // can leave WAL only when no other connection has the file open.
        ASSERT_TRUE(conn->execute_script("PRAGMA journal_mode = " + std::string(journal)));
      }
      // Taken after the journal mode is set, so any difference later comes from the refused open
      // alone.
      const std::string before = read_file(file);
      auto reopened = open_database(file);
      ASSERT_FALSE(reopened.has_value());
      EXPECT_EQ(reopened.error(), AppError::internal(c.message));
      EXPECT_EQ(read_file(file), before);
    }
  }
}

TEST(OpenDatabase, AFailingScriptIsRolledBackAndEarlierOnesStay) {
  TempDir dir;
  const auto file = dir / "quillory.db";
  util::FakeClock clock;
  std::vector<Migration> list(embedded_migrations().begin(), embedded_migrations().end());
  // The first statement works and the second fails for want of the table, so there is something
  // for the rollback to undo.
  list.push_back(make_migration(
      6, "broken", "CREATE TABLE extra (x INTEGER);\r\nINSERT INTO missing VALUES (1);\r\n"));
  auto pool = Pool::open(file);
  ASSERT_TRUE(pool.has_value());
  auto c = pool->acquire();
  auto run = run_migrations(**c, list, clock);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), AppError::internal("migration 6 (broken) failed: no such table: missing"));
  // The failed migration leaves no row of its own, not even one marked as failed.
  EXPECT_EQ(recorded_migrations(*pool).size(), 5u);
  // SQLite rolls back table creation like any other change, so the table made before the error
  // must be gone.
  EXPECT_EQ(query_int(*pool, "SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'extra'"), 0);
}

TEST(OpenDatabase, FailsOnAFileThatIsNotADatabaseOrAFolderThatCannotBeMade) {
  TempDir dir;
  const auto junk = dir / "junk.db";
  // The content must not be empty, because SQLite takes an empty file for a new database. 4096
  // bytes are more than its 100-byte header, so the file is refused for what it holds and not for
  // being short.
  quillory::testing::write_file(junk, std::string(4096, 'x'));
  auto opened = open_database(junk);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), AppError::internal("file is not a database"));
  // A refused file keeps its bytes; opening must not turn it into a new database.
  EXPECT_EQ(read_file(junk), std::string(4096, 'x'));

  quillory::testing::write_file(dir / "plain", "a file, not a folder");
  // A plain file stands where a parent folder is needed, so making the folders fails before any
  // database is opened, and the system's own error text is passed on.
  auto nested = open_database(dir / "plain" / "sub" / "quillory.db");
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().kind(), AppError::Kind::internal);
  EXPECT_EQ(nested.error().message(), "Not a directory");
}

}  // namespace
}  // namespace quillory::db
