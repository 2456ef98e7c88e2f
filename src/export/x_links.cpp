#include "export/x_links.hpp"

#include <libpsl.h>

#include <optional>
#include <string>

#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {

namespace unicode = util::unicode;

namespace {

constexpr std::size_t kMaxLabel = 63;

bool ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}
bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != set.npos; }

// What may not stand right before a link.
bool blocks_link(char32_t c) {
  return ascii_alnum(c) || one_of(c, U"@$#\uFF20\uFF03") || (c >= 0x202A && c <= 0x202E);
}
bool blocks_link_without_scheme(char32_t c) { return blocks_link(c) || one_of(c, U"-_./"); }

// What may not follow a top-level domain.
bool blocks_after_tld(char32_t c) { return ascii_alnum(c) || one_of(c, U"@+-"); }

bool host_char(char32_t c, bool scheme) {
  if (c < 0x80) return ascii_alnum(c) || one_of(c, U"-_.");
  if (!scheme) return unicode::is_latin_letter(c);
  return !unicode::is_white_space(c) && !unicode::is_punctuation(c) && c >= 0xA0 &&
         c != unicode::kReplacement;
}

bool path_letter(char32_t c) {
  return ascii_alnum(c) || (c >= 0x80 && unicode::is_latin_letter(c)) || (c >= 0x400 && c <= 0x4FF);
}
bool path_char(char32_t c) { return path_letter(c) || one_of(c, U"!*';:=+,.$/%#[]-_~&|@\u2013"); }
bool path_end_char(char32_t c) { return path_letter(c) || one_of(c, U"+-=_#/)"); }
bool query_char(char32_t c) { return ascii_alnum(c) || one_of(c, U"!?*'();:&=+$/%#[]-_.,~|@"); }
bool query_end_char(char32_t c) { return ascii_alnum(c) || one_of(c, U"-_&=#/"); }

// The characters of the text, each with where it starts.
class Chars {
 public:
  explicit Chars(std::string_view text) : text_(text) {
    for (unicode::Scalar c : unicode::scalars(text)) chars_.push_back(c);
  }
  std::size_t size() const { return chars_.size(); }
  char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i].value : U'\0'; }
  std::size_t offset(std::size_t i) const {
    return i < chars_.size() ? chars_[i].offset : text_.size();
  }
  std::string_view between(std::size_t from, std::size_t to) const {
    return text_.substr(offset(from), offset(to) - offset(from));
  }

 private:
  std::string_view text_;
  std::vector<unicode::Scalar> chars_;
};

// Whether the Public Suffix List's ICANN part knows the top-level domain,
// as a rule of its own or under the label before it (".za" has only
// "co.za", "org.za", ...).
bool known_tld(std::string_view tld, std::string_view before) {
  const psl_ctx_t* psl = psl_builtin();
  if (psl == nullptr) return false;
  constexpr int kType = PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE;
  const std::string lower = unicode::to_lower(tld);
  if (psl_is_public_suffix2(psl, lower.c_str(), kType) != 0) return true;
  const std::string pair = unicode::to_lower(before) + "." + lower;
  return !before.empty() && psl_is_public_suffix2(psl, pair.c_str(), kType) != 0;
}

bool valid_label(const Chars& t, std::size_t from, std::size_t to, bool subdomain) {
  if (from == to || to - from > kMaxLabel) return false;
  const auto edge = [](char32_t c) { return c == U'-' || c == U'_'; };
  if (edge(t.at(from)) || edge(t.at(to - 1))) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (t.at(i) == U'_' && !subdomain) return false;
  }
  return true;
}

// Every label of the host [from, to) is sound; the last is its TLD, the
// only one without a scheme that may be written in another script
// ("twitter.みんな").
bool valid_host(const Chars& t, std::size_t from, std::size_t to, bool scheme) {
  std::vector<std::size_t> dots;
  for (std::size_t i = from; i < to; ++i) {
    if (t.at(i) == U'.') dots.push_back(i);
  }
  std::size_t start = from;
  for (std::size_t k = 0; k <= dots.size(); ++k) {
    const std::size_t end = k < dots.size() ? dots[k] : to;
    if (!valid_label(t, start, end, k + 2 <= dots.size())) return false;
    for (std::size_t i = start; i < end && !scheme && k < dots.size(); ++i) {
      if (!host_char(t.at(i), false)) return false;
    }
    start = end + 1;
  }
  return true;
}

