#include "text/mechanics.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "text/digit_runs.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "text/word_core.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 4> kDoubledWordExceptions = {"that", "very", "had", "bye"};
constexpr std::array<std::string_view, 8> kProofreadAbbreviations = {
    "e.g. ", "i.e. ", "vs. ", "etc. ", "approx. ", "incl. ", "e.g., ", "i.e., "};

bool is_sentence_end(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }
bool takes_no_space_before(char32_t c) {
  return c == U'!' || c == U',' || c == U'.' || c == U':' || c == U';' || c == U'?';
}
bool takes_space_after(char32_t c) {
  return c == U'!' || c == U',' || c == U'.' || c == U';' || c == U'?';
}

std::u32string fix_spacing(const std::u32string& in, bool french) {
  std::u32string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t c = in[i];
    if (c == U' ') {
      if (!french && i + 1 < in.size() && takes_no_space_before(in[i + 1]) &&
          (i + 2 == in.size() || (!unicode::is_ascii_digit(in[i + 2]) && in[i + 2] != U'.'))) {
        continue;
      }
      if (!out.empty() && out.back() == U' ') continue;
      out.push_back(c);
      continue;
    }
    const bool had_before = !out.empty();
    const char32_t p = had_before ? out.back() : 0;
    out.push_back(c);
    if (!takes_space_after(c) || i + 1 == in.size() || !had_before) continue;
    const char32_t n = in[i + 1];
    const bool glued_sentence =
        is_sentence_end(c) && unicode::is_lowercase(p) && unicode::is_uppercase(n);
    const bool glued_list =
        (c == U',' || c == U';') && unicode::is_alphabetic(p) && unicode::is_alphabetic(n);
    if (glued_sentence || glued_list) out.push_back(U' ');
  }
  return out;
}

bool ends_with_any(std::string_view piece, std::string_view marks) {
  return !piece.empty() && marks.find(piece.back()) != std::string_view::npos;
}
bool starts_with_any(std::string_view piece, std::string_view marks) {
  return !piece.empty() && marks.find(piece.front()) != std::string_view::npos;
}

// Punctuation between two equal words means they are not a doubled word,
// whether it ends the first piece ("Now: now") or, with French spacing,
// begins the second ("mot ,mot").
std::string drop_doubled_words(std::string_view text) {
  std::vector<std::string> kept;
  std::string last_key;
  for (std::size_t from = 0;;) {
    const std::size_t space = text.find(' ', from);
    const std::string_view piece = text.substr(from, space - from);
    std::string key = lower_core(piece);
    const bool doubled =
        !kept.empty() && !key.empty() && key == last_key && unicode::char_count(key) >= 3 &&
        !ends_with_any(piece, ".!?") && !ends_with_any(kept.back(), ":;!,.?") &&
        !starts_with_any(piece, ":;!,.?") &&
        std::ranges::none_of(piece, [](char c) { return c >= '0' && c <= '9'; }) &&
        std::ranges::find(kDoubledWordExceptions, key) == kDoubledWordExceptions.end();
    if (!doubled) {
      kept.emplace_back(piece);
      last_key = std::move(key);
    }
    if (space == std::string_view::npos) break;
    from = space + 1;
  }
  return join_strings(kept, " ");
}

// English text: a lower-case letter after a sentence end and white space
// takes the full upper case, except after "..".
std::u32string raise_sentence_starts(const std::u32string& in) {
  std::u32string out;
  bool end_seen = false;
  bool armed = false;
  bool double_dot = false;
  for (const char32_t c : in) {
    if (c == U'!' || c == U'?') {
      end_seen = true;
      armed = false;
      double_dot = false;
    } else if (c == U'.') {
      double_dot = !out.empty() && out.back() == U'.';
      end_seen = true;
      armed = false;
    } else if (unicode::is_white_space(c)) {
      armed = end_seen;
    } else if (unicode::is_lowercase(c) && end_seen && armed && !double_dot) {
      out += unicode::upper_char(c);
      end_seen = armed = double_dot = false;
      continue;
    } else {
      end_seen = armed = false;
    }
    out.push_back(c);
  }
  return out;
}

// Occurrences searched left to right, each after the previous match.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view pattern) {
  std::vector<std::size_t> out;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, at + pattern.size())) {
    out.push_back(at);
  }
  return out;
}

