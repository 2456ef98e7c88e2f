// A login as a site or a proxy may echo it back: as sent, and in every
// encoding a peer re-encodes a value with. The publishing tests put each
// one in a reply and read what the user gets.
#pragma once

#include <fmt/format.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "util/base64.hpp"

namespace quillory::testing {

struct EchoedLogin {
  std::string name;
  std::string text;  // what the reply carries in place of the login
};

inline bool ascii_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Every byte not kept by `raw` as "%XX", the hex letters in the case `upper` gives.
template <class Raw, class Upper>
std::string percent_encoded(std::string_view text, Raw raw, Upper upper) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (raw(text[i])) {
      out += text[i];
    } else {
      out += upper(i) ? fmt::format("%{:02X}", byte) : fmt::format("%{:02x}", byte);
    }
  }
  return out;
}

inline std::vector<EchoedLogin> login_echoes(std::string_view secret) {
  const std::string plain(secret);
  const auto alnum = [](char c) { return ascii_alnum(c); };
  std::string form;  // application/x-www-form-urlencoded
  for (char c : plain) {
    form += c == ' ' ? std::string("+")
            : ascii_alnum(c) || std::string_view("*-._").find(c) != std::string_view::npos
                ? std::string(1, c)
                : fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  std::string references;  // decimal and hex by turns
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto byte = static_cast<unsigned char>(plain[i]);
    references += ascii_alnum(plain[i]) ? std::string(1, plain[i])
                  : i % 2 == 0          ? fmt::format("&#{};", byte)
                                        : fmt::format("&#x{:X};", byte);
  }
  const std::size_t half = plain.size() / 2;
  return {
      {"as sent", plain},
      {"percent-encoded in mixed case",
       percent_encoded(plain, alnum, [](std::size_t i) { return i % 2 == 0; })},
      {"encodeURIComponent", percent_encoded(
                                 plain,
                                 [](char c) {
                                   return ascii_alnum(c) || std::string_view("-_.!~*'()").find(c) !=
                                                                std::string::npos;
                                 },
                                 [](std::size_t) { return true; })},
      {"form-encoded", form},
      {"HTML character references", references},
      {"folded", plain.substr(0, half) + "\r\n " + plain.substr(half)},
      {"Base64 alone", util::encode_base64(plain)},
      {"Base64 one byte in", util::encode_base64("k" + plain)},
      {"Base64 two bytes in", util::encode_base64("k=" + plain + ";")},
  };
}

}  // namespace quillory::testing
