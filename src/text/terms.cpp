/*
 * Finds terms in screen texts and uses screen terms and words to correct other text. split_terms
 * and distinct_terms_of_texts produce the terms, the first by cutting at punctuation and the
 * second from runs of capitalised words that few texts share. The remaining functions change text:
 * one aligns groups of words with a term, one respells single words, and one decides word by word
 * which parts of a corrected line to accept. Each returns a new string, and input that fails a
 * check is carried over as it was.
 */
#include "text/terms.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <map>

#include "text/keys.hpp"
#include "text/strings.hpp"
#include "text/word_core.hpp"
#include "text/words.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

// takes_correction leaves these words as they are. The entries must be lower case, because they
// are compared with lower-cased words.
const std::array<std::string_view, 99> kFixStopWords = {
    "the",    "and",     "that",  "this",   "with",  "have",   "from",  "they",  "will",    "would",
    "there",  "their",   "what",  "about",  "which", "when",   "your",  "said",  "them",    "been",
    "were",   "more",    "some",  "time",   "very",  "just",   "like",  "into",  "over",    "also",
    "than",   "then",    "only",  "other",  "could", "should", "these", "those", "because", "after",
    "before", "where",   "while", "being",  "does",  "done",   "make",  "made",  "take",    "took",
    "come",   "came",    "want",  "need",   "know",  "think",  "good",  "well",  "work",    "first",
    "last",   "long",    "great", "little", "right", "next",   "early", "same",  "able",    "stay",
    "start",  "keep",    "give",  "find",   "tell",  "call",   "try",   "ask",   "seem",    "feel",
    "leave",  "mean",    "show",  "hear",   "play",  "run",    "move",  "live",  "hold",    "bring",
    "write",  "provide", "sit",   "stand",  "lose",  "pay",    "meet",  "set",   "learn"};

