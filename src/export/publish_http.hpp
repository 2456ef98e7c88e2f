// What the website and WordPress publishers share around one HTTP request:
// sending it and reading the reply's body as text within its bound, and
// picking values out of a reply that may be anything.
//
// A body past its bound, or one whose status arrived before the transfer
// broke off for its size, counts as empty: the status alone then decides.
// Pure apart from the request itself; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.hpp"

namespace quillory::exports {

// A site address that carries a login ("https://editor:pass@host") is
// refused with this: the login would be stored and shown as the address.
inline constexpr std::string_view kLoginInAddress =
    "Do not put a username or password in the address. Use the authentication settings instead.";

struct ReplyText {
  int status = 0;
  std::string body;  // ill-formed UTF-8 replaced; "" when it could not be read
};

// 15 s to connect, `total` for a whole request (also the longest silence),
// reply bodies kept up to `reply_bound` bytes.
net::HttpLimits publish_http_limits(std::chrono::seconds total, std::size_t reply_bound);

// The reply, or the client's error when none came (its text has no address).
std::expected<ReplyText, net::HttpError> send_and_read(net::HttpClient& client,
                                                       const net::HttpRequest& request);

// The text as JSON, or null when it is not JSON.
nlohmann::json json_or_null(std::string_view text);

// The member at the end of `keys`, each step inside an object; null pointer
// when any step is missing or not an object.
const nlohmann::json* json_at(const nlohmann::json& value,
                              std::initializer_list<std::string_view> keys);

// A JSON integer that fits a signed 64-bit value (not 1.0, 1e3 or "5").
std::optional<std::int64_t> json_i64(const nlohmann::json* value);
// A JSON string's text.
std::optional<std::string> json_text(const nlohmann::json* value);

}  // namespace quillory::exports
