// A login as a site or a proxy may echo it back: as sent, and in every
// encoding a peer re-encodes a value with, and split over two fields. The
// publishing tests put each one in a reply (echoed) and read what the user
// gets.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/base64.hpp"

namespace quillory::testing {

struct EchoedLogin {
  std::string name;
  std::string text;  // what the reply carries in place of the login
  std::string rest;  // when split: the rest of it, in a field of its own
};

// The reply's fields with the rest of a split login in a field of its own.
inline nlohmann::json echoed(nlohmann::json fields, const EchoedLogin& echo) {
  if (!echo.rest.empty()) fields["more"] = echo.rest;
  return fields;
}

// The pieces of an echo to look for in stored bytes. A piece shorter than
// the eight characters that count as repeating a login ("abcd" of a split
// "abcdefgh") proves nothing there: any hex id may hold it.
inline std::vector<std::string> stored_pieces(const EchoedLogin& echo) {
  std::vector<std::string> pieces;
  for (const std::string& piece : {echo.text, echo.rest})
    if (piece.size() >= 8) pieces.push_back(piece);
  return pieces;
}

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

// The text with `mark` after every `every` bytes (none at the end).
inline std::string marked(std::string_view text, std::string_view mark, std::size_t every) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && i % every == 0) out += mark;
    out += text[i];
  }
  return out;
}

// The text as PHP's json_encode writes it inside a JSON text: "\/" for
// "/", every other byte by turns as itself and as "\u00XX".
inline std::string php_json(std::string_view text) {
  std::string out = R"({"password":")";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    out += text[i] == '/'                                    ? std::string("\\/")
           : text[i] == '"' || text[i] == '\\' || i % 2 == 1 ? fmt::format("\\u{:04x}", byte)
                                                             : std::string(1, text[i]);
  }
  return out + R"("})";
}

inline std::string hex(std::string_view text) {
  std::string out;
  for (char c : text) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

inline std::string base64url(std::string_view text) {
  std::string out = util::encode_base64(text);
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (out.ends_with('=')) out.pop_back();
  return out;
}

inline std::string quoted_printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == text.size() / 2) out += "=\r\n";
    out += ascii_alnum(text[i]) ? std::string(1, text[i])
                                : fmt::format("={:02X}", static_cast<unsigned char>(text[i]));
  }
  return out;
}

inline std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Its spaces as `space`; a login without spaces spaced in fours the way a
// page shows an application password.
inline std::string spaced(std::string_view text, std::string_view space) {
  if (text.find(' ') == std::string_view::npos) return marked(text, space, 4);
  std::string out;
  for (char c : text) out += c == ' ' ? std::string(space) : std::string(1, c);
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
  std::string references;   // decimal and hex by turns
  std::string zero_padded;  // every byte, with leading zeros
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto byte = static_cast<unsigned char>(plain[i]);
    references += ascii_alnum(plain[i]) ? std::string(1, plain[i])
                  : i % 2 == 0          ? fmt::format("&#{};", byte)
                                        : fmt::format("&#x{:X};", byte);
    zero_padded += fmt::format("&#{:010};", byte);
  }
  std::string four_times = percent_encoded(plain, alnum, [](std::size_t) { return true; });
  for (int round = 1; round < 4; ++round) {
    four_times = percent_encoded(
        four_times, [](char c) { return c != '%'; }, [](std::size_t) { return true; });
  }
  const std::size_t half = plain.size() / 2;
  // Split where half its letters and digits lie on each side, so that
  // neither field alone holds 8 of them in a row.
  const auto alnum_count = static_cast<std::size_t>(std::ranges::count_if(plain, alnum));
  std::size_t middle = 0;
  for (std::size_t seen = 0; seen < alnum_count / 2; ++middle) seen += alnum(plain[middle]);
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
      {"percent-encoded four times", four_times},
      {"HTML character references", references},
      {"character references with leading zeros", zero_padded},
      {"folded", plain.substr(0, half) + "\r\n " + plain.substr(half)},
      {"JSON inside a JSON string", php_json(plain)},
      {"no-break spaces", spaced(plain, "\u00A0")},
      {"&nbsp;", spaced(plain, "&nbsp;")},
      {"thin spaces", spaced(plain, "\u2009")},
      {"upper-cased", upper(plain)},
      {"a zero-width space inside", marked(plain, "\u200B", 3)},
      {"a soft hyphen inside", marked(plain, "\u00AD", 5)},
      {"Base64 alone", util::encode_base64(plain)},
      {"Base64 one byte in", util::encode_base64("k" + plain)},
      {"Base64 two bytes in", util::encode_base64("k=" + plain + ";")},
      {"Base64url", base64url("k=" + plain)},
      {"hex", hex(plain)},
      {"quoted-printable", quoted_printable(plain)},
      {"split over two fields", plain.substr(0, middle), plain.substr(middle)},
  };
}

}  // namespace quillory::testing
