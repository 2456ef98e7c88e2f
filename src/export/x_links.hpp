// The links X finds in a post, where X starts and ends them, so that each
// counts what X counts for it.
//
// A link is an address with "http://" or "https://" (any case) or, without
// one, a host of ASCII and Latin letters ("example.org/guide",
// "www.example.net", "ELPAÍS.com"); never right after an ASCII letter or
// digit, "@", "$", "#" (or their full-width forms) or a direction mark, and
// a link without a scheme never right after "-", "_", "." or "/". Its host
// is labels joined by "." (with a scheme, letters of any script: "ああ.com")
// ending in a top-level domain the Public Suffix List names ("com", "jp",
// "みんな"; "localhost" is none), not followed by an ASCII letter or digit,
// "@", "+" or "-" ("foo.comm", "a.gov@mail.com" are none); a label holds at
// most 63 characters, neither starts nor ends with "-" or "_", and only a
// subdomain holds "_". Then ":" and a port, a path after "/" (ASCII letters,
// digits and !*';:=+,.$/%#[]-_~&|@, Latin and Cyrillic letters, "–",
// balanced brackets) and a query after "?"; the path and the query end
// where X ends them: trailing ".", ",", ":", "!", "'" and unbalanced ")"
// are not part of the link, and neither is a following CJK character.
//
// Offsets are bytes of the text. Pure function; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillory::exports {

struct XLink {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const XLink&) const = default;
};

// The links in order, none overlapping.
std::vector<XLink> find_x_links(std::string_view text);

}  // namespace quillory::exports
