/*
 * Reduces a video title to a product name and rewrites article text so that the name has one
 * spelling. Variants are gathered from the article by key, counted, and turned into pairs that
 * replace_whole_words applies in the order given. Normalising is a separate path that takes out an
 * inserted "Pro" and short abbreviations before the name. Offsets are bytes throughout, so the
 * helpers step back over UTF-8 continuation bytes before they decode a character.
 */
#include "text/names.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "text/lowered.hpp"
#include "text/strings.hpp"
#include "text/word_core.hpp"
#include "text/words.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 8> kGenericTitleWords = {
    "new", "demo", "update", "review", "tutorial", "overview", "walkthrough", "introduction"};

bool is_generic_title_word(std::string_view word) {
  return std::ranges::find(kGenericTitleWords, unicode::to_lower(word)) != kGenericTitleWords.end();
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : unicode::split_white_space(text)) out.emplace_back(w);
  return out;
}

// Whether the character ending at byte `end` (exclusive) is alphanumeric.
bool alnum_before(std::string_view text, std::size_t end) {
  if (end == 0) return false;
  // Steps back over continuation bytes to the lead byte, so `end` must lie on a character
  // boundary: for "Zoë" and end 4 it goes from byte 3 to byte 2 and decodes "ë".
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return is_word_char(unicode::decode_at(text, start).value);
}

bool alnum_at(std::string_view text, std::size_t at) {
  return at < text.size() && is_word_char(unicode::decode_at(text, at).value);
}

bool has_inner_capital(std::string_view word) {
  bool first = true;
  for (unicode::Scalar c : unicode::scalars(word)) {
    if (!first && unicode::is_uppercase(c.value)) return true;
    first = false;
  }
  return false;
}

