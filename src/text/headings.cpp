#include "text/headings.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "text/lowered.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "text/word_core.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 4> kHeadingLabels = {"conclusion", "introduction", "intro",
                                                            "summary"};
constexpr std::array<std::string_view, 6> kLeadInLabels = {
    "final thoughts", "conclusion", "summary", "introduction", "overview", "in short"};
constexpr std::array<std::string_view, 11> kPlaceholderWords = {
    "list",   "text",   "quote",   "block",   "items",    "title",
    "figure", "blocks", "heading", "section", "paragraph"};
constexpr std::array<std::string_view, 4> kPlaceholderPrefixes = {
    "figure:", "image:", "caption:", "alt text"};
constexpr std::array<std::string_view, 5> kGenericLabels = {"summary", "overview", "conclusion",
                                                            "introduction", "final thoughts"};

bool ends_with_mark(std::string_view word) {
  return !word.empty() && (word.back() == '.' || word.back() == '!' || word.back() == '?');
}

bool is_hashtag(std::string_view word) {
  if (word.size() < 2 || word[0] != '#') return false;
  return unicode::is_alphabetic(unicode::decode_at(word, 1).value);
}

std::string drop_hashtags(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string_view word : unicode::split_white_space(text)) {
    if (!is_hashtag(word)) {
      kept.emplace_back(word);
      continue;
    }
    // The hashtag ended the sentence: keep its mark on the word before.
    if (ends_with_mark(word) && !kept.empty() && !ends_with_mark(kept.back())) {
      kept.back().push_back(word.back());
    }
  }
  return join_strings(kept, " ");
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number_separator(char c) {
  return c == ' ' || c == ')' || c == '-' || c == '.' || c == ':';
}

// The text without the pairs of a single `mark` that wrap a run as
// emphasis: an opener at the start or after a character that is not a word
// character, followed by one that is not white space; its closer the next
// such mark on the line after a character that is not white space, followed
// by the end or a character that is not a word character. So "*Bolt*" and
// "_Bolt_" lose their marks; "2 * 3", "5*3*2" and "snake_case_name" keep them.
std::string strip_single_mark(std::string_view text, char32_t mark) {
  std::vector<unicode::Scalar> cs;
  for (unicode::Scalar c : unicode::scalars(text)) cs.push_back(c);
  std::vector<bool> drop(cs.size(), false);
  const auto space = [&](std::size_t k) { return unicode::is_white_space(cs[k].value); };
  const auto word = [&](std::size_t k) { return is_word_char(cs[k].value); };
  for (std::size_t i = 0; i + 2 < cs.size(); ++i) {
    if (cs[i].value != mark || (i > 0 && word(i - 1)) || space(i + 1) || cs[i + 1].value == mark)
      continue;
    for (std::size_t j = i + 2; j < cs.size() && cs[j].value != U'\n'; ++j) {
      if (cs[j].value != mark || space(j - 1) || (j + 1 < cs.size() && word(j + 1))) continue;
      drop[i] = drop[j] = true;
      i = j;
      break;
    }
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < cs.size(); ++k) {
    if (!drop[k]) out.append(text.substr(cs[k].offset, cs[k].size));
  }
  return out;
}

}  // namespace

std::string strip_emphasis_marks(std::string_view text) {
  return strip_single_mark(strip_single_mark(remove_marker(remove_marker(text, "**"), "__"), U'*'),
                           U'_');
}

std::string clean_heading(std::string_view text) {
  const std::string joined = drop_hashtags(strip_emphasis_marks(text));
  std::string_view t = joined;
  t.remove_prefix(std::min(t.find_first_not_of('#'), t.size()));
  t = unicode::trim(t);

  const LowerCopy low(t);
  for (std::string_view label : kHeadingLabels) {
    const std::string& l = low.text();
    if (l.size() <= label.size() || !l.starts_with(label)) continue;
    const std::string_view after = std::string_view(l).substr(label.size());
    if (!after.starts_with(':') && !after.starts_with(" -")) continue;
    std::string_view rest = t.substr(low.source(label.size()));
    rest.remove_prefix(std::min(rest.find_first_not_of(" -:"), rest.size()));
    return std::string(rest);
  }
  return std::string(t);
}

