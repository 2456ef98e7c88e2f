#include "ai/ai_error.hpp"

#include <fmt/format.h>

#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

// The start of the retry notice: what went wrong, without advice.
std::string retry_reason(const AiError& error) {
  const bool local = error.local();
  switch (error.kind()) {
    case AiError::Kind::rate_limited: return "The AI provider is rate-limiting requests";
    case AiError::Kind::provider:
      return local ? "The local AI model had an error" : "The AI provider had an error";
    case AiError::Kind::unreachable:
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
    case AiError::Kind::bad_output: return "the model returned unusable output: " + error.text();
    case AiError::Kind::privacy: return "blocked by privacy settings: " + error.text();
    case AiError::Kind::other: return error.text();
  }
  return error.text();
}

std::string ai_error_user_message(const AiError& error) {
  switch (error.kind()) {
    case AiError::Kind::auth: {
      std::string lower = util::unicode::to_lower(error.text());
      for (const char* word : {"credit", "quota", "billing"}) {
        if (lower.find(word) != std::string::npos) {
          return "Your AI provider account has no credits left. Add credits on the provider's "
                 "billing page (or choose another provider in AI Model) and try again.";
        }
      }
      return "The AI provider rejected the API key. Check it under AI Models.";
    }
    case AiError::Kind::rate_limited:
      return "The AI provider is rate-limiting requests. Try again in a moment.";
    case AiError::Kind::unreachable:
      if (error.local()) return "Couldn't reach the local AI model on this computer.";
      return "Couldn't reach the AI provider. Check your internet connection.";
    case AiError::Kind::stalled:
      if (error.local()) return "The local AI model stopped answering.";
      return "The AI provider stopped answering.";
    default: return fmt_ai_error(error);
  }
}

bool is_empty_reply(const AiError& error) {
  return error.kind() == AiError::Kind::bad_output && error.text().starts_with(kEmptyReply);
}

bool is_retryable(const AiError& error) {
  switch (error.kind()) {
    case AiError::Kind::rate_limited:
    case AiError::Kind::provider:
    case AiError::Kind::unreachable:
    case AiError::Kind::stalled: return true;
    default: return false;
  }
}

std::string retry_notice(const AiError& error, uint32_t retry, uint32_t max_retries,
                         std::chrono::seconds wait) {
  if (wait.count() <= 0)
    return fmt::format("{}. Trying again now (retry {} of {}).", retry_reason(error), retry,
                       max_retries);
  return fmt::format("{}. Trying again in {} s (retry {} of {}).", retry_reason(error),
                     wait.count(), retry, max_retries);
}

}  // namespace quillory::ai