// A multi-byte character fails the byte test, so for a piece that passes, the byte length is the
// number of letters. An empty piece passes; the caller checks the length first.
bool only_capitals(std::string_view piece) {
  return std::ranges::all_of(piece, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string_view trim_end_non_alnum(std::string_view text) {
  while (!text.empty() && !alnum_before(text, text.size())) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    text = text.substr(0, start);
  }
  return text;
}

// The forms of one name key as the article writes them, in first-seen order.
struct KeyForms {
  std::string key;
  std::vector<std::pair<std::string, std::size_t>> counts;  // form, occurrences
};

// The run's key must already have a group, as the search result is used unchecked;
// unify_name_spellings makes sure of it before the call.
void count_form(std::vector<KeyForms>& groups, const CapitalisedRun& run) {
  auto group = std::ranges::find(groups, run.key, &KeyForms::key);
  auto& counts = group->counts;
  auto form = std::ranges::find(counts, run.phrase, &std::pair<std::string, std::size_t>::first);
  if (form == counts.end()) {
    counts.emplace_back(run.phrase, 1);
  } else {
    ++form->second;
  }
}

// The highest count, then the longer form; the first such form on a tie.
const std::string& preferred_form(const KeyForms& group, std::string_view screen_text) {
  // Once one form is on screen, the others are passed over however frequent: with "AcmeStudio"
  // five times and "Acme Studio" twice in the article, a screen showing only "Acme Studio" picks
  // that one. The group must hold a form, or `best` stays null.
  const bool any_on_screen = std::ranges::any_of(
      group.counts, [&](const auto& f) { return screen_text.find(f.first) != std::string::npos; });
  const std::pair<std::string, std::size_t>* best = nullptr;
  for (const auto& f : group.counts) {
    if (any_on_screen && screen_text.find(f.first) == std::string::npos) continue;
    if (best == nullptr || f.second > best->second ||
        (f.second == best->second && f.first.size() > best->first.size())) {
      best = &f;
    }
  }
  return best->first;
}

// The "Pro" rewrite of one form over the whole text.
std::string replace_pro_form(std::string_view text, std::string_view form, std::string_view name) {
  // The search runs on a lowered copy, whose offsets can differ from the text's because
  // lower-casing may change a character's byte length; source() leads back to offsets in the text.
  const LowerCopy lower(text);
  const std::string needle = LowerCopy(form).text();
  const std::string& hay = lower.text();
  std::string out;
  std::size_t copied = 0;  // bytes of `text` written so far
  std::size_t from = 0;
  while (!needle.empty()) {
    const std::size_t at = hay.find(needle, from);
    if (at == std::string::npos) break;
    // Moved past the match before the tests, so that each `continue` below still makes progress.
    from = at + needle.size();
    // Only spans that begin and end on whole characters of the text.
    const bool whole_start = at == 0 || lower.source(at - 1) != lower.source(at);
    const bool whole_end = from == hay.size() || lower.source(from - 1) != lower.source(from);
    if (!whole_start || !whole_end) continue;
    const std::size_t start = lower.source(at);
    const std::size_t end = lower.source(from);
    if (alnum_before(text, start) || alnum_at(text, end) || is_inside_address(text, start, end)) {
      continue;
    }
    out.append(text.substr(copied, start - copied));
    out.append(name);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

// Two cuts in turn: "Acme - Studio: Review" loses what starts at the colon, then what starts at "
// - ", and gives "Acme". The result is a view into the caller's title.
std::string_view title_head(std::string_view title) {
  for (unicode::Scalar c : unicode::scalars(title)) {
    if (c.value == U'|' || c.value == U':' || c.value == U'\u2013' || c.value == U'\u2014') {
      title = title.substr(0, c.offset);
      break;
    }
  }
  if (const std::size_t dash = title.find(" - "); dash != std::string_view::npos) {
    title = title.substr(0, dash);
  }
  return title;
}

// The last word left stays even when it is generic: "New Tutorial" gives "New". A title without
// words gives an empty string.
std::string strip_title_tail(std::string_view title) {
  std::vector<std::string> words = split_words(title_head(title));
  while (words.size() > 1 && is_generic_title_word(words.back())) words.pop_back();
  return join_strings(words, " ");
}

std::vector<NameSpelling> unify_name_spellings(std::string_view article_text,
                                               std::string_view product_name,
                                               std::string_view screen_text) {
  std::vector<KeyForms> groups;
  for (const CapitalisedRun& run : capitalised_runs(product_name)) {
    const bool several_words = run.phrase.find(' ') != std::string::npos;
    if (!several_words && !has_inner_capital(run.phrase)) continue;
    if (std::ranges::find(groups, run.key, &KeyForms::key) == groups.end()) {
      groups.push_back({run.key, {}});
    }
  }
  if (groups.empty()) return {};
  for (const CapitalisedRun& run : capitalised_runs(article_text)) {
    if (std::ranges::find(groups, run.key, &KeyForms::key) != groups.end()) {
      count_form(groups, run);
    }
  }
  std::vector<NameSpelling> pairs;
  for (const KeyForms& group : groups) {
    // With one form there is nothing to unify, and with none the article lacks the name;
    // preferred_form also needs a form to choose.
    if (group.counts.size() < 2) continue;
    const std::string& to = preferred_form(group, screen_text);
    for (const auto& f : group.counts) {
      if (f.first != to) pairs.push_back({f.first, to});
    }
  }
  // The pairs are applied in this order: a shorter `from` contained in a longer one would
  // otherwise rewrite part of it first, and the longer one would no longer be found.
  std::ranges::stable_sort(pairs, std::ranges::greater{},
                           [](const NameSpelling& p) { return p.from.size(); });
  return pairs;
}

std::string replace_whole_words(std::string_view text, const std::vector<NameSpelling>& pairs) {
  std::string current(text);
  for (const NameSpelling& pair : pairs) {
    if (pair.from.empty()) continue;
    const std::string_view before_pair = current;
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = before_pair.find(pair.from); at != std::string_view::npos;
         at = before_pair.find(pair.from, copied)) {
      const std::size_t end = at + pair.from.size();
      out.append(before_pair.substr(copied, at - copied));
      // What was already written stands before the match, replaced or not.
      const bool replace = !alnum_before(out, out.size()) && !alnum_at(before_pair, end) &&
                           !is_inside_address(before_pair, at, end);
      // A refused match is copied as it stands and `copied` moves past it too, so nothing is
      // written twice and the next search starts behind it.
      out.append(replace ? std::string_view(pair.to) : before_pair.substr(at, end - at));
      copied = end;
    }
    out.append(before_pair.substr(copied));
    current = std::move(out);
  }
  return current;
}

std::string normalize_name_spelling(std::string_view text, std::string_view product_name) {
  // The name and the text compare in NFC: "Zoe" + U+0308 is "Zoë".
  const std::string name = unicode::to_nfc(product_name);
  const std::vector<std::string> words = split_words(name);
  if (words.size() < 2) return std::string(text);
  // Only forms that hold every word of the name: "Acme Pro" alone is
  // another product or edition, and the name may be a longer head of the
  // video title ("Acme 4.0 is here"), which must never replace it.
  const std::string rest = join_strings(std::vector(words.begin() + 1, words.end()), " ");
  std::string current = unicode::to_nfc(text);
  for (const std::string& form : {words[0] + "Pro " + rest, words[0] + " Pro " + rest}) {
    current = replace_pro_form(current, form, name);
  }

  std::vector<std::string_view> pieces;
  // Two neighbouring spaces give an empty piece between them, so joining restores the spacing: "a
  // b" is "a", "", "b". The pieces are views into `current`, which must not change from here on.
  for (std::size_t from = 0;;) {
    const std::size_t space = current.find(' ', from);
    pieces.push_back(std::string_view(current).substr(from, space - from));
    if (space == std::string::npos) break;
    from = space + 1;
  }
  // The text is cut at single spaces, so a name with n spaces covers n + 1 pieces.
  const std::size_t name_spaces = static_cast<std::size_t>(std::ranges::count(name, ' '));
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    // In "the XYZ Acme Studio." the name has one space, so two pieces must follow XYZ; joined and
    // trimmed they equal "Acme Studio", and XYZ is left out. "(XYZ" fails the capitals test and
    // stays.
    if (piece.size() >= 2 && piece.size() <= 3 && only_capitals(piece) &&
        pieces.size() - i - 1 >= name_spaces + 1) {
      std::string following;
      for (std::size_t k = 1; k <= name_spaces + 1; ++k) {
        if (k > 1) following += ' ';
        following.append(pieces[i + k]);
      }
      if (trim_end_non_alnum(following) == name) continue;
    }
    kept.emplace_back(piece);
  }
  return join_strings(kept, " ");
}

}  // namespace quillory::text
