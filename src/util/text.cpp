/*
 * Cuts, counts and cleans UTF-8 text by walking the scalars the unicode layer decodes, so cut
 * positions fall between characters. text_words decides what a word is: take_words builds on it
 * directly, and count_words turns to it once it meets a script without spaces, so the two agree.
 * Returned views point into the caller's text, which must outlive them.
 */
#include "util/text.hpp"

#include <algorithm>

#include "util/unicode.hpp"

namespace quillory::util {
namespace {

bool holds_spaceless(std::string_view text) {
  return std::ranges::any_of(unicode::scalars(text), [](unicode::Scalar c) {
    return unicode::is_written_without_spaces(c.value);
  });
}

}  // namespace

std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t taken = 0;
  for (unicode::Scalar c : unicode::scalars(text)) {
    // Tested before counting, so n 0 returns "" at the first character. For "aéb" and 2 the third
    // character starts at byte 3, so 3 bytes are kept.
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
  // Reached only for n 0 with a non-empty text: skip hits 0 after the last character.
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

std::string one_line(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (unicode::Scalar c : unicode::scalars(text)) {
    const char32_t v = c.value;
    // Tab, line feed and U+0085 must stay for the collapse below; dropped here, "a\nb" would
    // become "ab".
    const bool control = (v < 0x20 || (v >= 0x7F && v <= 0x9F)) && !unicode::is_white_space(v);
    const bool direction = (v >= 0x202A && v <= 0x202E) || (v >= 0x2066 && v <= 0x2069);
    if (!control && !direction) kept.append(text.substr(c.offset, c.size));
  }
  return collapse_white_space(kept);
}

bool iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string_view> text_words(std::string_view text) {
  std::vector<std::string_view> out;
  // One pass of the word break iterator over the whole text: its words
  // never hold white space, so each lies inside one piece.
  const std::vector<std::string_view> segments =
      holds_spaceless(text) ? unicode::segment_words(text) : std::vector<std::string_view>{};
  const auto offset = [&](std::string_view part) {
    return static_cast<std::size_t>(part.data() - text.data());
  };
  std::size_t s = 0;
  for (std::string_view piece : unicode::split_white_space(text)) {
    const std::size_t end = offset(piece) + piece.size();
    // Only a piece with a spaceless script is cut: "e-mail" stays one word even if ICU breaks at
    // the hyphen.
    const bool cut = holds_spaceless(piece);
    // Each word keeps the punctuation after it, the first also what is before it.
    std::size_t from = offset(piece);
    bool first = true;
    // s is not reset between pieces: both lists ascend, and the segments of an uncut piece are
    // stepped over so that the next piece starts at its own.
    for (; s < segments.size() && offset(segments[s]) < end; ++s) {
      if (cut && !first) {
        out.push_back(text.substr(from, offset(segments[s]) - from));
        from = offset(segments[s]);
      }
      first = false;
    }
    // Also the only push for a piece without segments, such as a lone "-", so each piece yields at
    // least one word.
    out.push_back(text.substr(from, end - from));
  }
  return out;
}

std::uint64_t count_words(std::string_view text) {
  std::uint64_t n = 0;
  bool in_word = false;
  for (unicode::Scalar c : unicode::scalars(text)) {
    // Only a script without spaces needs the word break iterator.
    if (unicode::is_written_without_spaces(c.value)) return text_words(text).size();
    const bool space = unicode::is_white_space(c.value);
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

std::string take_words(std::string_view text, std::size_t n) {
  const std::vector<std::string_view> words = text_words(text);
  std::string out;
  const char* piece_end = nullptr;  // end of the last word written
  for (std::size_t i = 0; i < words.size() && i < n; ++i) {
    // A word that does not follow the last one directly begins a new piece.
    if (!out.empty() && words[i].data() != piece_end) out.push_back(' ');
    out.append(words[i]);
    // Views share the text's storage, so equal pointers mean no white space lay between two words.
    piece_end = words[i].data() + words[i].size();
  }
  return out;
}

std::vector<std::string> trimmed_nonempty_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    std::string_view trimmed = unicode::trim(t);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

}  // namespace quillory::util
