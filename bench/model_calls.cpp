/*
 * Boils one job's recorded traffic down to totals. The requests supply the calls, repairs and
 * prompt text, in all and by name, while the rounds come from the exchanges alone, so both spans
 * must describe the same job for the figures to fit together.
 */
#include "model_calls.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace quillory::bench {
namespace {

constexpr std::string_view kChatPath = "/v1/chat/completions";

uint64_t scalar_values(std::string_view text) {
  // Every byte but a continuation byte starts one.
  return static_cast<uint64_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::size_t count_rounds(std::span<const peers::Exchange> exchanges) {
  std::vector<peers::Exchange> chats;
  std::ranges::copy_if(exchanges, std::back_inserter(chats),
                       [](const peers::Exchange& e) { return e.path == kChatPath; });
  // With the chats in order of arrival, one running end time is enough to decide whether a call
  // joins the open round.
  std::ranges::sort(chats, {}, &peers::Exchange::arrived);
  std::size_t rounds = 0;
  std::chrono::steady_clock::time_point open_until{};
  for (const peers::Exchange& e : chats) {
    // Spans 0-10, 5-20 and 15-30 make one round, and a call arriving at 31 opens a second; one
    // arriving at exactly 30 still joins.
    if (rounds == 0 || e.arrived > open_until) {
      ++rounds;
      open_until = e.sent;
    } else {
      // A short call inside a long one must not pull the end back: after 0-30, a call of 5-10
      // keeps 30.
      open_until = std::max(open_until, e.sent);
    }
  }
  return rounds;
}

uint64_t prompt_chars(const peers::ScriptedRequest& request) {
  uint64_t chars = request.system ? scalar_values(*request.system) : 0;
  for (const peers::ScriptedMessage& m : request.messages) chars += scalar_values(m.text);
  return chars;
}

CallFigures call_figures(std::span<const peers::ScriptedRequest> requests,
                         std::span<const peers::Exchange> exchanges) {
  CallFigures out;
  out.rounds = count_rounds(exchanges);
  for (const peers::ScriptedRequest& r : requests) {
    const uint64_t chars = prompt_chars(r);
    // A repair turn follows the first reply: two user messages or more.
    const bool repair = r.user_texts().size() > 1;
    NameFigures& named = out.by_name[r.name];
    ++named.calls;
    named.prompt_chars += chars;
    named.repairs += repair ? 1 : 0;
    ++out.calls;
    out.prompt_chars += chars;
    out.repairs += repair ? 1 : 0;
  }
  return out;
}

}  // namespace quillory::bench
