/*
 * Turns an AiError into the words shown for it and into the decisions taken on it. fmt_ai_error()
 * gives the terse form with the carried text, ai_error_user_message() gives the user's sentence,
 * and retry_notice() joins a short reason to the wait and the retry count. The predicates sort
 * errors by kind and share one threshold, asks_long_wait(): it decides whether a rate limit may be
 * retried or counts as a network fault, and whether the user is told how long to wait. Nothing
 * here keeps state between calls.
 */
#include "ai/ai_error.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

// "45 minutes", "1 hour", "3 days": a wait the way a person says it,
// rounded up.
std::string wait_phrase(std::chrono::seconds wait) {
  // Integer ceiling: 61 s in minutes is (61 + 59) / 60 = 2, while an exact 120 s stays 2. Rounding
  // down would send the user back before the provider's wait is over.
  auto rounded_up = [&](int64_t unit) { return (wait.count() + unit - 1) / unit; };
  auto counted = [](int64_t n, std::string_view one) {
    return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s");
  };
  constexpr int64_t kMinute = 60;
  constexpr int64_t kHour = 60 * kMinute;
  constexpr int64_t kDay = 24 * kHour;
  // The unit changes at one hour and at two days: 3599 s reads "60 minutes", 3600 s "1 hour", 5400
  // s "2 hours", 172799 s "48 hours" and 172800 s "2 days". Day counts stop at 999.
  if (wait.count() < kHour) return counted(rounded_up(kMinute), "minute");
  if (wait.count() < 2 * kDay) return counted(rounded_up(kHour), "hour");
  return counted(std::min<int64_t>(rounded_up(kDay), 999), "day");
}

// "The AI server at 192.168.1.20:8080 is not answering"
std::string server_not_answering(const std::string& address) {
  return fmt::format("The AI server at {} is not answering", address);
}

// The start of the retry notice: what went wrong, without advice.
std::string retry_reason(const AiError& error) {
  const bool local = error.local();
  // The kinds worded here are the ones is_retryable() can accept; the rest fall back to the log
  // text. The phrases carry no full stop because retry_notice() adds it.
  switch (error.kind()) {
    case AiError::Kind::rate_limited: return "The AI provider is rate-limiting requests";
    case AiError::Kind::provider:
      return local ? "The local AI model had an error" : "The AI provider had an error";
    case AiError::Kind::unreachable:
      if (error.server() && !local) return server_not_answering(*error.server());
      return local ? "Couldn't reach the local AI model" : "Couldn't reach the AI provider";
    case AiError::Kind::stalled:
      return local ? "The local AI model stopped answering" : "The AI provider stopped answering";
    default: return fmt_ai_error(error);
  }
}

}  // namespace

std::string fmt_ai_error(const AiError& error) {
  const bool local = error.local();
  switch (error.kind()) {
    case AiError::Kind::auth: return "authentication failed: " + error.text();
    case AiError::Kind::rate_limited: return "rate limited";
    case AiError::Kind::rejected: return "the provider rejected the request: " + error.text();
    case AiError::Kind::provider:
      // The parentheses matter: + binds tighter than ?:, so without them the local branch would
      // lose the error's text.
      return (local ? "the local model server had an error: " : "the provider had an error: ") +
             error.text();
    case AiError::Kind::unreachable:
      return (local ? "could not reach the local model server: "
                    : "could not reach the provider: ") +
             error.text();
    case AiError::Kind::stalled:
      return (local ? "the local model server stopped answering: "
                    : "the provider stopped answering: ") +
             error.text();
    case AiError::Kind::too_slow: return "the provider took too long: " + error.text();
    case AiError::Kind::bad_output: return "the model returned unusable output: " + error.text();
    case AiError::Kind::privacy: return "blocked by privacy settings: " + error.text();
    case AiError::Kind::other: return error.text();
  }
  return error.text();
}

