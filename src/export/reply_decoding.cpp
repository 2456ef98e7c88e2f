#include "export/reply_decoding.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

constexpr int kEscapeRounds = 16;            // "%252541": each round peels one layer of escapes
constexpr int kBinaryDepth = 3;              // Base64 or hex inside Base64 or hex, three deep
constexpr std::size_t kShortestBase64 = 11;  // characters: the Base64 of 8 bytes
constexpr std::size_t kShortestHex = 16;     // digits: 8 bytes
constexpr std::size_t kLongestName = 32;     // of a named character reference
constexpr std::size_t kBoundPerByte = 32;    // bytes of readings per byte of text
constexpr std::size_t kBoundExtra = std::size_t{1} << 16;

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of two hex digits at `at`, if there are two.
std::optional<char> hex_byte(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || hex_value(text[at]) < 0 || hex_value(text[at + 1]) < 0)
    return std::nullopt;
  return static_cast<char>(hex_value(text[at]) * 16 + hex_value(text[at + 1]));
}

// Every "%XX" as its byte.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = text[i] == '%' ? hex_byte(text, i + 1) : std::nullopt;
    out += byte ? *byte : text[i];
    if (byte) i += 2;
  }
  return out;
}

// Every "=XX" as its byte, every soft line break ("=" at a line's end) gone.
std::string quoted_printable_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (text.substr(i + 1).starts_with("\r\n")) {
      i += 2;
    } else if (text.substr(i + 1).starts_with('\n')) {
      i += 1;
    } else if (auto byte = hex_byte(text, i + 1)) {
      out += *byte;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::uint32_t> four_hex(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (hex_value(text[i]) < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(hex_value(text[i]));
  }
  return value;
}

// A "\uXXXX" escape at `at` (a backslash), joined with the low half that
// follows a high surrogate; its character and length.
std::optional<std::pair<char32_t, std::size_t>> unicode_escape(std::string_view text,
                                                               std::size_t at) {
  auto unit = text[at + 1] == 'u' ? four_hex(text, at + 2) : std::nullopt;
  if (!unit) return std::nullopt;
  if (*unit >= 0xD800 && *unit <= 0xDBFF && text.substr(at + 6).starts_with("\\u")) {
    auto low = four_hex(text, at + 8);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF)
      return std::pair{static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)),
                       std::size_t{12}};
  }
  return std::pair{static_cast<char32_t>(*unit), std::size_t{6}};
}

