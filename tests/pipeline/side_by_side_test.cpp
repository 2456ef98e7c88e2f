// Work side by side: results handed back once each, nothing started after
// a stop, an item's exception on the calling thread, results in item order.
#include "pipeline/common/side_by_side.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace quillory::pipeline {
namespace side_by_side_test {

// A result waiting to be handled counts against the limit, so a refusal
// handled slowly still keeps every further call from starting.
TEST(RunInFlight, NothingStartsAfterTheResultThatStopsIt) {
  for (size_t limit : {1u, 2u, 4u}) {
    SCOPED_TRACE(limit);
    std::atomic<size_t> calls{0};
    std::vector<size_t> handled;
    run_in_flight<size_t>(
        10, limit,
        [&](size_t i, const util::CancelToken&) {
          ++calls;
          return i;
        },
        [&](size_t i, size_t) {
          handled.push_back(i);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return false;
        });
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_LE(calls.load(), limit);
  }
}

TEST(RunInFlight, EveryResultIsHandledOnce) {
  std::vector<int> seen(20, 0);
  run_in_flight<size_t>(
      seen.size(), 4, [](size_t i, const util::CancelToken&) { return i; },
      [&](size_t i, size_t result) {
        EXPECT_EQ(i, result);
        ++seen[i];
        return true;
      });
  EXPECT_EQ(seen, std::vector<int>(20, 1));
}

// An item that throws ends the run on the calling thread, after every
// thread has ended, without a deadlock and without starting the rest.
TEST(RunInFlight, AnItemsExceptionIsThrownOnTheCallingThread) {
  std::atomic<size_t> started{0};
  EXPECT_THROW(run_in_flight<size_t>(
                   50, 2,
                   [&](size_t i, const util::CancelToken&) -> size_t {
                     ++started;
                     if (i == 1) throw std::runtime_error("item 1");
                     return i;
                   },
                   [](size_t, size_t) { return true; }),
               std::runtime_error);
  EXPECT_LT(started.load(), 50u);
}

// Items that wait for each other prove they run at once: each of the four
// waits until all four have started. With a limit of 1 they run one after
// another on the calling thread.
TEST(SideBySide, RunsTheItemsAtOnceAndKeepsTheirOrder) {
  std::atomic<int> arrived{0};
  const auto results = side_by_side<size_t>(4, 4, [&](size_t i) {
    ++arrived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (arrived.load() < 4 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return i * 10;
  });
  EXPECT_EQ(arrived.load(), 4);
  EXPECT_EQ(results, (std::vector<size_t>{0, 10, 20, 30}));

  const std::thread::id caller = std::this_thread::get_id();
  const auto alone =
      side_by_side<bool>(3, 1, [&](size_t) { return std::this_thread::get_id() == caller; });
  EXPECT_EQ(alone, (std::vector<bool>{true, true, true}));
}

// The two halves wait for each other, so they ran at once; the first's
// exception comes out once both have ended.
TEST(BothAtOnce, RunsTheTwoAtOnceAndThrowsTheFirstsException) {
  std::atomic<int> arrived{0};
  auto meet = [&](int result) {
    ++arrived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (arrived.load() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return result;
  };
  const auto [a, b] = both_at_once(
      2, [&] { return meet(1); }, [&] { return meet(2); });
  EXPECT_EQ(arrived.load(), 2);
  EXPECT_EQ(std::pair(a, b), std::pair(1, 2));

  std::atomic<bool> second_ended{false};
  EXPECT_THROW(both_at_once(
                   2, []() -> int { throw std::runtime_error("first"); },
                   [&] {
                     second_ended = true;
                     return 0;
                   }),
               std::runtime_error);
  EXPECT_TRUE(second_ended.load());
}

}  // namespace side_by_side_test
}  // namespace quillory::pipeline