// The TLD that ends the host after the dot at `dot` within the run ending at
// `run_end`: its longest prefix the list knows that nothing blocks.
std::optional<std::size_t> tld_end(const Chars& t, std::size_t from, std::size_t dot,
                                   std::size_t run_end) {
  std::size_t label = dot;
  while (label > from && t.at(label - 1) != U'.') --label;
  const std::string_view before = t.between(label, dot);
  std::size_t label_end = dot + 1;
  while (label_end < run_end && t.at(label_end) != U'.') ++label_end;
  for (std::size_t end = label_end; end > dot + 1; --end) {
    if (blocks_after_tld(t.at(end))) continue;
    if (known_tld(t.between(dot + 1, end), before)) return end;
  }
  return std::nullopt;
}

// The end of the longest host that starts at `from`, if one does.
std::optional<std::size_t> host_end(const Chars& t, std::size_t from, bool scheme) {
  std::size_t run_end = from;
  while (run_end < t.size() && host_char(t.at(run_end), true)) ++run_end;
  for (std::size_t dot = run_end; dot > from + 1; --dot) {
    if (t.at(dot - 1) != U'.') continue;
    const std::optional<std::size_t> end = tld_end(t, from, dot - 1, run_end);
    if (end && valid_host(t, from, *end, scheme)) return end;
  }
  return std::nullopt;
}

// The end of a path, or a query, that starts at `from`, trailing
// characters that cannot end one left out.
std::size_t path_end(const Chars& t, std::size_t from) {
  std::size_t end = from;
  int depth = 0;
  for (; end < t.size(); ++end) {
    const char32_t c = t.at(end);
    if (c == U'(') {
      ++depth;
    } else if (c == U')') {
      if (depth == 0) break;
      --depth;
    } else if (!path_char(c)) {
      break;
    }
  }
  while (end > from && !path_end_char(t.at(end - 1))) --end;
  return end;
}
std::size_t query_end(const Chars& t, std::size_t from) {
  std::size_t end = from;
  while (end < t.size() && query_char(t.at(end))) ++end;
  while (end > from && !query_end_char(t.at(end - 1))) --end;
  return end;
}

// The end of the link whose host starts at `from`, if one does.
std::optional<std::size_t> link_end(const Chars& t, std::size_t from, bool scheme) {
  std::optional<std::size_t> end = host_end(t, from, scheme);
  if (!end) return std::nullopt;
  std::size_t at = *end;
  if (t.at(at) == U':' && unicode::is_ascii_digit(t.at(at + 1))) {
    ++at;
    while (unicode::is_ascii_digit(t.at(at))) ++at;
  }
  if (t.at(at) == U'/') at = path_end(t, at + 1);
  if (t.at(at) == U'?') {
    const std::size_t query = query_end(t, at + 1);
    if (query > at + 1) at = query;
  }
  return at;
}

// The length of "http://" or "https://" at `i`, or 0.
std::size_t scheme_length(const Chars& t, std::size_t i) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    const std::size_t n = scheme.size();
    if (i + n <= t.size() && util::iequals(t.between(i, i + n), scheme)) return n;
  }
  return 0;
}

}  // namespace

std::vector<XLink> find_x_links(std::string_view text) {
  const Chars t(text);
  std::vector<XLink> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i > 0 && blocks_link(t.at(i - 1))) continue;
    std::optional<std::size_t> end;
    if (const std::size_t scheme = scheme_length(t, i); scheme > 0) {
      end = link_end(t, i + scheme, true);
    }
    // A link without a scheme starts where a run of host characters does.
    const bool starts_host =
        host_char(t.at(i), false) && !one_of(t.at(i), U".-_") &&
        (i == 0 || (!blocks_link_without_scheme(t.at(i - 1)) && !host_char(t.at(i - 1), false)));
    if (!end && starts_host) {
      end = link_end(t, i, false);
    }
    if (!end) continue;
    out.push_back({t.offset(i), t.offset(*end)});
    i = *end - 1;
  }
  return out;
}

}  // namespace quillory::exports
