// Turning failed HTTP exchanges into AiError values.
//
// classify_http_error sorts a non-2xx reply: a quota or credit refusal is
// `auth` whatever the status; then 401/403 `auth`, 429 `rate_limited` (with
// the retry-after header's whole seconds), 408 and 5xx `provider` ("HTTP
// 503: …"), anything else `rejected`, each carrying the provider's own
// message from the body with the key that was sent cut out. Transport
// failures become `unreachable` with a text that never holds the address.
// Pure functions.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ai/ai_error.hpp"
#include "ai/key_scrub.hpp"
#include "net/http.hpp"

namespace quillory::ai {

AiError classify_http_error(const net::HttpResponse& response, const KeyScrubber& scrub);

// The provider's message inside an error body; else its first 300 characters.
std::string error_body_message(std::string_view body);

// "HTTP {status}: {message}".
std::string http_status_message(int status, std::string_view message);

// Seconds of a retry-after header value: digits only (one leading "+"
// allowed), white space around trimmed, fitting 64 bits; else none.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value);

// For a failed transfer: `stalled` when the connection was made and then
// nothing came within the silence limit, or the reply broke off after its
// head; `too_slow` when the overall deadline passed; `other` "cancelled" for
// a stop request; else `unreachable`.
AiError unreachable_error(const net::HttpError& error);

}  // namespace quillory::ai
