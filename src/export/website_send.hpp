// One article to a custom website in exactly one HTTP request, and the
// website's reply as a SendResult with one sentence the user can act on.
//
// Every call makes its own client: redirects are not followed (a 3xx is the
// reply, so a login never travels to a second address), TLS is verified,
// the request goes to the stored `url` as it was checked when saved, and
// headers and bodies are never logged. Any reply, whatever its status, is a
// SendResult; errors are only a request that could not be made or got no
// reply, and their texts carry no address. Reply bodies are read within
// the limits' bounds. Blocking; any thread, no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "export/website_config.hpp"
#include "export/website_images.hpp"
#include "net/http.hpp"
#include "util/json_codec.hpp"

namespace quillory::exports {

struct SendResult {
  bool ok = false;                  // the status is 200 to 299
  std::uint16_t status_code = 0;    // the reply's HTTP status
  std::string message;              // website_error_message of the reply
  std::optional<std::string> link;  // response_link of the reply, for any status
  std::uint32_t images_sent = 0;    // pictures the request carried

  bool operator==(const SendResult&) const = default;
};

// A real publication, or the target test (marked with "X-Quillory-Test: 1"
// and sent without pictures).
enum class SendKind { publish, test };

inline constexpr std::string_view kWebsiteSecretMissing =
    "The token or key for this website is missing. Edit the website and enter it again.";

// 15 s to connect, 120 s for the whole request, bounded reply bodies.
net::HttpLimits website_http_limits();

// Sends `body` (from map_website_fields) to config.url: PUT for exactly
// "PUT", else POST; "Accept: application/json", "User-Agent: Quillory",
// the test marker, then the login by `auth`. "multipart" sends one text
// part per top-level key in ascending order and one "images[]" file part
// per picture; any other mode sends compact JSON. invalid_input
// kWebsiteSecretMissing, with nothing sent, when the login needs a secret
// that is missing or holds a control character, or `auth` is unknown;
// invalid_input "Could not reach the website: " and the client's text
// when no reply came. A reply that repeats the secret in any form
// (LoginEcho) is not quoted: no link, and the message is the status's
// sentence without the site's words, then kReplyLeftOut.
std::expected<SendResult, AppError> send_to_website(const WebsiteConfig& config,
                                                    const std::optional<std::string>& secret,
                                                    const nlohmann::json& body,
                                                    std::span<const ArticleImage> pictures,
                                                    SendKind kind, const net::HttpLimits& limits);

// The sentence for a reply, chosen by status; the body (JSON or not) adds
// the website's own error text where the sentence has room for it.
std::string website_error_message(std::uint16_t status, std::string_view body);
// The same for a reply already parsed (null when it is not JSON).
std::string website_error_message(std::uint16_t status, const nlohmann::json& reply);

// The sentence for a reply that sends elsewhere (301, 302, 303, 307, 308);
// WordPress publishing gives it too.
inline constexpr std::string_view kRedirectSentence =
    "The address redirects somewhere else. Use the final address (check http vs https and a "
    "trailing slash).";

// "key: message" for up to four entries of an "errors" object in ascending
// key order, joined by "; "; else the first string of message,
// error.message, error or detail, cut to 200 characters; else "".
std::string website_error_text(const nlohmann::json& reply);

// The first of url, link, permalink, data.url, data.link,
// data.attributes.url, post.url that is a string of at least four bytes
// starting "http".
std::optional<std::string> response_link(const nlohmann::json& reply);

}  // namespace quillory::exports

namespace quillory::util::json {

template <>
struct Record<exports::SendResult> {
  static constexpr auto where = std::source_location::current();
  using T = exports::SendResult;
  static constexpr std::string_view name = "SendResult";
  static constexpr auto fields = std::tuple{
      field("ok", &T::ok),
      field("status_code", &T::status_code),
      field("message", &T::message, " A sentence the user can act on."),
      field("link", &T::link, " Link to the created page, when the response contains one."),
      field("images_sent", &T::images_sent),
  };
};

}  // namespace quillory::util::json