std::string ai_error_user_message(const AiError& error) {
  switch (error.kind()) {
    case AiError::Kind::auth: {
      // Providers report an empty account as an auth failure too, so the text decides: "Your
      // Credit balance is too low" contains "credit" once lowered and gets the billing advice
      // instead of the key advice.
      std::string lower = util::unicode::to_lower(error.text());
      for (const char* word : {"credit", "quota", "billing"}) {
        if (lower.find(word) != std::string::npos) {
          return "Your AI provider account has no credits left. Add credits on the provider's "
                 "billing page (or choose another provider under AI Models) and try again.";
        }
      }
      return "The AI provider rejected the API key. Check it under AI Models.";
    }
    case AiError::Kind::rate_limited:
      if (asks_long_wait(error)) {
        // asks_long_wait() is true only when a retry-after is present, so the dereference has a
        // value.
        const std::string wait = wait_phrase(*error.retry_after());
        return fmt::format(
            "The AI provider is rate-limiting requests and asks to wait {}. Try again in {}, or "
            "choose another provider under AI Models.",
            wait, wait);
      }
      return "The AI provider is rate-limiting requests. Try again in a moment.";
    case AiError::Kind::unreachable:
      // The local mark wins over a server address, as it does in retry_reason().
      if (error.local()) return "Couldn't reach the local AI model on this computer.";
      if (error.server()) return server_not_answering(*error.server()) + ". Is it running?";
      return "Couldn't reach the AI provider. Check your internet connection.";
    case AiError::Kind::stalled:
      if (error.local()) return "The local AI model stopped answering.";
      return "The AI provider stopped answering.";
    case AiError::Kind::too_slow:
      return "The AI provider took too long to answer, so the request was stopped. Try again "
             "later, or choose a faster model under AI Models.";
    // The server's own words stay in the log; the user reads what happened
    // and what to do.
    case AiError::Kind::provider:
      if (error.local()) return "The local AI model had an error. Try again in a moment.";
      return "The AI provider had an error. Try again in a moment.";
    case AiError::Kind::rejected:
      // A refusal's reason ("The model is not available.") is what the user
      // can act on.
      if (error.text().empty()) return "The AI provider refused the request.";
      return "The AI provider refused the request. It said: " + error.text();
    case AiError::Kind::bad_output: return "The AI model's answer could not be used. Try again.";
    // Shown without a prefix, so whoever creates a privacy error must pass a text the user can
    // read as it stands.
    case AiError::Kind::privacy: return error.text();
    default: return fmt_ai_error(error);
  }
}

// The limit itself is still short: 60 s is waited out, 61 s is not. A rate limit without a
// retry-after counts as short.
bool asks_long_wait(const AiError& error) {
  return error.kind() == AiError::Kind::rate_limited && error.retry_after() &&
         *error.retry_after() > kMaxRetryAfter;
}

bool is_empty_reply(const AiError& error) {
  return error.kind() == AiError::Kind::bad_output && error.text().starts_with(kEmptyReply);
}

// A rate limit is either retryable here or a fault in is_network_fault(), never both, since the
// two use opposite answers of asks_long_wait().
bool is_retryable(const AiError& error) {
  switch (error.kind()) {
    case AiError::Kind::rate_limited: return !asks_long_wait(error);
    case AiError::Kind::provider:
    case AiError::Kind::unreachable:
    case AiError::Kind::stalled: return true;
    default: return false;
  }
}

// Not the opposite of is_retryable(): unreachable and stalled are true in both, while too_slow is
// a network fault that isn't retried.
bool is_network_fault(const AiError& error) {
  switch (error.kind()) {
    case AiError::Kind::unreachable:
    case AiError::Kind::stalled:
    case AiError::Kind::too_slow: return true;
    case AiError::Kind::rate_limited: return asks_long_wait(error);
    default: return false;
  }
}

std::string retry_notice(const AiError& error, uint32_t retry, uint32_t max_retries,
                         std::chrono::seconds wait) {
  // A zero or negative wait gets its own wording, so the notice never says "in 0 s".
  if (wait.count() <= 0)
    return fmt::format("{}. Trying again now (retry {} of {}).", retry_reason(error), retry,
                       max_retries);
  return fmt::format("{}. Trying again in {} s (retry {} of {}).", retry_reason(error),
                     wait.count(), retry, max_retries);
}

}  // namespace quillory::ai
