#include "text/sentences.hpp"

#include <algorithm>

#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

bool is_mark(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

// What may follow "mark + one space" for the mark to end a sentence.
bool opens_sentence(char32_t c) {
  return unicode::is_uppercase(c) || unicode::is_numeric(c) || c == U'"' || c == U'\'' ||
         c == U'\u00A1' || c == U'\u00BF' || c == U'\u201C';
}

void add_trimmed(std::vector<std::string>& out, std::string_view piece) {
  std::string_view t = unicode::trim(piece);
  if (!t.empty()) out.emplace_back(t);
}

}  // namespace

std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<unicode::Scalar> chars(unicode::scalars(text).begin(), unicode::scalars(text).end());
  std::vector<std::string> out;
  std::size_t start = 0;  // byte offset where the current sentence begins
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!is_mark(chars[i].value)) continue;
    bool ends = i + 1 == chars.size();
    if (!ends && unicode::is_white_space(chars[i + 1].value)) {
      ends = i + 2 == chars.size() || opens_sentence(chars[i + 2].value);
    }
    if (!ends) continue;
    const std::size_t end = chars[i].offset + chars[i].size;
    add_trimmed(out, text.substr(start, end - start));
    start = end;
  }
  add_trimmed(out, text.substr(start));
  return out;
}

std::vector<std::string> collect_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  bool in_word = false;
  for (unicode::Scalar c : unicode::scalars(text)) {
    const bool word_char = unicode::is_alphanumeric(c.value);
    if (word_char && !in_word) start = c.offset;
    if (!word_char && in_word) out.emplace_back(text.substr(start, c.offset - start));
    in_word = word_char;
  }
  if (in_word) out.emplace_back(text.substr(start));
  return out;
}

std::size_t alnum_word_count(std::string_view text) {
  return collect_words(unicode::to_lower(text)).size();
}

WordSet word_set(std::string_view text) {
  WordSet out;
  for (std::string& w : collect_words(unicode::to_lower(text))) {
    if (unicode::char_count(w) >= 3) out.insert(std::move(w));
  }
  return out;
}

bool word_set_overlap(std::string_view a, std::string_view b) {
  const WordSet sa = word_set(a);
  const WordSet sb = word_set(b);
  const WordSet& small = sa.size() <= sb.size() ? sa : sb;
  const WordSet& large = sa.size() <= sb.size() ? sb : sa;
  std::size_t shared = 0;
  for (const std::string& w : small) shared += large.contains(w) ? 1 : 0;
  const std::size_t united = large.size() + small.size() - shared;
  if (united == 0) return false;
  return static_cast<double>(shared) / static_cast<double>(united) >= 0.6;
}

std::string squash_spaces_lower(std::string_view text) {
  std::string joined;
  for (std::string_view piece : unicode::split_white_space(text)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(piece);
  }
  return unicode::to_lower(joined);
}

void write_cased_word(std::string& buffer, std::string& out, bool& capitalise) {
  if (buffer.empty()) return;
  const std::string lower = unicode::to_lower(buffer);
  const bool listed = std::ranges::find(kCaseAcronyms, lower) != kCaseAcronyms.end();
  bool all_lower = true;
  for (unicode::Scalar c : unicode::scalars(buffer)) {
    if (unicode::is_alphabetic(c.value) && !unicode::is_lowercase(c.value)) all_lower = false;
  }
  if (listed && all_lower) {
    out.append(unicode::to_upper(buffer));
  } else if (capitalise) {
    const unicode::Scalar first = unicode::decode_at(buffer, 0);
    for (char32_t u : unicode::upper_char(first.value)) unicode::append_utf8(out, u);
    out.append(std::string_view(buffer).substr(first.size));
  } else {
    out.append(buffer);
  }
  capitalise = false;
  buffer.clear();
}

void respell_near_miss_word(std::string& buffer, std::string& out, const WordSet& first_known,
                            const WordSet& second_known, const std::vector<std::string>& terms) {
  const std::u32string word = unicode::decode(buffer);
  const std::string lower = unicode::to_lower(buffer);
  if (word.size() < 7 || first_known.contains(lower) || second_known.contains(lower)) {
    out.append(buffer);
    buffer.clear();
    return;
  }
  const std::u32string w = unicode::decode(lower);
  for (const std::string& term : terms) {
    const std::u32string t = unicode::decode(unicode::to_lower(term));
    if (t.size() != w.size() || t.compare(0, 5, w, 0, 5) != 0) continue;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < t.size(); ++i) differ += t[i] != w[i] ? 1 : 0;
    if (differ < 1 || differ > 2) continue;
    if (unicode::is_uppercase(word[0])) {
      out.append(unicode::encode(unicode::upper_char(t[0])));
      out.append(unicode::encode(std::u32string_view(t).substr(1)));
    } else {
      out.append(unicode::encode(t));
    }
    buffer.clear();
    return;
  }
  out.append(buffer);
  buffer.clear();
}

}  // namespace quillory::text
