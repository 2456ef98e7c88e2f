#include "export/secret_scrub.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "util/base64.hpp"
#include "util/json_read.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

constexpr std::size_t kShortForm = 8;     // characters: shorter forms match only as words
constexpr int kDecodingRounds = 3;        // "%2541" (an "A" percent-encoded twice) needs two
constexpr std::size_t kLongestName = 10;  // of a character reference, "&" and ";" aside

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A letter or digit, or a byte of a character beyond ASCII: part of a word.
bool word_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Without white space and "+": how a form and a text are compared.
std::string squeezed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!ascii_space(c) && c != '+') out += c;
  }
  return out;
}

// "+" as a space, each line break with the blanks after it gone: the text
// in which a short form is looked for as a word.
std::string unfolded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int decimal_value(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Every "%XX" of two hex digits in either case as its byte.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The named references of the characters a login can hold (HTML's names
// of ASCII punctuation).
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

// The character a reference at the start of `text` ("&#95;", "&#x2F;",
// "&sol;"; a numeric one may lack its ";") stands for, and its length.
std::optional<std::pair<std::string, std::size_t>> reference_at(std::string_view text) {
  if (text.size() < 3 || text[0] != '&') return std::nullopt;
  if (text[1] != '#') {
    const std::size_t end = text.substr(0, kLongestName + 2).find(';');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(1, end - 1);
    auto it = std::ranges::find(kNamedReferences, name, &std::pair<std::string_view, char>::first);
    if (it == kNamedReferences.end()) return std::nullopt;
    return std::pair{std::string(1, it->second), end + 1};
  }
  const bool hex = text[2] == 'x' || text[2] == 'X';
  std::size_t at = hex ? 3 : 2;
  std::uint32_t code = 0;
  const std::size_t digits_from = at;
  for (; at < text.size() && at - digits_from < 8; ++at) {
    const int digit = hex ? hex_value(text[at]) : decimal_value(text[at]);
    if (digit < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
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

// The Base64 characters that stand for `bytes` alone when they follow 0, 1
// or 2 other bytes in an encoded text: those whose six bits all come from
// `bytes`.
std::array<std::string, 3> base64_cores(std::string_view bytes) {
  std::array<std::string, 3> cores;
  for (std::size_t shift = 0; shift < 3; ++shift) {
    std::string padded(shift, '\0');
    padded.append(bytes);
    padded.append(2, '\0');
    const std::string encoded = util::encode_base64(padded);
    const std::size_t first = (8 * shift + 5) / 6;
    const std::size_t end = 8 * (shift + bytes.size()) / 6;
    if (end > first) cores[shift] = encoded.substr(first, end - first);
  }
  return cores;
}

bool has_word(std::string_view text, std::string_view word) {
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !word_byte(text[at - 1]) || !word_byte(word.front());
    const std::size_t after = at + word.size();
    const bool ends = after == text.size() || !word_byte(text[after]) || !word_byte(word.back());
    if (starts && ends) return true;
  }
  return false;
}

// Every string of the value, keys included.
void collect_strings(const json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      out.push_back(key);
      collect_strings(item, out);
    }
  } else if (value.is_array()) {
    for (const json& item : value) collect_strings(item, out);
  }
}

// The value with every string null and every member whose key repeats the
// login gone (never renamed: two keys must not become one); other keys,
// numbers and flags kept.
template <class Repeats>
json without_texts(const json& value, const Repeats& repeats) {
  if (value.is_string()) return nullptr;
  if (value.is_array()) {
    json out = json::array();
    for (const json& item : value) out.push_back(without_texts(item, repeats));
    return out;
  }
  if (!value.is_object()) return value;
  json out = json::object();
  for (const auto& [key, item] : value.items()) {
    if (!repeats(key)) out[key] = without_texts(item, repeats);
  }
  return out;
}

}  // namespace

LoginEcho& LoginEcho::also(std::string_view secret, std::optional<std::string_view> basic_user) {
  for (std::string_view plain : {secret, util::unicode::trim(secret)}) {
    add(plain);
    for (const std::string& core : base64_cores(plain)) add(core);
  }
  if (basic_user) {
    std::string basic = util::encode_base64(std::string(*basic_user) + ":" + std::string(secret));
    add(basic);
    while (basic.ends_with('=')) basic.pop_back();
    add(basic);
  }
  return *this;
}

void LoginEcho::add(std::string_view form) {
  std::string long_form = squeezed(form);
  if (long_form.empty()) return;  // a blank secret would match every text
  if (characters(long_form) >= kShortForm) {
    if (std::ranges::find(long_forms_, long_form) == long_forms_.end())
      long_forms_.push_back(std::move(long_form));
    return;
  }
  std::string word(util::unicode::trim(unfolded(form)));
  if (!word.empty() && std::ranges::find(short_forms_, word) == short_forms_.end())
    short_forms_.push_back(std::move(word));
}

bool LoginEcho::found_in_copy(std::string_view text) const {
  if (!long_forms_.empty()) {
    const std::string compared = squeezed(text);
    for (const std::string& form : long_forms_) {
      if (compared.find(form) != std::string::npos) return true;
    }
  }
  if (!short_forms_.empty()) {
    const std::string words = unfolded(text);
    for (const std::string& form : short_forms_) {
      if (has_word(words, form)) return true;
    }
  }
  return false;
}

bool LoginEcho::found_in(std::string_view text) const {
  if (long_forms_.empty() && short_forms_.empty()) return false;
  std::string copy(text);
  for (int round = 0;; ++round) {
    if (found_in_copy(copy)) return true;
    if (round == kDecodingRounds) return false;
    std::string decoded = references_decoded(percent_decoded(copy));
    if (decoded == copy) return false;
    copy = std::move(decoded);
  }
}

ReplyValue LoginEcho::read(std::string_view body) const {
  auto parsed = util::parse_json_value(body);
  json value = parsed ? std::move(*parsed) : json(nullptr);
  bool left_out = found_in(body);
  if (!left_out && parsed) {
    std::vector<std::string> strings;
    collect_strings(value, strings);
    left_out = std::ranges::any_of(strings, [&](const std::string& s) { return found_in(s); });
  }
  if (!left_out) return {std::move(value), false};
  return {without_texts(value, [&](const std::string& key) { return found_in(key); }), true};
}

}  // namespace quillory::exports
