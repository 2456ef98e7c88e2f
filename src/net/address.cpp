/*
 * Sorts URLs by where their host lies: this computer, the user's own network or elsewhere. The
 * host is judged purely as text, with no name lookup, after the URL is parsed and user information
 * refused. The wider checks build on is_local_address, so loosening it loosens them too; the https
 * check alone looks at nothing but the prefix.
 */
#include "net/address.hpp"

#include <array>
#include <optional>
#include <string>

#include "util/text.hpp"
#include "util/url.hpp"

namespace quillory::net {
namespace {

// The four parts of a dotted decimal IPv4 literal, each at most 255.
std::optional<std::array<int, 4>> ipv4_parts(std::string_view host) {
  std::array<int, 4> parts{};
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // An empty part refuses "127..1" and a trailing dot. Three digits keep the value at 999 or
    // less, and the count test stops a fifth part before it is written past the array.
    if (part.empty() || part.size() > 3 || count == 4) return std::nullopt;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    parts[count++] = value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 4) return std::nullopt;
  return parts;
}

bool is_loopback_ipv4(std::string_view host) {
  auto parts = ipv4_parts(host);
  return parts && (*parts)[0] == 127;
}

// 10/8, 172.16/12, 192.168/16 and the link-local 169.254/16.
bool is_private_ipv4(std::string_view host) {
  auto parts = ipv4_parts(host);
  if (!parts) return false;
  auto [a, b, c, d] = *parts;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
         (a == 169 && b == 254);
}

// Unique local fc00::/7 and link-local fe80::/10 literals, in brackets.
bool is_private_ipv6(std::string_view host) {
  if (host.size() < 6 || host.front() != '[') return false;
  std::string_view h = host.substr(1, 3);
  if (util::iequals(h.substr(0, 2), "fc") || util::iequals(h.substr(0, 2), "fd")) return true;
  // A /10 fixes only the top two bits of the third hex digit, hence 8 to b.
  for (std::string_view link : {"fe8", "fe9", "fea", "feb"})
    if (util::iequals(h, link)) return true;
  return false;
}

bool has_last_label(std::string_view host, std::string_view label) {
  auto dot = host.rfind('.');
  // A bare "local" or ".local" has no name before the label and is refused.
  if (dot == std::string_view::npos || dot == 0) return false;
  return util::iequals(host.substr(dot + 1), label);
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
  return has_last_label(h, "local") || has_last_label(h, "test");
}

std::optional<std::string> own_network_server(std::string_view url) {
  auto parsed = util::parse_url(url);
  if (!parsed || parsed->user) return std::nullopt;
  std::string_view h = parsed->host;
  // "test" names are not included here, unlike in allows_plain_http.
  const bool own = is_local_address(url) || is_private_ipv4(h) || is_private_ipv6(h) ||
                   has_last_label(h, "local");
  if (!own) return std::nullopt;
  return parsed->host + ":" + parsed->port;
}

bool is_https_address(std::string_view url) {
  return url.size() >= 8 && util::iequals(url.substr(0, 8), "https://");
}

}  // namespace quillory::net
