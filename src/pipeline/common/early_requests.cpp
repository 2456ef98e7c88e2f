/*
 * Runs model requests ahead of time on threads of their own and hands each reply to the later step
 * that asks the same. A list node carries a request from sending to taking: its thread stores the
 * result under the lock and signals, and the taker waits for that signal. Ending a request means
 * asking its thread to stop, moving its node out under the lock, and joining with the lock free.
 * Two completers put this behind the ordinary completer interface, one to send and one to take.
 */
#include "pipeline/common/early_requests.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

namespace quillory::pipeline {
namespace {

bool same_part(const ai::ContentPart& a, const ai::ContentPart& b) {
  // Checked first because std::get below throws when the other part holds a different alternative.
  if (a.index() != b.index()) return false;
  if (const auto* text = std::get_if<ai::TextPart>(&a))
    return text->text == std::get<ai::TextPart>(b).text;
  return std::get<ai::ImagePart>(a).jpeg_base64 == std::get<ai::ImagePart>(b).jpeg_base64;
}

bool same_message(const ai::ChatMessage& a, const ai::ChatMessage& b) {
  return a.role == b.role && std::ranges::equal(a.parts, b.parts, same_part);
}

bool same_schema(const std::optional<ai::ChatSchema>& a, const std::optional<ai::ChatSchema>& b) {
  if (!a || !b) return !a && !b;
  if (a->name != b->name) return false;
  // The schemas are held by pointer but compared by content, so equal ones built separately still
  // match.
  if (!a->schema || !b->schema) return !a->schema && !b->schema;
  return *a->schema == *b->schema;
}

}  // namespace

bool same_request(const ai::ChatRequest& a, const ai::ChatRequest& b) {
  return a.system == b.system && a.temperature == b.temperature && a.max_tokens == b.max_tokens &&
         a.light == b.light && same_schema(a.schema, b.schema) &&
         std::ranges::equal(a.messages, b.messages, same_message);
}

EarlyRequests::~EarlyRequests() {
  std::list<Early> ending;
  {
    std::lock_guard lock(mu_);
    // All are told to stop before any is joined, so the waits overlap instead of adding up.
    for (Early& e : early_) e.thread.request_stop();
    ending.splice(ending.end(), early_);
  }
  // Each node's thread is joined before its node goes; a thread still
  // running writes only into its own node, under the lock.
  ending.clear();
}

void EarlyRequests::send(std::string_view tag, Completer& completer, ai::RouteStep route,
                         ai::ChatRequest request) {
  std::lock_guard lock(mu_);
  // A taken or failed request does not count, so an equal one can be sent again; one still in
  // flight does count.
  const bool waiting = std::ranges::any_of(early_, [&](const Early& e) {
    return !e.taken && (!e.result || *e.result) && e.route == route &&
           same_request(e.request, request);
  });
  if (waiting) return;
  // The thread keeps a reference to this node, which stays valid because a list never moves its
  // elements, even when splice hands them to another list.
  Early& early = early_.emplace_back(
      Early{.tag = std::string(tag), .route = route, .request = std::move(request)});
  ++sent_;
  early.thread = std::jthread([this, &early, &completer](std::stop_token stop) {
    Result result = completer.complete_unless(early.route, early.request,
                                              util::CancelToken::from(std::move(stop)));
    {
      std::lock_guard ended_lock(mu_);
      early.result = std::move(result);
    }
    ended_.notify_all();
  });
}

std::optional<ai::ChatReply> EarlyRequests::take(ai::RouteStep route,
                                                 const ai::ChatRequest& request) {
  std::unique_lock lock(mu_);
  const auto match = std::ranges::find_if(early_, [&](const Early& e) {
    return !e.taken && (!e.result || *e.result) && e.route == route &&
           same_request(e.request, request);
  });
  if (match == early_.end()) return std::nullopt;
  // The flag also keeps drop from removing the node while the wait below has released the lock.
  match->taken = true;  // no one else waits for it now
  ended_.wait(lock, [&] { return match->result.has_value(); });
  if (!*match->result) return std::nullopt;
  ++taken_;
  return std::move(**match->result);
}

void EarlyRequests::drop(std::string_view tag) {
  std::list<Early> dropped;
  {
    std::lock_guard lock(mu_);
    for (auto it = early_.begin(); it != early_.end();) {
      // Found before the splice, after which `it` belongs to the other list.
      const auto next = std::next(it);
      if (!it->taken && it->tag == tag) {
        it->thread.request_stop();
        dropped.splice(dropped.end(), early_, it);
      }
      it = next;
    }
  }
  // Joining under the lock would deadlock, since each thread needs it to store its result.
  dropped.clear();  // joins their threads
}

std::size_t EarlyRequests::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

std::size_t EarlyRequests::taken() const {
  std::lock_guard lock(mu_);
  return taken_;
}

std::expected<ai::ChatReply, ai::AiError> EarlyCompleter::complete(ai::RouteStep route,
                                                                   const ai::ChatRequest& request) {
  if (auto early = early_.take(route, request)) return std::move(*early);
  return inner_.complete(route, request);
}

std::expected<ai::ChatReply, ai::AiError> EarlyCompleter::complete_unless(
    ai::RouteStep route, const ai::ChatRequest& request, const util::CancelToken& also) {
  if (auto early = early_.take(route, request)) return std::move(*early);
  return inner_.complete_unless(route, request, also);
}

std::expected<ai::ChatReply, ai::AiError> SendAheadCompleter::complete(
    ai::RouteStep route, const ai::ChatRequest& request) {
  early_.send(tag_, inner_, route, request);
  return std::unexpected(ai::AiError::other("sent ahead"));
}

}  // namespace quillory::pipeline
