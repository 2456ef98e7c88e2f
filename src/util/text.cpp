#include "util/text.hpp"

#include <algorithm>

#include "util/unicode.hpp"

namespace quillory::util {

std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t taken = 0;
  for (unicode::Scalar c : unicode::scalars(text)) {
    if (taken == n) return std::string(text.substr(0, c.offset));
    ++taken;
  }
  return std::string(text);
}

std::string last_chars(std::string_view text, std::size_t n) {
  const std::size_t total = unicode::char_count(text);
  if (n >= total) return std::string(text);
  std::size_t skip = total - n;
  for (unicode::Scalar c : unicode::scalars(text)) {
    if (skip == 0) return std::string(text.substr(c.offset));
    --skip;
  }
  return {};
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (std::string_view word : unicode::split_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::uint64_t count_words(std::string_view text) {
  std::uint64_t n = 0;
  bool in_word = false;
  for (unicode::Scalar c : unicode::scalars(text)) {
    const bool space = unicode::is_white_space(c.value);
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

std::vector<std::string> clean_text_list(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    std::string_view trimmed = unicode::trim(t);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

}  // namespace quillory::util
