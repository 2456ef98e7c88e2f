/*
 * Builds one HTTP request from a configuration, a JSON body and pictures, sends it, and turns the
 * reply into a message and a link for the user. send_to_website settles the login first, then
 * picks a JSON or a form body, and passes the reply through login_echo before quoting from it.
 * website_error_message chooses the sentence by status, with website_error_text supplying the
 * site's own words; response_link searches the same parsed reply. Nothing is kept between calls,
 * and each one makes its own client.
 */
#include "export/website_send.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "export/publish_http.hpp"
#include "export/secret_scrub.hpp"
#include "util/base64.hpp"
#include "util/json_write.hpp"
#include "util/text.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

constexpr std::size_t kReplyBound = std::size_t{1} << 20;  // bytes of a reply body kept
constexpr std::size_t kErrorTextChars = 200;
constexpr std::size_t kErrorEntries = 4;

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // Plain char may be signed. Without the cast the UTF-8 byte 0xC3 could be -61, fall below 0x20
    // and make every accented letter count as a control character.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The login header, none for "none", or nothing when it cannot be sent.
std::expected<std::optional<net::HttpHeader>, AppError> login_header(
    const WebsiteConfig& config, const std::optional<std::string>& secret) {
  // An empty optional is a success without a header, distinct from the error returned below.
  if (config.auth == "none") return std::optional<net::HttpHeader>();
  bool known = config.auth == "bearer" || config.auth == "header" || config.auth == "basic";
  // A line break in a header value would end that header and start another, so such a secret is
  // refused, for "basic" too, although encoding would hide it. An unknown login type also stops
  // here instead of going out without a login.
  if (!known || !secret || has_control_character(*secret))
    return std::unexpected(AppError::invalid_input(std::string(kWebsiteSecretMissing)));
  if (config.auth == "bearer") return net::HttpHeader{"Authorization", "Bearer " + *secret};
  if (config.auth == "header") return net::HttpHeader{config.auth_header, *secret};
  return net::HttpHeader{"Authorization",
                         "Basic " + util::encode_base64(config.auth_header + ":" + *secret)};
}

// Text parts for the top-level keys in ascending order, then the files.
std::vector<net::MultipartField> form_fields(const json& body,
                                             std::span<const ArticleImage> pictures) {
  std::vector<net::MultipartField> parts;
  if (body.is_object()) {
    for (const auto& [key, value] : body.items()) {
      // Strings go in raw, because JSON text would put quotation marks around a title. Other
      // values become JSON: a mapping to "data.title" arrives as one part named "data" whose text
      // is an object holding "title".
      parts.push_back(
          {.name = key,
           .data = value.is_string() ? value.get<std::string>() : util::write_json(value)});
    }
  }
  for (const ArticleImage& picture : pictures) {
    // Every file part has the same name; the brackets are the form convention, known from PHP, for
    // gathering repeated parts into a list.
    parts.push_back({.name = "images[]",
                     .data = picture.data,
                     .filename = picture.name,
                     .content_type = "image/jpeg"});
  }
  return parts;
}

std::string errors_text(const json& errors) {
  std::vector<std::string> entries;
  // Keys come in ascending order, so the entries kept are the first by name, not the first the
  // site wrote. {"title": ["too short", "no verb"], "slug": 5} becomes "slug: invalid; title: too
  // short".
  for (const auto& [key, value] : errors.items()) {
    if (entries.size() == kErrorEntries) break;
    std::string message = "invalid";
    if (value.is_string()) {
      message = value.get<std::string>();
    } else if (value.is_array() && !value.empty() && value.front().is_string()) {
      message = value.front().get<std::string>();
    }
    entries.push_back(key + ": " + message);
  }
  return fmt::format("{}", fmt::join(entries, "; "));
}

// The secret to look for in the reply (its Basic form decodes to it).
LoginEcho login_echo(const std::optional<std::string>& secret) {
  return secret ? LoginEcho(*secret) : LoginEcho();
}

// The status's sentence without a quote, then why there is none.
std::string left_out_message(std::uint16_t status) {
  // The usual 422 sentence is built around the site's own words and would have a gap without them,
  // so it gets a shorter one. Other statuses reuse the common table with a null reply; its
  // fallback sentence then ends in a space, which is trimmed before the note is added.
  std::string sentence = status == 422 ? std::string("The website rejected the content.")
                                       : website_error_message(status, json());
  while (sentence.ends_with(' ')) sentence.pop_back();
  return sentence + " " + std::string(kReplyLeftOut);
}

}  // namespace

net::HttpLimits website_http_limits() {
  return publish_http_limits(std::chrono::seconds(120), kReplyBound);
}

