#include "util/reply_json.hpp"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace quillory::util {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Brackets in prose that start no value are passed over; a reply with more
// than this many holds no answer worth finding.
constexpr size_t kMostCandidates = 32;

bool is_white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The text after leading white space, byte-order marks and closed thinking
// blocks. An unclosed block stays: what follows its tag may be the answer.
std::string_view after_thinking(std::string_view text) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kBlocks = {
      {{"<think>", "</think>"}, {"<thinking>", "</thinking>"}}};
  for (;;) {
    while (!text.empty() && (is_white(text.front()) || text.starts_with(kByteOrderMark)))
      text.remove_prefix(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 1);
    bool dropped = false;
    for (const auto& [open, close] : kBlocks) {
      if (!text.starts_with(open)) continue;
      const size_t end = text.find(close);
      if (end == std::string_view::npos) return text;
      text.remove_prefix(end + close.size());
      dropped = true;
    }
    if (!dropped) return text;
  }
}

// A raw control character as the escape strict JSON asks for.
std::string escaped_control(unsigned char c) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default: return fmt::format("\\u{:04x}", c);
  }
}

void drop_trailing_comma(std::string& out) {
  size_t last = out.size();
  while (last > 0 && is_white(out[last - 1])) --last;
  if (last > 0 && out[last - 1] == ',') out.erase(last - 1, 1);
}

struct CleanedValue {
  std::string text;  // strict JSON when the value was only loosely written
  size_t end = 0;    // offset just past its closing bracket
};

// The object or array opening at `start`, with comments and trailing
// commas removed and control characters in strings escaped; none when its
// brackets do not close or do not match.
std::optional<CleanedValue> clean_value_at(std::string_view text, size_t start) {
  std::string out;
  std::vector<char> open;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        out += escaped_control(static_cast<unsigned char>(c));
        continue;
      }
      out += c;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      const bool line = text[i + 1] == '/';
      const size_t close = text.find(line ? "\n" : "*/", i + 2);
      if (close == std::string_view::npos) return std::nullopt;
      i = line ? close - 1 : close + 1;
      continue;
    }
    if (c == '}' || c == ']') {
      if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return std::nullopt;
      drop_trailing_comma(out);
      open.pop_back();
      out += c;
      if (open.empty()) return CleanedValue{std::move(out), i + 1};
      continue;
    }
    if (c == '{' || c == '[') open.push_back(c);
    if (c == '"') in_string = true;
    out += c;
  }
  return std::nullopt;
}

}  // namespace

std::expected<nlohmann::json, JsonError> parse_model_reply(std::string_view text) {
  auto strict = parse_json_value(text);
  if (strict) return strict;
  const std::string_view rest = after_thinking(text);
  size_t at = rest.find_first_of("{[");
  for (size_t tried = 0; at != std::string_view::npos && tried < kMostCandidates; ++tried) {
    auto cleaned = clean_value_at(rest, at);
    if (cleaned) {
      if (auto parsed = parse_json_value(cleaned->text)) return parsed;
    }
    // A value that closed but does not read is passed over whole, so that
    // no part of it is taken for the answer.
    at = rest.find_first_of("{[", cleaned ? cleaned->end : at + 1);
  }
  return std::unexpected(strict.error());
}

std::string_view model_reply_from_value(std::string_view text) {
  const std::string_view rest = after_thinking(text);
  const size_t at = rest.find_first_of("{[");
  return at == std::string_view::npos ? std::string_view() : rest.substr(at);
}

}  // namespace quillory::util