std::string renumber_heading(std::size_t position, std::string_view heading) {
  const std::string_view trimmed = unicode::trim(heading);
  std::string_view text = trimmed;
  std::size_t digits = 0;
  while (digits < trimmed.size() && is_ascii_digit(trimmed[digits])) ++digits;
  // A number counts as a list number only when a separator follows it, so
  // "10x Faster Builds" and "3D Printing" keep their own leading number;
  // and only when the separators do not carry the number on: "2.5x",
  // "5-10 Minute", "9:30" and "3-Step" are the heading's own.
  if ((digits == 1 || digits == 2) && digits < trimmed.size() &&
      is_number_separator(trimmed[digits])) {
    const std::size_t end = std::min(trimmed.find_first_not_of(" )-.:", digits), trimmed.size());
    const bool carries_on =
        end < trimmed.size() &&
        (is_ascii_digit(trimmed[end]) || trimmed[end - 1] == '-' || trimmed[end - 1] == '.');
    if (end < trimmed.size() && !carries_on) text = trimmed.substr(end);
  }
  std::string out = std::to_string(position + 1);
  out += ". ";
  out += text;
  return out;
}

std::string strip_lead_in_label(std::string_view text, const Language& language) {
  const std::string plain = strip_emphasis_marks(text);
  std::string_view t = unicode::trim(plain);
  if (!language.is_english()) return std::string(t);
  const LowerCopy low(t);
  for (std::string_view label : kLeadInLabels) {
    const std::string& l = low.text();
    if (l.size() <= label.size() || !l.starts_with(label) || l[label.size()] != ':') continue;
    std::string_view rest = t.substr(low.source(label.size()));  // starts at the ':'
    std::string_view after_colons = rest.substr(std::min(rest.find_first_not_of(':'), rest.size()));
    if (util::count_words(after_colons) < 2) continue;
    t = unicode::trim(rest.substr(1));
    break;
  }

  std::string out;
  std::string word;
  bool first = true;
  for (unicode::Scalar c : unicode::scalars(t)) {
    if (is_word_char(c.value) || (c.value == U'\'' && !word.empty())) {
      unicode::append_utf8(word, c.value);
      continue;
    }
    write_cased_word(word, out, first);
    out.append(t.substr(c.offset, c.size));
  }
  write_cased_word(word, out, first);
  return out;
}

std::string clean_faq_answer(std::string_view answer, const Language& language) {
  std::string cleaned = clean_heading(answer);
  std::vector<std::string> sentences = split_sentences(cleaned, language);
  const bool asks = sentences.size() >= 2 && ends_with_question_mark(sentences[0]);
  if (!asks) return cleaned;
  sentences.erase(sentences.begin());
  return join_sentences(sentences);
}

bool is_placeholder_label(std::string_view text) {
  const std::string low = unicode::to_lower(unicode::trim(text));
  const auto is = [&](std::string_view s) { return low == s; };
  if (std::ranges::any_of(kPlaceholderWords, is)) return true;
  if (low.size() == 2 && low[0] == 'h' && is_ascii_digit(low[1])) return true;
  if (std::ranges::any_of(kPlaceholderPrefixes,
                          [&](std::string_view p) { return low.starts_with(p); })) {
    return true;
  }
  if (low.size() > 7 && low.starts_with("figure ") && is_ascii_digit(low[7])) return true;
  std::string_view bare = low;
  while (bare.ends_with(':')) bare.remove_suffix(1);
  return std::ranges::find(kGenericLabels, bare) != kGenericLabels.end();
}

namespace {

// A placeholder label, or one word without a capital ('text2', 'item:').
bool is_structure_word(std::string_view t) {
  if (is_placeholder_label(t)) return true;
  if (unicode::split_white_space(t).size() != 1) return false;
  for (unicode::Scalar c : unicode::scalars(t)) {
    if (unicode::is_alphabetic(c.value) && !unicode::is_lowercase(c.value)) return false;
  }
  return true;
}

}  // namespace

bool is_structure_label(std::string_view text) {
  const std::string_view t = unicode::trim(text);
  if (t.empty()) return true;
  // "heading & text" joins field names; "How did Lund & Moss start?" is a
  // heading with a name in it.
  constexpr std::string_view kJoin = " & ";
  for (std::size_t from = 0;;) {
    const std::size_t at = t.find(kJoin, from);
    const std::string_view part = unicode::trim(t.substr(from, at - from));
    if (part.empty() || !is_structure_word(part)) return false;
    if (at == std::string_view::npos) return true;
    from = at + kJoin.size();
  }
}

}  // namespace quillory::text
