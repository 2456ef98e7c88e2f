#include "text/sentences.hpp"

#include <algorithm>
#include <span>

#include "text/word_core.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// ".", "!", the question marks of every script but the full-width one (a
// sentence end of its own) and the Devanagari danda "।" and double danda "॥".
bool is_mark(char32_t c) {
  return c == U'.' || c == U'!' || c == U'\u0964' || c == U'\u0965' ||
         (c != U'\uFF1F' && unicode::is_question_mark(c));
}
// Greek asks with ";", so a ";" right after a Greek letter is a question mark.
bool is_greek_question(std::span<const unicode::Scalar> chars, std::size_t i) {
  return chars[i].value == U';' && i > 0 && unicode::is_greek_letter(chars[i - 1].value);
}
bool is_full_width_mark(char32_t c) { return c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F'; }

// Closing brackets and quotes (」』）】〕〉》”’) that stay with the full-width
// mark before them.
constexpr std::u32string_view kClosers = U"\u300D\u300F\uFF09\u3011\u3015\u3009\u300B\u201D\u2019";
bool is_closer(char32_t c) { return kClosers.find(c) != std::u32string_view::npos; }

// What may follow "mark + one space" for the mark to end a sentence. A
// letter of a script without letter case (Han, Kana, Thai, Hangul, Arabic,
// Hebrew, Devanagari, ...) opens one, as a capital does where there is case.
bool opens_sentence(char32_t c) {
  const bool caseless_letter =
      unicode::is_alphabetic(c) && !unicode::is_uppercase(c) && !unicode::is_lowercase(c);
  return unicode::is_uppercase(c) || caseless_letter || unicode::is_numeric(c) || c == U'"' ||
         c == U'\'' || c == U'\u00A1' || c == U'\u00BF' || c == U'\u201C';
}

void add_trimmed(std::vector<std::string>& out, std::string_view piece) {
  std::string_view t = unicode::trim(piece);
  if (!t.empty()) out.emplace_back(t);
}

bool ends_with_full_width_mark(std::string_view sentence) {
  const std::u32string chars = unicode::decode(sentence);
  std::size_t n = chars.size();
  while (n > 0 && is_closer(chars[n - 1])) --n;
  return n > 0 && is_full_width_mark(chars[n - 1]);
}

}  // namespace

std::vector<std::string> split_sentences(std::string_view text) {
  std::vector<unicode::Scalar> chars(unicode::scalars(text).begin(), unicode::scalars(text).end());
  std::vector<std::string> out;
  std::size_t start = 0;  // byte offset where the current sentence begins
  for (std::size_t i = 0; i < chars.size(); ++i) {
    bool ends = false;
    if (is_full_width_mark(chars[i].value)) {
      while (i + 1 < chars.size() &&
             (is_mark(chars[i + 1].value) || is_full_width_mark(chars[i + 1].value) ||
              is_closer(chars[i + 1].value))) {
        ++i;
      }
      ends = true;
    } else if (is_mark(chars[i].value) || is_greek_question(chars, i)) {
      ends = i + 1 == chars.size();
      if (!ends && unicode::is_white_space(chars[i + 1].value)) {
        ends = i + 2 == chars.size() || opens_sentence(chars[i + 2].value);
      }
    }
    if (!ends) continue;
    const std::size_t end = chars[i].offset + chars[i].size;
    add_trimmed(out, text.substr(start, end - start));
    start = end;
  }
  add_trimmed(out, text.substr(start));
  return out;
}

bool ends_with_question_mark(std::string_view text) {
  const std::u32string chars = unicode::decode(text);
  if (chars.empty()) return false;
  const char32_t last = chars.back();
  return unicode::is_question_mark(last) ||
         (last == U';' && chars.size() >= 2 && unicode::is_greek_letter(chars[chars.size() - 2]));
}

std::string join_sentences(const std::vector<std::string>& sentences) {
  std::string out;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    if (i > 0 && !ends_with_full_width_mark(sentences[i - 1])) out.push_back(' ');
    out.append(sentences[i]);
  }
  return out;
}

std::vector<std::string> collect_words(std::string_view text) {
  struct Run {
    std::size_t begin, end;
    bool spaceless;
  };
  std::vector<Run> runs;
  bool in_word = false;
  bool any_spaceless = false;
  for (unicode::Scalar c : unicode::scalars(text)) {
    const bool word_char = is_word_char(c.value);
    if (word_char && !in_word) runs.push_back({c.offset, c.offset, false});
    if (word_char) {
      runs.back().end = c.offset + c.size;
      if (unicode::is_written_without_spaces(c.value)) runs.back().spaceless = any_spaceless = true;
    }
    in_word = word_char;
  }
  // One pass of the word break iterator over the whole text gives the cuts
  // inside the runs of scripts without spaces; no character is lost.
  std::vector<std::string_view> segments;
  if (any_spaceless) segments = unicode::segment_words(text);
  std::vector<std::string> out;
  std::size_t s = 0;
  for (const Run& run : runs) {
    if (!run.spaceless) {
      out.emplace_back(text.substr(run.begin, run.end - run.begin));
      continue;
    }
    std::size_t from = run.begin;
    const auto cut = [&](std::size_t at) {
      if (at <= from || at >= run.end) return;
      out.emplace_back(text.substr(from, at - from));
      from = at;
    };
    for (; s < segments.size(); ++s) {
      const std::size_t b = static_cast<std::size_t>(segments[s].data() - text.data());
      const std::size_t e = b + segments[s].size();
      if (b >= run.end) break;
      cut(b);
      cut(e);
      if (e > run.end) break;  // the segment reaches into the next run
    }
    out.emplace_back(text.substr(from, run.end - from));
  }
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