std::expected<SendResult, AppError> send_to_website(const WebsiteConfig& config,
                                                    const std::optional<std::string>& secret,
                                                    const json& body,
                                                    std::span<const ArticleImage> pictures,
                                                    SendKind kind, const net::HttpLimits& limits) {
  auto login = login_header(config, secret);
  if (!login) return std::unexpected(login.error());
  // Emptied before the body is built, so a test sends no file parts and reports no images sent.
  if (kind == SendKind::test) pictures = {};

  net::HttpRequest request{.method = config.method == "PUT" ? "PUT" : "POST", .url = config.url};
  request.headers = {{"Accept", "application/json"}, {"User-Agent", "Quillory"}};
  if (kind == SendKind::test) request.headers.push_back({"X-Quillory-Test", "1"});
  if (*login) request.headers.push_back(std::move(**login));
  std::uint32_t images_sent = 0;
  // No Content-Type is added for a form: it has to name the boundary between the parts, which is
  // not known here.
  if (config.images == "multipart") {
    request.multipart = form_fields(body, pictures);
    images_sent = static_cast<std::uint32_t>(pictures.size());
  } else {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = util::write_json(body);
    if (config.images == "json") images_sent = static_cast<std::uint32_t>(pictures.size());
  }
  auto reply = send_and_read(*net::new_http_client(limits), request);
  // This is for a request that got no reply. A 404 or 500 is a reply and continues below, where
  // `ok` becomes false.
  if (!reply) {
    return std::unexpected(
        AppError::invalid_input("Could not reach the website: " + reply.error().message));
  }
  // Clamped before narrowing, since a bare cast would wrap 65736 round to 200 and choose the
  // success sentence.
  auto status_code = static_cast<std::uint16_t>(std::clamp(reply->status, 0, 65535));
  const ReplyValue answer = login_echo(secret).read(reply->body);
  return SendResult{.ok = reply->status >= 200 && reply->status <= 299,
                    .status_code = status_code,
                    .message = answer.left_out ? left_out_message(status_code)
                                               : website_error_message(status_code, answer.value),
                    .link = answer.left_out ? std::nullopt : response_link(answer.value),
                    .images_sent = images_sent};
}

std::string website_error_message(std::uint16_t status, std::string_view body) {
  return website_error_message(status, json_or_null(body));
}

std::string website_error_message(std::uint16_t status, const json& reply) {
  std::string said = website_error_text(reply);
  if (status >= 200 && status <= 299) return "Published.";
  switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308: return std::string(kRedirectSentence);
    case 401:
      return "The website did not accept the login. Check the token or key, and the "
             "authentication type.";
    case 403:
      return "The website understood the request but refused it. This login may not be allowed "
             "to create posts.";
    case 404: return "Nothing was found at this address. Check the API address.";
    case 405:
      return "The website does not accept this kind of request at this address. Try the other "
             "method (POST or PUT).";
    case 413:
      return "The website says the request is too large. Send images as files (multipart) or "
             "without images.";
    case 419:
      return "The website rejected the request as a possible cross-site request (CSRF). Use an "
             "API route (for example under /api) that uses token authentication.";
    case 422:
      return fmt::format("The website rejected the content: {}. Adjust the field names below.",
                         said);
    case 429: return "The website says too many requests. Wait a moment and try again.";
    default: break;
  }
  // The site's words are appended only if there are any: a bare 503 gives "The website had an
  // error (503).", and one with the text "down" adds " It said: down".
  if (status >= 500 && status <= 599) {
    return fmt::format("The website had an error ({}).{}", status,
                       said.empty() ? std::string() : " It said: " + said);
  }
  return fmt::format("The website answered {}. {}", status, said);
}

std::string website_error_text(const json& reply) {
  // Messages per field come first because they show which mapping to correct; a general "message"
  // beside them is ignored. An `errors` that is empty or not an object falls through to the single
  // texts.
  const json* errors = json_at(reply, {"errors"});
  if (errors && errors->is_object() && !errors->empty()) return errors_text(*errors);
  // The nested message is tried before `error` itself, as sites send `error` either as an object
  // or as plain text.
  for (const json* candidate : {json_at(reply, {"message"}), json_at(reply, {"error", "message"}),
                                json_at(reply, {"error"}), json_at(reply, {"detail"})}) {
    if (auto text = json_text(candidate)) return util::take_chars(*text, kErrorTextChars);
  }
  return {};
}

std::optional<std::string> response_link(const json& reply) {
  for (const json* candidate :
       {json_at(reply, {"url"}), json_at(reply, {"link"}), json_at(reply, {"permalink"}),
        json_at(reply, {"data", "url"}), json_at(reply, {"data", "link"}),
        json_at(reply, {"data", "attributes", "url"}), json_at(reply, {"post", "url"})}) {
    auto text = json_text(candidate);
    // A relative address such as "/posts/7" does not end the search, so an absolute one under a
    // later name can still be found. The first that qualifies wins, with top-level names ahead of
    // nested ones.
    if (text && text->size() >= 4 && text->starts_with("http")) return text;
  }
  return std::nullopt;
}

}  // namespace quillory::exports