namespace {

constexpr int64_t kFrameReachMs = 15'000;

// Letters count; a combining mark belongs to the letter before it.
bool is_term_word(std::string_view word, std::size_t& letters) {
  for (unicode::Scalar c : unicode::scalars(word)) {
    if (unicode::is_alphabetic(c.value)) {
      // Adds to the caller's count without resetting it, so term_of_piece gets the total over all
      // its words.
      ++letters;
    } else if (c.value != U'-' && c.value != U'\'' && !unicode::is_combining_mark(c.value)) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> term_of_piece(std::string_view piece) {
  const std::vector<std::string_view> words = unicode::split_white_space(piece);
  if (words.size() < 2 || words.size() > 4) return std::nullopt;
  std::size_t letters = 0;
  for (std::string_view w : words) {
    if (!is_term_word(w, letters)) return std::nullopt;
  }
  // The ten letters are counted over the whole piece: "Open Source" has 4 + 6 and passes, "Big
  // Table" has 3 + 5 and does not.
  if (letters < 10) return std::nullopt;
  return join_strings(std::vector<std::string>(words.begin(), words.end()), " ");
}

// The word with the characters that are neither alphanumeric nor "."
// removed at both ends, lower-cased.
std::string phrase_word(std::string_view word) {
  // `b` at word.size() means that no character to keep has been found yet. "(Dr.)" becomes "dr.",
  // and a word of nothing but other marks becomes empty.
  std::size_t b = word.size();
  std::size_t e = 0;
  for (unicode::Scalar c : unicode::scalars(word)) {
    if (!is_word_char(c.value) && c.value != U'.') continue;
    if (b == word.size()) b = c.offset;
    e = c.offset + c.size;
  }
  return b == word.size() ? std::string() : unicode::to_lower(word.substr(b, e - b));
}

std::vector<Phrase> phrases_of_text(std::string_view text) {
  const std::vector<std::string_view> words = unicode::split_white_space(text);
  // Words are counted with their punctuation, so "Harbor" and "Harbor," are two different entries.
  std::map<std::string, std::size_t> seen;
  for (std::string_view w : words) {
    if (is_capitalised_word(w)) ++seen[unicode::to_lower(w)];
  }
  std::vector<Phrase> out;
  Phrase run;
  auto close = [&] {
    // A longer run is dropped whole rather than cut into shorter phrases, and so is a single word.
    if (run.size() == 2 || run.size() == 3) out.push_back(run);
    run.clear();
  };
  for (std::string_view w : words) {
    // A capitalised word that occurs twice or more in the text ends the run just as a word without
    // a capital does.
    if (is_capitalised_word(w) && seen[unicode::to_lower(w)] < 2) {
      run.push_back(phrase_word(w));
    } else {
      close();
    }
  }
  close();
  return out;
}

std::string joined(const Phrase& phrase) { return join_strings(phrase, " "); }

bool has_ignored_word(const Phrase& phrase, const WordSet& ignore) {
  return std::ranges::any_of(phrase, [&](std::string_view w) {
    while (w.ends_with('.')) w.remove_suffix(1);
    return ignore.contains(std::string(w));
  });
}

// A word of align_terms_with_screen: a run of alphanumeric characters and
// apostrophes, as byte offsets.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// An entry starts empty at its first character and its end moves on with each further one, so a
// word at the end of the text needs no closing step.
std::vector<Span> align_words(std::string_view text) {
  std::vector<Span> out;
  bool inside = false;
  for (unicode::Scalar c : unicode::scalars(text)) {
    const bool word_char = is_word_char(c.value) || c.value == U'\'';
    if (word_char && !inside) out.push_back({c.offset, c.offset});
    if (word_char) out.back().end = c.offset + c.size;
    inside = word_char;
  }
  return out;
}

// Any other character, such as a comma, a hyphen or a line break, rules the window out, so a
// replacement does not swallow punctuation between words.
bool plain_window(std::string_view window) {
  for (unicode::Scalar c : unicode::scalars(window)) {
    if (!is_word_char(c.value) && c.value != U' ' && c.value != U'\'') return false;
  }
  return true;
}

std::string align_one_term(std::string_view text, std::string_view term) {
  // A text that already holds the term in any letter case is left alone, even if a misspelt copy
  // stands elsewhere in it.
  if (unicode::to_lower(text).find(unicode::to_lower(term)) != std::string::npos) {
    return std::string(text);
  }
  const std::u32string k = unicode::decode(compact_match_key(term));
  const std::size_t w = unicode::split_white_space(term).size();
  if (k.size() < 3) return std::string(text);
  const std::vector<Span> words = align_words(text);
  std::optional<Span> best;
  std::size_t best_distance = 0;
  // Windows run from one word fewer than the term to one more, but never below two, to catch words
  // wrongly split or run together. A term of two words tries sizes 2 and 3, one of four words
  // tries 3, 4 and 5.
  for (std::size_t size = std::max<std::size_t>(2, w == 0 ? 0 : w - 1); size <= w + 1; ++size) {
    for (std::size_t first = 0; first + size <= words.size(); ++first) {
      const Span window{words[first].begin, words[first + size - 1].end};
      const std::string_view window_text = text.substr(window.begin, window.end - window.begin);
      if (!plain_window(window_text)) continue;
      const std::u32string c = unicode::decode(compact_match_key(window_text));
      if (c.size() < 8 || c.compare(0, 3, k, 0, 3) != 0) continue;
      const std::size_t d = edit_distance(unicode::encode(c), unicode::encode(k));
      // The distance may be at most a fifth of the longer key: with keys of 11 and 10 characters,
      // 2 passes (10 <= 11) and 3 does not (15 > 11). Equal keys need no change.
      if (d == 0 || 5 * d > std::max(c.size(), k.size())) continue;
      // Only a strictly smaller distance wins, so a tie goes to the shorter window and then to the
      // earlier one. Just one window is replaced per term.
      if (!best || d < best_distance) {
        best = window;
        best_distance = d;
      }
    }
  }
  if (!best) return std::string(text);
  std::string out(text.substr(0, best->begin));
  out += match_leading_case(text.substr(best->begin, best->end - best->begin), term);
  out += text.substr(best->end);
  return out;
}

// "[n" at the start of the trimmed line, n an optionally signed 64-bit
// decimal number ending at "]" or at the end of the line.
std::optional<int64_t> line_time(std::string_view line) {
  line = unicode::trim_start(line);
  if (!line.starts_with('[')) return std::nullopt;
  line.remove_prefix(1);
  // Without a "]" find returns npos and substr takes the rest of the line.
  std::string_view digits = line.substr(0, line.find(']'));
  // std::from_chars does not accept a leading plus, so it is removed here. The check after it
  // keeps "+-5" from being read as -5.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must fill the whole bracket: "[1500] hello" gives 1500, while "[12:30]" and "[]"
  // give nothing.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool within_reach(int64_t a, int64_t b) {
  int64_t difference = 0;
  // A difference too large for 64 bits is certainly beyond the reach.
  if (__builtin_sub_overflow(a, b, &difference)) return false;
  return difference <= kFrameReachMs && difference >= -kFrameReachMs;
}

WordSet screen_words_near(int64_t at, std::span<const TimedText> frames) {
  WordSet out;
  for (const TimedText& frame : frames) {
    if (!within_reach(frame.timestamp_ms, at)) continue;
    for (const std::string& w : collect_words(frame.text)) {
      // Since takes_correction accepts only words from this set, a correction shorter than four
      // characters is never taken.
      if (unicode::char_count(w) >= 4) out.insert(unicode::to_lower(w));
    }
  }
  return out;
}

bool takes_correction(const std::string& o, const std::string& c, const WordSet& screen) {
  if (!screen.contains(c)) return false;
  const std::size_t o_len = unicode::char_count(o);
  // The length test also ensures that `o` is not empty before its first character is decoded
  // below.
  if (o_len < 3 || std::ranges::find(kFixStopWords, o) != kFixStopWords.end()) return false;
  if (c.empty() || unicode::decode_at(c, 0).value != unicode::decode_at(o, 0).value) return false;
  const std::size_t longer = std::max(o_len, unicode::char_count(c));
  // A third of the longer word may differ, and at least one edit is allowed: "harbr" to "harbor"
  // has a longer length of 6, so 2 edits are allowed and 1 is needed.
  return edit_distance(o, c) <= std::max<std::size_t>(1, longer / 3);
}

}  // namespace

std::vector<std::string> split_terms(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  // The set spans all texts, so a term is returned once, at its first appearance. Case matters:
  // two spellings with different capitals both stay.
  WordSet seen;
  for (std::string_view text : texts) {
    std::size_t from = 0;
    while (from <= text.size()) {
      const std::size_t cut = text.find_first_of(",.;|\n", from);
      const std::string_view piece = text.substr(from, cut - from);
      if (std::optional<std::string> term = term_of_piece(piece);
          term && seen.insert(*term).second) {
        out.push_back(std::move(*term));
      }
      // Has to come before the step below, where npos + 1 would wrap to 0 and start the text
      // again.
      if (cut == std::string_view::npos) break;
      from = cut + 1;
    }
  }
  return out;
}

std::vector<Phrase> distinct_terms_of_texts(const std::vector<std::string>& texts,
                                            const WordSet& ignore) {
  std::vector<std::vector<Phrase>> per_text;
  std::map<std::string, std::size_t> frequency;
  for (const std::string& text : texts) {
    per_text.push_back(phrases_of_text(text));
    // The set makes `frequency` count texts rather than occurrences: a phrase found twice in one
    // text adds one.
    WordSet distinct;
    for (const Phrase& p : per_text.back()) distinct.insert(joined(p));
    for (const std::string& p : distinct) ++frequency[p];
  }
  // Fewer than 24 texts give a threshold of 2, and 40 texts give 5. A phrase found in more texts
  // than that is dropped.
  const std::size_t threshold = std::max<std::size_t>(2, texts.size() / 8);
  std::vector<Phrase> out;
  for (const std::vector<Phrase>& phrases : per_text) {
    std::vector<Phrase> surviving;
    for (const Phrase& p : phrases) {
      if (frequency[joined(p)] <= threshold && !has_ignored_word(p, ignore)) surviving.push_back(p);
    }
    // A text with only one or two phrases left adds nothing. Phrases from several texts are not
    // merged, so the result may hold repeats.
    if (surviving.size() > 2) out.insert(out.end(), surviving.begin(), surviving.end());
  }
  return out;
}

std::string align_terms_with_screen(std::string_view text, const std::vector<std::string>& terms) {
  std::string current(text);
  // Each term works on the result of the one before, so the order of the terms can change the
  // outcome.
  for (const std::string& term : terms) current = align_one_term(current, term);
  return current;
}

std::string respell_near_miss_words(std::string_view text, const std::vector<std::string>& terms,
                                    const WordSet& first_known, const WordSet& second_known) {
  std::string out;
  std::string word;
  for (unicode::Scalar c : unicode::scalars(text)) {
    if (is_word_letter(c.value)) {
      word.append(text.substr(c.offset, c.size));
      continue;
    }
    // Runs at every separator, also with an empty word when two separators meet. This loop does
    // not clear `word` itself, so it relies on the call to leave it empty for the next one.
    respell_near_miss_word(word, out, first_known, second_known, terms);
    out.append(text.substr(c.offset, c.size));
  }
  respell_near_miss_word(word, out, first_known, second_known, terms);
  return out;
}

std::string accept_fixed_line(std::string_view line, std::string_view corrected,
                              std::span<const TimedText> frames) {
  const std::optional<int64_t> at = line_time(line);
  if (!at) return std::string(line);
  const std::vector<std::string_view> fixed = unicode::split_white_space(corrected);
  // Words are paired by position, so a correction that adds, drops or splits a word is refused as
  // a whole. Equal counts also keep fixed[k++] within bounds.
  if (unicode::split_white_space(line).size() != fixed.size()) return std::string(line);
  const WordSet screen = screen_words_near(*at, frames);

  std::string out;
  std::size_t k = 0;
  std::size_t word_start = 0;
  bool in_word = false;
  auto finish_word = [&](std::size_t end) {
    const std::string_view w = line.substr(word_start, end - word_start);
    const std::string_view f = fixed[k++];
    const std::string o = lower_core(w);
    const std::string c = lower_core(f);
    // A refused word keeps its original spelling while its neighbours may still change.
    out += o != c && takes_correction(o, c, screen) ? match_leading_case(w, f) : std::string(w);
  };
  for (unicode::Scalar ch : unicode::scalars(line)) {
    const bool space = unicode::is_white_space(ch.value);
    if (!space && !in_word) word_start = ch.offset;
    // The finished word is written before the white space that ended it, and that white space
    // comes from the original line, so its spacing is kept.
    if (space && in_word) finish_word(ch.offset);
    if (space) out.append(line.substr(ch.offset, ch.size));
    in_word = !space;
  }
  if (in_word) finish_word(line.size());
  return out;
}

}  // namespace quillory::text
