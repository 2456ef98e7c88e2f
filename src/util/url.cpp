/*
 * Parses an address by letting a libcurl URL handle read the whole text, then copying its parts
 * one by one into a plain struct, so nothing returned depends on the handle.
 */
#include "util/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace quillory::util {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of the parsed address, or none when the address lacks it.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  // curl_url_get hands over a string of its own, which must go back through curl_free once copied.
  curl_free(text);
  return out;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  // The copy supplies the terminating NUL that a string_view does not promise.
  std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto host = part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  return ParsedUrl{.scheme = part(url.get(), CURLUPART_SCHEME).value_or(""),
                   .host = std::move(*host),
                   .user = part(url.get(), CURLUPART_USER),
                   .port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or(""),
                   .path = part(url.get(), CURLUPART_PATH).value_or("/"),
                   .query = part(url.get(), CURLUPART_QUERY).value_or("")};
}

}  // namespace quillory::util
