/*
 * Tests how the pool lends out connections: who is served first, when waiting ends, when a
 * connection is closed and in what state it comes back. A lease returns its connection when it is
 * destroyed, so the tests steer the pool with block scopes and pop_back. stats() shows the effect;
 * opened_total tells a reused connection from a replaced one, which `open` alone cannot.
 */
#include "db/pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace quillory::db {
namespace {

using namespace std::chrono_literals;
using quillory::testing::TempDir;

Pool open_pool(const TempDir& dir, PoolSettings settings,
               std::shared_ptr<const util::Clock> clock = nullptr) {
  auto pool = Pool::open(dir / "pool.db", settings, std::move(clock));
  if (!pool) throw std::runtime_error(pool.error().text());
  return std::move(*pool);
}

// The connections stay checked out for as long as the caller keeps the vector; each pop_back
// returns one.
std::vector<PooledConnection> hold_all(const Pool& pool, size_t n) {
  std::vector<PooledConnection> held;
  for (size_t i = 0; i < n; ++i) {
    auto c = pool.acquire();
    if (!c) throw std::runtime_error(c.error().text());
    held.push_back(std::move(*c));
  }
  return held;
}

// Polls a condition that other threads make true (no fixed sleeps).
template <class F>
void wait_until(F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + quillory::testing::kWaitLimit;
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never became true";
    std::this_thread::sleep_for(1ms);
  }
}

TEST(Pool, WaitersAreServedInArrivalOrder) {
  TempDir dir;
  Pool pool = open_pool(dir, {});
  auto held = hold_all(pool, 5);
  EXPECT_EQ(pool.stats().open, 5u);

  std::mutex mu;
  std::vector<char> served;
  // If a waiter let its connection go, the next one would be served without a release from `held`,
  // and the count per release would no longer hold.
  std::vector<PooledConnection> kept;  // each waiter keeps what it got
  std::vector<std::jthread> waiters;
  for (char name : {'a', 'b', 'c'}) {
    // The next thread starts only once this one is counted as waiting, which fixes the arrival
    // order as a, b, c.
    const size_t before = pool.stats().waiting;
    waiters.emplace_back([&, name] {
      auto c = pool.acquire();
      std::lock_guard lock(mu);
      served.push_back(c.has_value() ? name : '!');
      if (c) kept.push_back(std::move(*c));
    });
    wait_until([&] { return pool.stats().waiting == before + 1; });  // arrived, in order
  }
  EXPECT_EQ(pool.stats().open, 5u);  // no sixth connection was opened

  for (size_t released = 1; released <= 3; ++released) {
    held.pop_back();
    wait_until([&] {
      std::lock_guard lock(mu);
      return served.size() == released;
    });
  }
  // Clearing the vector joins the threads, so `served` can be read without the lock.
  waiters.clear();
  EXPECT_EQ(served, (std::vector<char>{'a', 'b', 'c'}));
  EXPECT_EQ(pool.stats().opened_total, 5u);
}

TEST(Pool, AcquireTimesOutWithInternal) {
  TempDir dir;
  Pool pool = open_pool(dir, PoolSettings{.acquire_timeout = 50ms});
  auto held = hold_all(pool, 5);
  auto late = pool.acquire();
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(),
            AppError::internal("timed out after 50 ms waiting for a database connection"));
  EXPECT_EQ(pool.stats().waiting, 0u);
  held.pop_back();
  EXPECT_TRUE(pool.acquire().has_value());  // the timed-out caller left the queue
}

TEST(Pool, ClosesIdleAndOldConnections) {
  TempDir dir;
  auto clock = std::make_shared<util::FakeClock>();
  Pool pool = open_pool(dir, {}, clock);
  // Opening the pool already opens one connection, before the first acquire.
  EXPECT_EQ(pool.stats().opened_total, 1u);

  { auto c = pool.acquire(); }  // reuses the first connection
  EXPECT_EQ(pool.stats().opened_total, 1u);
  clock->advance(601s);  // idle too long: replaced on the next hand-out
  { auto c = pool.acquire(); }
  EXPECT_EQ(pool.stats().opened_total, 2u);
  EXPECT_EQ(pool.stats().open, 1u);

  {
    auto c = pool.acquire();
    // The clock moves while the connection is lent out, so it is closed on return, not at a later
    // hand-out, and `open` drops to 0.
    clock->advance(1801s);  // too old by the time it comes back: closed
  }
  EXPECT_EQ(pool.stats().open, 0u);
  EXPECT_EQ(pool.stats().idle, 0u);
}

TEST(Pool, ALeaseReturnedInsideATransactionIsRolledBack) {
  TempDir dir;
  Pool pool = open_pool(dir, {});
  {
    auto c = pool.acquire();
    ASSERT_TRUE((*c)->execute_script("CREATE TABLE t (x INTEGER)").has_value());
    // The transaction is left open when the block ends. The table was created before BEGIN, so it
    // outlives the rollback and can be counted.
    ASSERT_TRUE((*c)->execute_script("BEGIN IMMEDIATE; INSERT INTO t VALUES (1);").has_value());
  }
  auto c = pool.acquire();
  EXPECT_FALSE((*c)->in_transaction());
  auto n = fetch_optional(**c, "SELECT COUNT(*) AS n FROM t", [](Row& r) {
    return std::expected<std::int64_t, AppError>(r.integer("n"));
  });
  EXPECT_EQ(n.value(), std::optional<std::int64_t>(0));
  // Still one connection opened: the count of 0 comes from the same connection after a rollback,
  // not from a new one.
  EXPECT_EQ(pool.stats().opened_total, 1u);
}

}  // namespace
}  // namespace quillory::db