bool lower_at(std::string_view text, std::size_t at) {
  return at < text.size() && unicode::is_lowercase(unicode::decode_at(text, at).value);
}

// The k-th occurrence in the result answers the k-th in `spaced`, the text
// after the spacing stage (so "e.g.  this" is seen as "e.g. this"): the
// later stages only drop doubled words and change case, so the
// abbreviations keep their order.
std::string lower_after_abbreviations(std::string_view spaced, std::string result) {
  for (std::string_view abbreviation : kProofreadAbbreviations) {
    const std::vector<std::size_t> in = occurrences(spaced, abbreviation);
    const std::vector<std::size_t> out = occurrences(result, abbreviation);
    for (std::size_t k = 0; k < in.size() && k < out.size(); ++k) {
      if (!lower_at(spaced, in[k] + abbreviation.size())) continue;
      const std::size_t at = out[k] + abbreviation.size();
      if (at >= result.size()) continue;
      const unicode::Scalar c = unicode::decode_at(result, at);
      if (!unicode::is_uppercase(c.value)) continue;
      result.replace(at, c.size, unicode::encode(unicode::lower_char(c.value)));
    }
  }
  return result;
}

constexpr std::size_t kMinLengthChange = 8;
constexpr std::size_t kMaxMissingWords = 4;

std::size_t count_sentence_ends(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(unicode::scalars(text), [](unicode::Scalar c) {
        return is_sentence_end(c.value) || unicode::is_question_mark(c.value) ||
               c.value == U'\u3002' || c.value == U'\uFF01' || c.value == U'\u0964';
      }));
}

// Words of `from` (with repetition) that `to` does not hold.
std::size_t missing_words(const std::vector<std::string_view>& from,
                          const std::vector<std::string_view>& to) {
  return static_cast<std::size_t>(std::ranges::count_if(
      from, [&](std::string_view w) { return std::ranges::find(to, w) == to.end(); }));
}

// The numbers of the text as written, digits and separators, in order: a
// correction changes none of them, not even how one is spelt.
std::vector<std::string_view> written_numbers(std::string_view text) {
  std::vector<std::string_view> out;
  for (const DigitRun& run : digit_runs(text, SpaceGroups::join))
    out.push_back(text.substr(run.begin, run.end - run.begin));
  return out;
}

bool acceptable(std::string_view current, const writing::Correction& c) {
  const std::string_view find = c.find;
  const std::string_view replace = c.replace;
  if (unicode::trim(find).empty() || unicode::trim(replace).empty() || find == replace) {
    return false;
  }
  if (occurrences(current, find).size() != 1) return false;
  if (written_numbers(find) != written_numbers(replace)) return false;
  const std::size_t a = unicode::char_count(find);
  const std::size_t b = unicode::char_count(replace);
  if ((a > b ? a - b : b - a) > std::max(kMinLengthChange, a / 3)) return false;
  if (count_sentence_ends(find) != count_sentence_ends(replace)) return false;
  const std::vector<std::string_view> find_words = util::text_words(find);
  const std::vector<std::string_view> replace_words = util::text_words(replace);
  return missing_words(find_words, replace_words) <= kMaxMissingWords &&
         missing_words(replace_words, find_words) <= kMaxMissingWords;
}

}  // namespace

CorrectedText apply_correction(std::string_view text,
                               std::span<const writing::Correction> corrections) {
  CorrectedText out{std::string(text), 0};
  for (const writing::Correction& c : corrections) {
    if (!acceptable(out.text, c)) continue;
    out.text = replace_n(out.text, c.find, c.replace, 1);
    ++out.applied;
  }
  return out;
}

std::string fix_text_mechanics(std::string_view text, const Language& language) {
  const std::string spaced =
      unicode::encode(fix_spacing(unicode::decode(text), language.code() == "fr"));
  // A word written twice is grammar in many languages ("बार बार", "güzel güzel"),
  // and which word takes a capital is the writer's call outside English:
  // no list of abbreviations ends where the language's do.
  if (!language.is_english()) return spaced;
  const std::string undoubled = drop_doubled_words(spaced);
  const std::string raised = unicode::encode(raise_sentence_starts(unicode::decode(undoubled)));
  return lower_after_abbreviations(spaced, raised);
}

}  // namespace quillory::text
