/*
 * Tests reading the time and waiting, on a fake clock and on the real one. The fake clock keeps a
 * wall time and a steady time: sleeping and advancing move both at once, while setting the time
 * moves only the first. Sleeps answer true when they ran in full and false when a stop request cut
 * them short, and that result is checked on both clocks.
 */
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace quillory::util {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

TEST(Clock, UnixTimesDropTheRemainderAndClampBefore1970) {
  struct Case {
    system_clock::duration since_epoch;
    std::int64_t ms;
    std::int64_t secs;
  };
  // 1999999us is 1999.999 ms, which gives 1999 ms and 1 s, as fractions are cut and not rounded.
  // Times before the epoch give 0, so -1500ms does not come out as -1500.
  for (auto c : std::to_array<Case>({
           {0ns, 0, 0},
           {1999999us, 1999, 1},
           {1704164645123ms, 1704164645123, 1704164645},
           {-1ns, 0, 0},
           {-1500ms, 0, 0},
           {-86400s * 365 * 30, 0, 0},
       })) {
    SCOPED_TRACE(c.since_epoch.count());
    FakeClock clock(system_clock::time_point(c.since_epoch));
    EXPECT_EQ(now_ms(clock), c.ms);
    EXPECT_EQ(now_secs(clock), c.secs);
  }
}

TEST(FakeClock, SleepsAreRecordedAndMoveTimeAtOnce) {
  FakeClock clock;
  const auto wall = clock.now();
  const auto steady = clock.steady_now();

  // A default stop token can never be stopped, so these sleeps run in full. 2s + 4s + 500ms make
  // the 6500ms checked below.
  EXPECT_TRUE(clock.sleep_for(2s, {}));
  EXPECT_TRUE(clock.sleep_for(4s, {}));
  clock.advance(500ms);
  EXPECT_EQ(clock.now() - wall, 6500ms);
  EXPECT_EQ(clock.steady_now() - steady, 6500ms);

  // A stopped sleep is still recorded but does not move time.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(clock.sleep_for(60s, stop.get_token()));
  EXPECT_EQ(clock.now() - wall, 6500ms);

  // The 500ms from advance is missing here because it moved time without being a sleep.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 4s, 60s}));
}

TEST(FakeClock, SetNowMovesWallTimeOnly) {
  FakeClock clock;
  const auto steady = clock.steady_now();
  clock.set_now(system_clock::time_point(-5s));
  EXPECT_EQ(now_ms(clock), 0);
  EXPECT_EQ(clock.steady_now(), steady);
}

TEST(SystemClock, StopEndsAWaitEarly) {
  SystemClock clock;
  EXPECT_TRUE(clock.sleep_for(1ms, {}));

  std::stop_source already;
  already.request_stop();
  EXPECT_FALSE(clock.sleep_for(1h, already.get_token()));

  // Without the stop this would hang the test for an hour.
  std::stop_source stop;
  // The thread uses stop by reference, so it must be declared after it: locals are destroyed in
  // reverse order, and jthread joins in its destructor while stop still exists.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_FALSE(clock.sleep_for(1h, stop.get_token()));
}

}  // namespace
}  // namespace quillory::util
