#include "net/address.hpp"

#include <string>

#include "util/text.hpp"
#include "util/url.hpp"

namespace quillory::net {
namespace {

// Four dotted decimal parts of at most 255, the first being 127.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace

bool is_local_address(std::string_view url) {
  auto parsed = util::parse_url(url);
  if (!parsed || parsed->user) return false;
  std::string_view h = parsed->host;
  return util::iequals(h, "localhost") || h == "[::1]" || is_loopback_ipv4(h);
}

bool allows_plain_http(std::string_view url) {
  if (is_local_address(url)) return true;
  auto parsed = util::parse_url(url);
  if (!parsed || parsed->user) return false;
  std::string_view h = parsed->host;
  auto dot = h.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view last = h.substr(dot + 1);
  return util::iequals(last, "local") || util::iequals(last, "test");
}

bool is_https_address(std::string_view url) {
  return url.size() >= 8 && util::iequals(url.substr(0, 8), "https://");
}

}  // namespace quillory::net
