#include "text/sentences.hpp"

#include <algorithm>

#include "text/abbreviations.hpp"
#include "text/word_core.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

bool is_full_width_mark(char32_t c) { return c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F'; }

// Closing brackets and quotes (」』）】〕〉》”’) that stay with the full-width
// mark before them.
constexpr std::u32string_view kClosers = U"\u300D\u300F\uFF09\u3011\u3015\u3009\u300B\u201D\u2019";
bool is_closer(char32_t c) { return kClosers.find(c) != std::u32string_view::npos; }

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

// Right after a sentence mark a quote closes, whichever side its language
// writes it on: "„Das passt.“", "»Das passt.«".
bool closes_after_mark(char32_t c) {
  return unicode::is_closing_mark(c) || unicode::is_quotation_mark(c);
}
bool opens_before_word(char32_t c) {
  return unicode::is_opening_mark(c) || c == U'"' || c == U'\'';
}

// The characters of a text, decoded once, and the character that starts at
// a byte offset. Breaks are looked at from where they are, backwards, so
// each costs what it reads.
class DecodedText {
 public:
  explicit DecodedText(std::string_view text)
      : text_(text), chars_(unicode::scalars(text).begin(), unicode::scalars(text).end()) {}

  std::string_view text() const { return text_; }
  std::size_t size() const { return chars_.size(); }
  char32_t at(std::size_t i) const { return chars_[i].value; }
  std::size_t offset(std::size_t i) const {
    return i < chars_.size() ? chars_[i].offset : text_.size();
  }
  // The index of the character that starts at `byte` (or the count at the end).
  std::size_t index_of(std::size_t byte) const {
    return static_cast<std::size_t>(
        std::ranges::lower_bound(chars_, byte, {}, &unicode::Scalar::offset) - chars_.begin());
  }
  std::string_view between(std::size_t from, std::size_t to) const {
    return text_.substr(offset(from), offset(to) - offset(from));
  }

 private:
  std::string_view text_;
  std::vector<unicode::Scalar> chars_;
};

// Greek asks with ";", so a ";" right after a Greek letter is a question mark.
bool is_terminal(const DecodedText& t, std::size_t i) {
  const char32_t c = t.at(i);
  if (unicode::is_sentence_terminal(c)) return true;
  return (c == U';' || c == U'\u037E') && i > 0 && unicode::is_greek_letter(t.at(i - 1));
}

// The white-space word that ends before index `end` (not before `start`),
// without the opening marks before it, and the word before that one ("" when
// none).
struct LastWords {
  std::string_view previous;
  std::string_view word;
};
LastWords last_words(const DecodedText& t, std::size_t start, std::size_t end) {
  std::size_t word = end;
  while (word > start && !unicode::is_white_space(t.at(word - 1))) --word;
  std::size_t gap = word;
  while (gap > start && unicode::is_white_space(t.at(gap - 1))) --gap;
  std::size_t previous = gap;
  while (previous > start && !unicode::is_white_space(t.at(previous - 1))) --previous;
  while (word < end && opens_before_word(t.at(word))) ++word;
  return {t.between(previous, gap), t.between(word, end)};
}

// Whether the break before index `cut` ends the sentence that began at
// index `start`.
bool ends_sentence(const DecodedText& t, std::size_t start, std::size_t cut,
                   const Language& language) {
  std::size_t end = cut;  // after the last character that is not white space
  while (end > start && unicode::is_white_space(t.at(end - 1))) --end;
  std::size_t mark = end;
  while (mark > start && closes_after_mark(t.at(mark - 1))) --mark;
  if (mark == start || !is_terminal(t, mark - 1)) return false;
  const char32_t c = t.at(mark - 1);
  if (end == cut) return is_full_width_mark(c);  // nothing between it and the next
  if (c != U'.' || mark != end || language.is_english()) return true;
  const LastWords words = last_words(t, start, mark);
  if (is_ordinal_number(language, words.word) && unicode::is_alphabetic(t.at(cut))) return false;
  return !is_abbreviation(language, words.previous, words.word) ||
         may_end_sentence(language, words.word);
}

// A cut that ends a sentence moves past closing marks set off by a space
// ("« C'est bon. » Puis"), when white space or the end follows them.
std::size_t past_spaced_closers(const DecodedText& t, std::size_t cut) {
  std::size_t after = cut;
  while (after < t.size() && unicode::is_closing_mark(t.at(after))) ++after;
  if (after == cut || (after < t.size() && !unicode::is_white_space(t.at(after)))) return cut;
  return after;
}

// Whether the white-space word that ends before `end` is an acronym and its
// dot ("PDF.", "OK."), two or more capitals and nothing else.
bool acronym_before(const DecodedText& t, std::size_t end) {
  while (end > 0 && unicode::is_white_space(t.at(end - 1))) --end;
  if (end == 0 || t.at(end - 1) != U'.') return false;
  std::size_t letters = 0;
  for (std::size_t i = end - 1; i > 0 && !unicode::is_white_space(t.at(i - 1)); --i) {
    if (!unicode::is_uppercase(t.at(i - 1))) return false;
    ++letters;
  }
  return letters >= 2;
}

// Where ICU starts sentences. English takes the CLDR suppressions ("Mrs.
// Lee", "Feb. 3"); their list also holds acronyms that end many a sentence
// ("a PDF. Then"), which keep their break.
std::vector<std::size_t> icu_sentence_starts(const DecodedText& t, const Language& language) {
  if (!language.is_english()) return unicode::sentence_starts(t.text(), language.code());
  std::vector<std::size_t> starts = unicode::sentence_starts(t.text(), "en@ss=standard");
  for (const std::size_t at : unicode::sentence_starts(t.text(), "en")) {
    if (!std::ranges::binary_search(starts, at) && acronym_before(t, t.index_of(at)))
      starts.insert(std::ranges::upper_bound(starts, at), at);
  }
  return starts;
}

}  // namespace

std::vector<std::string> split_sentences(std::string_view text, const Language& language) {
  const DecodedText t(text);
  std::vector<std::string> out;
  std::size_t start = 0;  // index of the character that begins the current sentence
  for (const std::size_t at : icu_sentence_starts(t, language)) {
    // Opening brackets and quotes right before a break open the next sentence.
    std::size_t cut = t.index_of(at);
    while (cut > start && unicode::is_opening_mark(t.at(cut - 1))) --cut;
    if (cut <= start || !ends_sentence(t, start, cut, language)) continue;
    cut = past_spaced_closers(t, cut);
    add_trimmed(out, t.between(start, cut));
    start = cut;
  }
  add_trimmed(out, t.between(start, t.size()));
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
