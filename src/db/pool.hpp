// The database pool: a shared handle to at most five SQLite connections on
// one file, through which every storage module runs its statements.
//
// Copies of a Pool are cheap and refer to the same connections; the pool
// lives as long as its last copy (in the program, until the process ends).
// acquire() hands out a connection for the caller's exclusive use and takes
// it back when the lease goes away. Callers that find every connection in
// use wait, served strictly in arrival order, up to the acquire time-out.
// Connections are opened on demand, closed after being idle or alive too
// long, and checked before each hand-out. Any thread may call acquire(); a
// lease and its connection stay on the thread that uses them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "util/clock.hpp"

namespace quillory::db {

struct PoolSettings {
  std::size_t max_connections = 5;                    // connections open at once
  std::chrono::milliseconds acquire_timeout{30'000};  // longest wait for a free connection
  std::chrono::seconds idle_timeout{600};             // close a connection idle this long
  std::chrono::seconds max_lifetime{1800};            // close a connection this old
  std::chrono::milliseconds slow_acquire{2'000};      // a longer wait is logged as a warning
  std::chrono::milliseconds busy_timeout{5'000};      // per connection: wait for another's lock
};

struct PoolStats {
  std::size_t open = 0;            // connections open, idle or leased
  std::size_t idle = 0;            // open and waiting in the pool
  std::size_t waiting = 0;         // callers waiting for a connection
  std::uint64_t opened_total = 0;  // connections opened since the pool began
};

class PoolState;

// A connection on loan from the pool; returned when this goes away. A
// transaction left open is rolled back first.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept = default;
  // Returns the connection held so far before taking over the other's.
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  ~PooledConnection() { give_back(); }

  Connection& operator*() { return *connection_; }
  Connection* operator->() { return &*connection_; }

 private:
  friend class PoolState;
  PooledConnection(std::shared_ptr<PoolState> pool, Connection connection,
                   std::chrono::steady_clock::time_point opened_at)
      : pool_(std::move(pool)), connection_(std::move(connection)), opened_at_(opened_at) {}
  void give_back() noexcept;

  std::shared_ptr<PoolState> pool_;  // null once given back or moved from
  std::optional<Connection> connection_;
  std::chrono::steady_clock::time_point opened_at_;  // on the pool's clock
};

class Pool {
 public:
  // Opens the first connection at once and keeps it idle, so a file that
  // cannot be opened fails here. `clock` (null: the system clock) gives the
  // ages of connections and the time stamps the storage modules write.
  static std::expected<Pool, AppError> open(const std::filesystem::path& file,
                                            PoolSettings settings = {},
                                            std::shared_ptr<const util::Clock> clock = nullptr);

  // A connection, waiting in arrival order up to the acquire time-out, then
  // failing with internal "timed out after N ms waiting for a database
  // connection". A connection that cannot be opened fails with SQLite's text.
  std::expected<PooledConnection, AppError> acquire() const;

  const util::Clock& clock() const;
  PoolStats stats() const;

 private:
  explicit Pool(std::shared_ptr<PoolState> state) : state_(std::move(state)) {}
  std::shared_ptr<PoolState> state_;
};

}  // namespace quillory::db
