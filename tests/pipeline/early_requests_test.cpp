// Requests sent early: taken by an equal request only, waited for while in
// flight, sent again when they failed, ended when dropped.
#include "pipeline/common/early_requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/scripted_completer.hpp"

namespace quillory::pipeline {
namespace early_requests_test {

using namespace std::chrono_literals;

// Holds every request until opened (or its own stop), then answers
// "reply to <first user text>", or fails the ones named in `failing`.
class GatedCompleter : public Completer {
 public:
  std::expected<ai::ChatReply, ai::AiError> complete(ai::RouteStep route,
                                                     const ai::ChatRequest& request) override {
    return complete_unless(route, request, util::CancelToken());
  }
  std::expected<ai::ChatReply, ai::AiError> complete_unless(
      ai::RouteStep, const ai::ChatRequest& request, const util::CancelToken& also) override {
    const std::string prompt = message_text(request.messages.front());
    std::unique_lock lock(mu_);
    ++calls_;
    while (!open_) {
      if (also.cancelled()) {
        ++stopped_;
        return std::unexpected(ai::AiError::other("cancelled"));
      }
      opened_.wait_for(lock, 5ms);
    }
    if (prompt == failing) return std::unexpected(ai::AiError::other("provider down"));
    return reply_text("reply to " + prompt);
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    opened_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  int stopped() {
    std::lock_guard lock(mu_);
    return stopped_;
  }
  std::string failing;  // set before the first request

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;
  int calls_ = 0;
  int stopped_ = 0;
};

ai::ChatRequest request_of(std::string prompt) {
  ai::ChatRequest request;
  request.messages.push_back({ai::Role::user, {ai::TextPart{std::move(prompt)}}});
  request.system = "system";
  request.schema = ai::ChatSchema{
      "section", std::make_shared<const nlohmann::json>(nlohmann::json{{"type", "object"}})};
  request.temperature = 0.2f;
  request.max_tokens = 800;
  return request;
}

// What the later step asks; only an equal request takes the early reply,
// and it waits for the early one still in flight rather than asking again.
TEST(EarlyRequests, OnlyAnEqualRequestTakesTheEarlyReply) {
  struct Case {
    const char* what;
    std::function<void(ai::ChatRequest&)> change;
    ai::RouteStep route;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"equal", [](ai::ChatRequest&) {}, ai::RouteStep::write, true},
      {"another route", [](ai::ChatRequest&) {}, ai::RouteStep::outline, false},
      {"another prompt", [](ai::ChatRequest& r) { r.messages[0].parts[0] = ai::TextPart{"b"}; },
       ai::RouteStep::write, false},
      {"another system text", [](ai::ChatRequest& r) { r.system = "other"; }, ai::RouteStep::write,
       false},
      {"another budget", [](ai::ChatRequest& r) { r.max_tokens = 801; }, ai::RouteStep::write,
       false},
      {"another schema",
       [](ai::ChatRequest& r) {
         r.schema->schema = std::make_shared<const nlohmann::json>(nlohmann::json::object());
       },
       ai::RouteStep::write, false},
      {"a second message",
       [](ai::ChatRequest& r) {
         r.messages.push_back({ai::Role::user, {ai::TextPart{"a"}}});
       },
       ai::RouteStep::write, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GatedCompleter inner;
    ai::ChatRequest later = request_of("a");
    c.change(later);
    std::expected<ai::ChatReply, ai::AiError> got;
    {
      EarlyRequests early;
      EarlyCompleter step(inner, early);
      early.send("audit", inner, ai::RouteStep::write, request_of("a"));
      std::jthread asking([&] { got = step.complete(c.route, later); });
      inner.open();
      asking.join();
      EXPECT_EQ(early.taken(), c.taken ? 1u : 0u);
    }  // the early request has ended too
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->text, c.taken ? "reply to a" : "reply to " + message_text(later.messages[0]));
    EXPECT_EQ(inner.calls(), c.taken ? 1 : 2);
  }
}

// An early request that failed is no answer: the step sends its own, and an
// early reply serves one step only.
TEST(EarlyRequests, AFailedOrTakenEarlyRequestIsSentAgain) {
  GatedCompleter inner;
  inner.open();
  EarlyRequests early;
  EarlyCompleter step(inner, early);
  inner.failing = "a";
  early.send("audit", inner, ai::RouteStep::write, request_of("a"));
  const auto failed = step.complete(ai::RouteStep::write, request_of("a"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "provider down");
  EXPECT_EQ(inner.calls(), 2);

  early.send("audit", inner, ai::RouteStep::write, request_of("b"));
  EXPECT_EQ(step.complete(ai::RouteStep::write, request_of("b"))->text, "reply to b");
  EXPECT_EQ(step.complete(ai::RouteStep::write, request_of("b"))->text, "reply to b");
  EXPECT_EQ(inner.calls(), 4);
  EXPECT_EQ(early.sent(), 2u);
  EXPECT_EQ(early.taken(), 1u);
}

// Dropping a tag ends its requests in flight; the others stay to be taken.
TEST(EarlyRequests, DropEndsTheRequestsOfItsTagInFlight) {
  GatedCompleter inner;
  EarlyRequests early;
  EarlyCompleter step(inner, early);
  early.send("audit", inner, ai::RouteStep::write, request_of("a"));
  early.send("coherence", inner, ai::RouteStep::write, request_of("b"));
  early.drop("audit");
  EXPECT_EQ(inner.stopped(), 1);
  inner.open();
  EXPECT_EQ(step.complete(ai::RouteStep::write, request_of("b"))->text, "reply to b");
  EXPECT_EQ(step.complete(ai::RouteStep::write, request_of("a"))->text, "reply to a");
  EXPECT_EQ(inner.calls(), 3);
  EXPECT_EQ(early.taken(), 1u);
}

// The end of the owner ends what nobody took.
TEST(EarlyRequests, TheEndStopsEveryRequestInFlight) {
  GatedCompleter inner;
  {
    EarlyRequests early;
    early.send("audit", inner, ai::RouteStep::write, request_of("a"));
    early.send("framing", inner, ai::RouteStep::write, request_of("b"));
  }
  EXPECT_EQ(inner.stopped(), 2);
}

// A step run through SendAheadCompleter stops at its request, which waits
// for the real step.
TEST(EarlyRequests, ASendAheadStepEndsAtItsRequest) {
  GatedCompleter inner;
  inner.open();
  EarlyRequests early;
  SendAheadCompleter ahead(inner, early, "audit");
  auto sent = ahead.complete(ai::RouteStep::write, request_of("a"));
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().text(), "sent ahead");
  EarlyCompleter step(inner, early);
  EXPECT_EQ(step.complete(ai::RouteStep::write, request_of("a"))->text, "reply to a");
  EXPECT_EQ(inner.calls(), 1);
}

}  // namespace early_requests_test
}  // namespace quillory::pipeline
