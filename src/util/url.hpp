// Web addresses parsed with libcurl's URL parser: the same parser that
// later connects, so what a check sees is what a transfer would use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillory::util {

struct ParsedUrl {
  std::string scheme;               // lower case, as libcurl reports it
  std::string host;                 // as parsed; IPv6 literals keep their brackets
  std::optional<std::string> user;  // user information, when the address has any
  std::string port;                 // as written, else the scheme's default ("443")
  std::string path;                 // starts with "/", percent-encoding as written
  std::string query;                // without "?"; empty when there is none
};

// None when the text is not an absolute address libcurl accepts, or has no
// host. Requires nothing; any thread.
std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace quillory::util
