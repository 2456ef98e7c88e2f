// Model requests sent before the step that needs them, so that a chain of
// steps need not wait for each link in turn.
//
// A step that can tell what a later step is going to ask sends that request
// early (send), under a tag, on a thread of its own, through the completer
// the later step would use. When the later step makes a request equal in
// every part (route, messages, system text, schema, budget, temperature,
// light flag), EarlyCompleter hands it the early reply, waiting for it if it
// is still in flight, instead of sending it again; a request that differs in
// anything goes out as usual, so a guess that turns out wrong costs a call
// but never changes an answer. Each early reply is taken once; an early
// request that ended with an error is not taken (the step sends it itself).
//
// drop(tag) ends the early requests of a tag nobody took (their calls see a
// stop); the destructor ends all of them and waits for their threads. Any
// thread; one lock guards the list and is never held across a request.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ai/client.hpp"
#include "ai/router.hpp"
#include "pipeline/common/llm.hpp"

namespace quillory::pipeline {

// Whether two requests would be the same request to a provider.
bool same_request(const ai::ChatRequest& a, const ai::ChatRequest& b);

class EarlyRequests {
 public:
  using Result = std::expected<ai::ChatReply, ai::AiError>;

  EarlyRequests() = default;
  EarlyRequests(const EarlyRequests&) = delete;
  EarlyRequests& operator=(const EarlyRequests&) = delete;
  ~EarlyRequests();

  // Sends `request` through `completer` on a thread of its own, unless an
  // equal one is already waiting to be taken. Requires: `completer`
  // outlives this object.
  void send(std::string_view tag, Completer& completer, ai::RouteStep route,
            ai::ChatRequest request);

  // The reply of an equal request sent early and not taken yet, once it has
  // ended; none when there is none or it ended with an error.
  std::optional<ai::ChatReply> take(ai::RouteStep route, const ai::ChatRequest& request);

  // Ends the requests of `tag` not taken yet; returns once they have ended.
  void drop(std::string_view tag);

  // How many requests were sent early, and how many of those were taken.
  std::size_t sent() const;
  std::size_t taken() const;

 private:
  struct Early {
    std::string tag;
    ai::RouteStep route;
    ai::ChatRequest request;
    std::optional<Result> result;  // set once the request has ended
    bool taken = false;
    std::jthread thread;  // last: joined before the rest goes
  };

  mutable std::mutex mu_;          // guards the members below
  std::condition_variable ended_;  // an early request has ended
  std::list<Early> early_;
  std::size_t sent_ = 0;
  std::size_t taken_ = 0;
};

// The completer of a step whose requests may have gone out early: an equal
// early request's reply first, else `inner`. Requires: both outlive it.
class EarlyCompleter final : public Completer {
 public:
  EarlyCompleter(Completer& inner, EarlyRequests& early) : inner_(inner), early_(early) {}

  std::expected<ai::ChatReply, ai::AiError> complete(ai::RouteStep route,
                                                     const ai::ChatRequest& request) override;
  std::expected<ai::ChatReply, ai::AiError> complete_unless(ai::RouteStep route,
                                                            const ai::ChatRequest& request,
                                                            const util::CancelToken& also) override;
  uint32_t most_at_once(ai::RouteStep route) override { return inner_.most_at_once(route); }

 private:
  Completer& inner_;
  EarlyRequests& early_;
};

// The completer of a step run only to learn its first request: that request
// is sent early through `inner` under `tag`, and the step is told that it
// failed ("sent ahead"), so it goes no further. Requires: both outlive it.
class SendAheadCompleter final : public Completer {
 public:
  SendAheadCompleter(Completer& inner, EarlyRequests& early, std::string tag)
      : inner_(inner), early_(early), tag_(std::move(tag)) {}

  std::expected<ai::ChatReply, ai::AiError> complete(ai::RouteStep route,
                                                     const ai::ChatRequest& request) override;
  uint32_t most_at_once(ai::RouteStep route) override { return inner_.most_at_once(route); }

 private:
  Completer& inner_;
  EarlyRequests& early_;
  const std::string tag_;
};

}  // namespace quillory::pipeline