// Every JSON string escape as its character; a lone surrogate as U+FFFD.
std::string json_escapes_decoded(std::string_view text) {
  constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
    } else if (auto at = kFrom.find(text[i + 1]); at != std::string_view::npos) {
      out += kTo[at];
      ++i;
    } else if (auto escape = unicode_escape(text, i)) {
      util::unicode::append_utf8(out, escape->first);
      i += escape->second - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The named references of ASCII punctuation, the characters a login holds
// besides letters and digits.
constexpr auto kNamedReferences = std::to_array<std::pair<std::string_view, char>>({
    {"amp", '&'},    {"lt", '<'},     {"gt", '>'},     {"quot", '"'},   {"apos", '\''},
    {"excl", '!'},   {"num", '#'},    {"dollar", '$'}, {"percnt", '%'}, {"lpar", '('},
    {"rpar", ')'},   {"ast", '*'},    {"midast", '*'}, {"plus", '+'},   {"comma", ','},
    {"period", '.'}, {"sol", '/'},    {"colon", ':'},  {"semi", ';'},   {"equals", '='},
    {"quest", '?'},  {"commat", '@'}, {"lsqb", '['},   {"lbrack", '['}, {"bsol", '\\'},
    {"rsqb", ']'},   {"rbrack", ']'}, {"Hat", '^'},    {"lowbar", '_'}, {"grave", '`'},
    {"lcub", '{'},   {"lbrace", '{'}, {"verbar", '|'}, {"vert", '|'},   {"rcub", '}'},
    {"rbrace", '}'},
});

// "&sol;" as "/"; any other name ("&nbsp;", "&shy;", "&ZeroWidthSpace;")
// as a space, which separates as what it stands for does.
std::optional<std::pair<std::string, std::size_t>> named_reference(std::string_view text) {
  std::size_t end = 1;
  while (end < text.size() && end <= kLongestName && ascii_alnum(text[end])) ++end;
  if (end == 1 || end == text.size() || text[end] != ';') return std::nullopt;
  const std::string_view name = text.substr(1, end - 1);
  auto it = std::ranges::find(kNamedReferences, name, &std::pair<std::string_view, char>::first);
  return std::pair{std::string(1, it == kNamedReferences.end() ? ' ' : it->second), end + 1};
}

// The character a reference at the start of `text` ("&#95;", "&#x00002F;",
// "&sol;"; a numeric one may lack its ";") stands for, and its length.
std::optional<std::pair<std::string, std::size_t>> reference_at(std::string_view text) {
  if (text.size() < 3 || text[0] != '&') return std::nullopt;
  if (text[1] != '#') return named_reference(text);
  const bool hex = text[2] == 'x' || text[2] == 'X';
  std::size_t at = hex ? 3 : 2;
  const std::size_t digits_from = at;
  std::uint64_t code = 0;
  for (; at < text.size(); ++at) {
    const int digit =
        hex ? hex_value(text[at]) : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
    if (digit < 0) break;
    code = std::min<std::uint64_t>(
        code * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit),
        0x110000);  // leading zeros any number, a value past the top stays past it
  }
  if (at == digits_from || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return std::nullopt;
  if (at < text.size() && text[at] == ';') ++at;
  std::string out;
  util::unicode::append_utf8(out, static_cast<char32_t>(code));
  return std::pair{std::move(out), at};
}

std::string references_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto reference = reference_at(text.substr(i))) {
      out += reference->first;
      i += reference->second;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string escapes_decoded(std::string_view text) {
  return references_decoded(json_escapes_decoded(quoted_printable_decoded(percent_decoded(text))));
}

// Base64 and Base64url share one alphabet here: "-" and "_" read as "+" and "/".
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// The bytes of Base64 digits, from the first; a last part of 2 or 3 digits
// gives its 1 or 2 bytes.
std::string base64_bytes(std::string_view digits) {
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : digits) {
    bits = (bits << 6) | static_cast<std::uint32_t>(base64_value(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

std::string hex_bytes(std::string_view digits) {
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out += *hex_byte(digits, i);
  return out;
}

// The maximal runs of digits `is_digit` accepts, white space inside a run
// skipped, of at least `shortest` digits.
template <class IsDigit>
std::vector<std::string> digit_runs(std::string_view text, IsDigit is_digit, std::size_t shortest) {
  std::vector<std::string> runs;
  std::string run;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && ascii_space(text[i])) continue;
    if (i < text.size() && is_digit(text[i])) {
      run += text[i];
      continue;
    }
    if (run.size() >= shortest) runs.push_back(std::move(run));
    run.clear();
  }
  return runs;
}

// Offers each reading to the visitor, until it stops or the bound is passed.
class Readings {
 public:
  Readings(std::size_t bound, const ReadingVisitor& visit) : bound_(bound), visit_(visit) {}

  // Offers `text` and what decoding it uncovers; false once the walk ended.
  bool add(const std::string& text, int depth) {
    if (!offer(text)) return false;
    std::string current = text;
    for (int round = 0; round < kEscapeRounds; ++round) {
      std::string next = escapes_decoded(current);
      if (next == current) break;
      current = std::move(next);
      if (!offer(current)) return false;
    }
    if (depth == kBinaryDepth) return true;
    // The runs of the text as sent and as fully decoded.
    if (!add_runs(text, depth)) return false;
    return current == text || add_runs(current, depth);
  }

  ReadingsEnd end() const { return end_; }

 private:
  bool offer(std::string_view text) {
    used_ += text.size();
    if (used_ > bound_) {
      end_ = ReadingsEnd::past_bound;
    } else if (visit_(text)) {
      end_ = ReadingsEnd::stopped;
    }
    return end_ == ReadingsEnd::all_read;
  }

  bool add_runs(std::string_view source, int depth) {
    auto is_base64 = [](char c) { return base64_value(c) >= 0; };
    for (std::string& run : digit_runs(source, is_base64, kShortestBase64)) {
      if (!seen_.insert(run).second) continue;
      for (std::size_t skip = 0; skip < 4; ++skip) {
        if (!add(base64_bytes(std::string_view(run).substr(skip)), depth + 1)) return false;
      }
    }
    auto is_hex = [](char c) { return hex_value(c) >= 0; };
    for (std::string& run : digit_runs(source, is_hex, kShortestHex)) {
      if (!seen_.insert("#" + run).second) continue;
      for (std::size_t skip = 0; skip < 2; ++skip) {
        if (!add(hex_bytes(std::string_view(run).substr(skip)), depth + 1)) return false;
      }
    }
    return true;
  }

  const std::size_t bound_;
  const ReadingVisitor& visit_;
  std::size_t used_ = 0;  // bytes offered so far
  ReadingsEnd end_ = ReadingsEnd::all_read;
  std::unordered_set<std::string> seen_;  // runs already decoded ("#" before a hex run)
};

}  // namespace

ReadingsEnd visit_readings(std::string_view text, const ReadingVisitor& visit) {
  Readings readings(kBoundPerByte * text.size() + kBoundExtra, visit);
  readings.add(std::string(text), 0);
  return readings.end();
}

Projection projected(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (U_SUCCESS(status)) folded = fold->normalize(folded, status);
  Projection out;
  bool separated = true;
  for (std::int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
    const auto c = static_cast<char32_t>(folded.char32At(i));
    if (!util::unicode::is_alphanumeric(c)) {
      separated = true;
      continue;
    }
    out.boundary.push_back(separated);
    out.chars += c;
    separated = false;
  }
  out.boundary.push_back(true);
  return out;
}

}  // namespace quillory::exports
