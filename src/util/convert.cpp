#include "util/convert.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quillory::util {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the component starting at `from`, up to the next separator.
size_t component_length(std::string_view path, size_t from) {
  size_t end = from;
  while (end < path.size() && !is_separator(path[end])) ++end;
  return end - from;
}

// Bytes taken by a leading drive ("C:"), share ("\\server\share"), or
// verbatim or device prefix ("\\?\x", "\\.\x"); 0 when there is none. Verbatim
// and device paths are treated like the others after their prefix, which is
// enough for the relative paths the editor documents carry.
size_t prefix_length(std::string_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3]))
      return 4 + component_length(path, 4);
    size_t server = component_length(path, 2);
    if (server == 0 || 2 + server >= path.size()) return 0;
    size_t share = component_length(path, 3 + server);
    if (share == 0) return 0;
    return 3 + server + share;
  }
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return 2;
  return 0;
}

// The last component when it is an ordinary name.
std::optional<std::string_view> last_name(std::string_view path) {
  std::string_view rest = path.substr(prefix_length(path));
  std::optional<std::string_view> last;
  for (size_t at = 0; at < rest.size();) {
    if (is_separator(rest[at])) {
      ++at;
      continue;
    }
    size_t length = component_length(rest, at);
    std::string_view component = rest.substr(at, length);
    if (component != ".") last = component;
    at += length;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

}  // namespace

int64_t seconds_to_ms(double seconds) {
  double ms = std::round(seconds * 1000.0);  // std::round rounds halves away from zero
  if (std::isnan(ms)) return 0;
  // 2^63 is exact as a double; anything at or beyond either end saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (ms >= kLimit) return std::numeric_limits<int64_t>::max();
  if (ms <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}

int64_t offset_ms(int64_t offset, double seconds) {
  return static_cast<int64_t>(static_cast<uint64_t>(offset) +
                              static_cast<uint64_t>(seconds_to_ms(seconds)));
}

std::string ms_to_seconds_text(int64_t ms) {
  const uint64_t magnitude =
      ms < 0 ? static_cast<uint64_t>(-(ms + 1)) + 1 : static_cast<uint64_t>(ms);
  return fmt::format("{}{}.{:03}", ms < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
}

std::string website_picture_address(std::string_view picture_path) {
  if (auto name = last_name(picture_path)) return std::string(*name);
  return std::string(picture_path);
}

}  // namespace quillory::util
