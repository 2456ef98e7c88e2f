// The bounded runner of one provider, alone and as the router uses it: a
// rate limit halves the limit once per hold and successes raise it back;
// the router never has more requests in flight than the client takes; a
// stop ends a wait for a slot.
#include "ai/call_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "support/ai_fakes.hpp"
#include "support/eventually.hpp"
#include "support/threads.hpp"
#include "util/clock.hpp"

namespace quillory::ai {
namespace call_runner_test {

using namespace std::chrono_literals;

TEST(CallRunner, ARateLimitHalvesOncePerHoldAndSuccessesRaiseItBack) {
  util::FakeClock clock;
  auto runner = std::make_shared<CallRunner>(
      8, clock, CallRunner::Tuning{.hold = 5s, .raise_step = 10s, .cancel_poll = 10ms});
  runner->rate_limited(30s);
  EXPECT_EQ(runner->limit(), 4u);
  // The other requests that were in flight are refused too: no second halving.
  runner->rate_limited(30s);
  clock.advance(29s);
  runner->rate_limited(std::nullopt);
  EXPECT_EQ(runner->limit(), 4u);
  runner->succeeded();  // still within the provider's wait
  EXPECT_EQ(runner->limit(), 4u);

  clock.advance(2s);
  runner->succeeded();
  EXPECT_EQ(runner->limit(), 5u);
  runner->succeeded();  // one step per raise_step
  EXPECT_EQ(runner->limit(), 5u);
  for (int i = 0; i < 5; ++i) {
    clock.advance(11s);
    runner->succeeded();
  }
  EXPECT_EQ(runner->limit(), 8u);

  // Without a Retry-After the hold is the shortest one.
  runner->rate_limited(std::nullopt);
  EXPECT_EQ(runner->limit(), 4u);
  clock.advance(5s);
  runner->rate_limited(std::nullopt);
  EXPECT_EQ(runner->limit(), 2u);
}

TEST(CallRunner, AStopEndsTheWaitForASlot) {
  util::FakeClock clock;
  auto runner = std::make_shared<CallRunner>(1, clock);
  auto held = runner->acquire({});
  ASSERT_TRUE(held);
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    EXPECT_FALSE(runner->acquire(util::CancelToken::from(stop)));
    ended = true;
  });
  stop = true;
  EXPECT_TRUE(testing::eventually([&] { return ended.load(); }));
  waiter.join();
  held->release();
  EXPECT_EQ(runner->in_flight(), 0u);
  EXPECT_TRUE(runner->acquire({}));
}

// A local client that takes `most` requests at once: each request waits
// until the test lets one go, or answers from its script at once.
class GatedClient final : public ModelClient {
 public:
  explicit GatedClient(uint32_t most) : most_(most) {}
  std::string model() const override { return "local"; }
  bool is_cloud() const override { return false; }
  uint32_t most_at_once() const override { return most_; }
  ClientCapabilities capabilities() const override { return {}; }
  std::expected<std::vector<std::string>, AiError> list_models() override {
    return std::vector<std::string>{};
  }
  std::expected<ChatReply, AiError> complete(const ChatRequest&, const DeltaFn&,
                                             const util::CancelToken& cancel,
                                             const NoticeFn& = {}) override {
    std::unique_lock lock(mu_);
    ++in_flight_;
    peak_ = std::max(peak_, in_flight_);
    if (!script_.empty()) {
      auto reply = script_.front();
      script_.pop_front();
      --in_flight_;
      return reply;
    }
    while (released_ == 0 && !cancel.cancelled()) changed_.wait_for(lock, 10ms);
    --in_flight_;
    if (released_ == 0) return std::unexpected(AiError::other("cancelled"));
    --released_;
    return ChatReply{.text = "{}", .finish_reason = "stop", .usage = {}};
  }

  void script(std::expected<ChatReply, AiError> reply) {
    std::lock_guard lock(mu_);
    script_.push_back(std::move(reply));
  }
  void release(int n) {
    std::lock_guard lock(mu_);
    released_ += n;
    changed_.notify_all();
  }
  int in_flight() const {
    std::lock_guard lock(mu_);
    return in_flight_;
  }
  int peak() const {
    std::lock_guard lock(mu_);
    return peak_;
  }

 private:
  const uint32_t most_;
  mutable std::mutex mu_;  // guards the members below
  std::condition_variable changed_;
  std::deque<std::expected<ChatReply, AiError>> script_;
  int in_flight_ = 0;
  int peak_ = 0;
  int released_ = 0;
};

struct RouterFixture {
  explicit RouterFixture(uint32_t most) : local(std::make_shared<GatedClient>(most)) {}
  std::shared_ptr<GatedClient> local;
  util::FakeClock clock;
  AiRouter router{RouterDeps{.settings = std::make_shared<testing::StoredSettings>(),
                             .keys = std::make_shared<testing::NoKeys>(),
                             .local = local,
                             .usage = std::make_shared<UsageTable>(),
                             .client_env = {}},
                  clock};

  std::expected<ChatReply, AiError> send(const util::CancelToken& cancel = {}) {
    return router.router_complete(
        {}, records::AiMode::local, RouteStep::write, ChatRequest{}, [](std::string_view) {},
        cancel);
  }
};

TEST(RouterRunner, ARateLimitWithRetryAfterLowersTheLimitAndTheRetrySucceeds) {
  RouterFixture f(8);
  f.local->script(std::unexpected(AiError::rate_limited(std::chrono::seconds(20))));
  f.local->script(ChatReply{.text = "{}", .finish_reason = "stop", .usage = {}});
  ASSERT_TRUE(f.send());
  EXPECT_EQ(f.router.runner_limit("local"), 4u);
  EXPECT_EQ(f.router.most_at_once({}, RouteStep::write), 8u);
  // The provider's wait was waited through the clock; past it and a few
  // steps later the limit is back.
  for (int i = 0; i < 4; ++i) {
    f.clock.advance(11s);
    f.local->script(ChatReply{.text = "{}", .finish_reason = "stop", .usage = {}});
    ASSERT_TRUE(f.send());
  }
  EXPECT_EQ(f.router.runner_limit("local"), 8u);
}

TEST(RouterRunner, NeverMoreRequestsInFlightThanTheClientTakes) {
  RouterFixture f(2);
  std::atomic<int> done{0};
  std::vector<std::jthread> calls;
  for (int i = 0; i < 6; ++i) calls.emplace_back([&] { done += f.send() ? 1 : 0; });
  EXPECT_TRUE(testing::eventually([&] { return f.local->in_flight() == 2; }));
  f.local->release(6);
  EXPECT_TRUE(testing::eventually([&] { return done.load() == 6; }));
  EXPECT_EQ(f.local->peak(), 2);
}

TEST(RouterRunner, AStopEndsTheRequestsInFlightAndThoseWaiting) {
  RouterFixture f(2);
  std::atomic<bool> stop{false};
  std::atomic<int> cancelled{0};
  std::vector<std::jthread> calls;
  for (int i = 0; i < 4; ++i)
    calls.emplace_back([&] {
      auto reply = f.send(util::CancelToken::from(stop));
      if (!reply && reply.error().text() == "cancelled") ++cancelled;
    });
  EXPECT_TRUE(testing::eventually([&] { return f.local->in_flight() == 2; }));
  EXPECT_TRUE(testing::process_quiet());
  EXPECT_EQ(f.local->peak(), 2);
  stop = true;
  EXPECT_TRUE(testing::eventually([&] { return cancelled.load() == 4; }));
}

}  // namespace call_runner_test
}  // namespace quillory::ai
