/*
 * Turns a failed exchange into one AiError. For a reply with an error status, classify_http_error
 * decodes the body, lets error_body_message pick the provider's sentence out of it, and then
 * chooses the kind from known quota phrases first and the status second. Exchanges that failed in
 * transport go through unreachable_error instead. No state is kept between calls.
 */
#include "ai/classify.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "ai/sse.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

// The pointer leads into the given value, so it is valid only as long as that value lives and is
// unchanged.
const nlohmann::json* string_member(const nlohmann::json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? &*it : nullptr;
}

const nlohmann::json* nested_message(const nlohmann::json& v) {
  if (!v.is_object()) return nullptr;
  auto it = v.find("error");
  return it != v.end() ? string_member(*it, "message") : nullptr;
}

}  // namespace

// Tries the known shapes in a fixed order and the first string found wins, even an empty one:
// {"error":{"message":"x"}}, {"error":"x"}, {"message":"x"}, {"detail":"x"}, then an array whose
// first element has the first shape. The text is copied out before the parsed value goes away.
std::string error_body_message(std::string_view body) {
  if (auto parsed = util::parse_json_value(body)) {
    const nlohmann::json& v = *parsed;
    const nlohmann::json* found = nested_message(v);
    if (!found) found = string_member(v, "error");
    if (!found) found = string_member(v, "message");
    if (!found) found = string_member(v, "detail");
    if (!found && v.is_array() && !v.empty()) found = nested_message(v[0]);
    if (found) return found->get<std::string>();
  }
  return util::take_chars(body, 300);
}

std::string http_status_message(int status, std::string_view message) {
  return fmt::format("HTTP {}: {}", status, message);
}

std::optional<std::chrono::seconds> parse_retry_after(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (c != '\t' && (u < 32 || u > 126)) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Comes after the trimming, so " +5 " gives 5, while "+ 5" and "++5" fail at the digit check and
  // a lone "+" is caught as empty.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. At 1844674407370955161 a
    // further digit 5 still fits exactly, and a 6 is refused.
    if (seconds > (UINT64_MAX - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  // std::chrono::seconds is signed: clamp rather than wrap the rare huge value.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::chrono::seconds::max().count());
  return std::chrono::seconds(static_cast<int64_t>(std::min(seconds, kMax)));
}

AiError classify_http_error(const net::HttpResponse& response, const KeyScrubber& scrub) {
  int status = response.status;
  std::optional<std::chrono::seconds> retry_after;
  if (auto header = response.header("retry-after")) retry_after = parse_retry_after(*header);
  std::string body = decode_utf8_lossy(response.body);
  std::string message = error_body_message(body);
  // Searches the raw body as well as the message: the body holds codes that sit in other members,
  // and the message has its JSON escapes already resolved. Lower case on both sides makes the
  // match ignore case.
  std::string scan = util::unicode::to_lower(body + " " + message);
  message = scrub.scrub(std::move(message));
  for (const char* quota : {"insufficient_quota", "credit_balance_exhausted",
                            "no credits remaining", "credit balance is too low"}) {
    // Must come before the status checks: a 429 whose body says insufficient_quota becomes auth
    // here, and its retry-after is dropped, since waiting would not help.
    if (scan.find(quota) != std::string::npos) return AiError::auth(message);
  }
  if (status == 401 || status == 403) return AiError::auth(message);
  if (status == 429) return AiError::rate_limited(retry_after);
  if (status == 408 || (status >= 500 && status <= 599))
    return AiError::provider(http_status_message(status, message));
  return AiError::rejected(message);
}

// A transfer that failed before the reply's head arrived falls through to unreachable; the same
// failure after the head is stalled.
AiError unreachable_error(const net::HttpError& error) {
  if (error.kind == net::HttpError::Kind::cancelled) return AiError::other("cancelled");
  if (error.kind == net::HttpError::Kind::deadline) return AiError::too_slow(error.message);
  // Connected, and then the reply never came or broke off: the provider was
  // reached, so this is no connection problem.
  if (error.kind == net::HttpError::Kind::silent ||
      (error.kind == net::HttpError::Kind::transfer && error.after_head))
    return AiError::stalled(error.message);
  return AiError::unreachable(error.message);
}

}  // namespace quillory::ai
