/*
 * Cleans the texts that describe a frame by matching fixed lower-case phrases and cutting the
 * original text where they match. A caption loses its tail first, then one opener, and gets its
 * full stop last, so the stop is chosen from the text that remains. Person phrases are cut in a
 * separate call, which ends the shortened caption itself. Visible text is split into pieces, and
 * the pieces kept are joined again with " | ".
 */
#include "text/captions.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "text/keys.hpp"
#include "text/lowered.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 4> kCaptionTails = {", useful for", " useful for",
                                                           ", ideal for", ", helpful for"};
constexpr std::array<std::string_view, 9> kCaptionOpeners = {
    "the frame shows ",  "the frame displays ",   "the frame depicts ",
    "this frame shows ", "the screenshot shows ", "the screenshot displays ",
    "the image shows ",  "the image displays ",   "the screen shows "};
// Order matters: the comma form is tried first over the whole caption, so "Chart with bars, with a
// speaker" becomes "Chart with bars." and not "Chart."
constexpr std::array<std::string_view, 2> kPersonSeparators = {", with ", " with "};
// Searched as substrings; the space in "man " keeps "manual" from matching.
constexpr std::array<std::string_view, 12> kPersonWords = {
    "person", "speaker", "presenter", "face",     "webcam",   "camera",
    "man ",   "woman",   "people",    "portrait", "headshot", "video call"};
constexpr std::array<std::string_view, 12> kPlaceholderWords = {
    "abc",  "foo",  "bar",   "xxx",   "aaa",    "abcd",
    "test", "asdf", "lorem", "ipsum", "qwerty", "testing"};
constexpr std::array<std::string_view, 5> kFillerWords = {"and", "the", "a", "or", "is"};

std::string_view without_trailing_commas_and_spaces(std::string_view s) {
  while (!s.empty() && (s.back() == ',' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// Step 1 of the caption clean-up: cut at the earliest praising tail.
std::string cut_caption_tail(std::string_view caption) {
  // Lower-casing can change a character's byte length, so an offset found in the copy goes through
  // source() before it cuts the caption.
  const LowerCopy low(caption);
  std::size_t at = std::string::npos;
  // npos is the largest size_t, so a missing tail never wins. In "Chart, useful for teams" the
  // comma form matches at 5 and the plain one at 6; 5 wins.
  for (std::string_view tail : kCaptionTails) at = std::min(at, low.text().find(tail));
  if (at == std::string::npos) return std::string(unicode::trim(caption));
  return std::string(without_trailing_commas_and_spaces(caption.substr(0, low.source(at))));
}

// True when each word is a placeholder, a single letter or a filler and at least one is not merely
// a filler: "test a" is dummy, "and the" is not, and "test plan" fails at "plan". A part without
// words is not dummy.
bool is_dummy_part(std::string_view part) {
  bool any_telling = false;  // a placeholder word or a single letter
  for (const std::string& word : collect_words(part)) {
    const std::string w = unicode::to_lower(word);
    const std::u32string chars = unicode::decode(w);
    const bool single_letter = chars.size() == 1 && unicode::is_alphabetic(chars[0]);
    const bool placeholder = is_one_of(w, kPlaceholderWords);
    if (!placeholder && !single_letter && !is_one_of(w, kFillerWords)) return false;
    any_telling = any_telling || placeholder || single_letter;
  }
  return any_telling;
}

bool ends_like_a_sentence(std::u32string_view body) {
  if (body.empty()) return false;
  const char32_t last = body.back();
  if (unicode::is_sentence_terminal(last) || last == U'\u2026') return true;
  // The semicolon is a question mark only after a Greek letter; elsewhere the caption still gets a
  // stop.
  return last == U';' && body.size() > 1 && unicode::is_greek_letter(body[body.size() - 2]);
}

// The full stop a caption that ends without one takes, by the script of
// its last letter ("。" in Chinese and Japanese, "।" in Hindi, none in
// Thai, "." otherwise). A Latin last letter decides only when Latin letters
// are not outnumbered: "料金ページのPro" is Japanese.
std::string_view full_stop_for(std::u32string_view body) {
  // Optional because a script's stop may be an empty string, which differs from having met no such
  // letter.
  std::optional<std::string_view> last_other;  // of the last letter of a script other than Latin
  std::size_t latin = 0;
  std::size_t other = 0;
  bool latin_last = false;
  for (std::size_t i = body.size(); i-- > 0;) {
    const std::optional<std::string_view> stop = unicode::script_full_stop(body[i]);
    if (!stop) continue;
    const bool is_latin = unicode::is_latin_letter(body[i]);
    // The walk runs backwards, so the first letter counted is the caption's last.
    if (latin + other == 0) latin_last = is_latin;
    if (is_latin) {
      ++latin;
    } else {
      if (!last_other) last_other = stop;
      ++other;
    }
  }
  // A tie goes to Latin. In "Pro版" the last letter is not Latin, so 版 decides although Latin leads
  // three to one.
  if (!last_other || (latin_last && latin >= other)) return ".";
  return *last_other;
}

// A caption ends with its script's full stop, after any closing brackets
// and quotes, unless a sentence mark stands before them ("これは何？",
// "It syncs (Pro).", "「保存」。").
void end_caption(std::string& caption) {
  if (caption.empty()) return;
  const std::u32string chars = unicode::decode(caption);
  std::u32string_view body = chars;
  // Only the view shrinks; the stop is appended to the whole caption, after the closing marks.
  while (!body.empty() &&
         (unicode::is_closing_mark(body.back()) || body.back() == U'"' || body.back() == U'\'')) {
    body.remove_suffix(1);
  }
  if (ends_like_a_sentence(body)) return;
  caption.append(full_stop_for(body));
}

}  // namespace

// "The frame shows a chart, useful for teams" loses its tail, then its opener, giving "A chart",
// and ends as "A chart."
std::string clean_caption(std::string_view caption) {
  std::string c = cut_caption_tail(caption);
  const LowerCopy low(c);
  for (std::string_view opener : kCaptionOpeners) {
    if (!low.starts_with(opener)) continue;
    const std::string_view rest =
        unicode::trim_start(std::string_view(c).substr(low.source(opener.size())));
    std::string out;
    if (!rest.empty()) {
      const unicode::Scalar first = unicode::decode_at(rest, 0);
      // Upper-casing one character can yield several, hence the loop.
      for (char32_t u : unicode::upper_char(first.value)) unicode::append_utf8(out, u);
      out.append(rest.substr(first.size));
    }
    // `rest` views `c`, so the result is built apart before `c` is replaced. The offsets in `low`
    // no longer fit afterwards, and the break keeps them from being used again.
    c = std::move(out);
    break;
  }
  end_caption(c);
  return c;
}

std::string strip_person_from_caption(std::string_view caption) {
  const LowerCopy low(caption);
  const std::string_view l = low.text();
  for (std::string_view sep : kPersonSeparators) {
    // Only the first occurrence of each separator is tried, but its tail runs to the caption's
    // end, so a person word anywhere after it triggers the cut.
    const std::size_t at = l.find(sep);
    if (at == std::string_view::npos) continue;
    const std::string_view tail = l.substr(at);
    if (std::ranges::none_of(kPersonWords, [&](std::string_view w) {
          return tail.find(w) != std::string_view::npos;
        })) {
      continue;
    }
    std::string head(without_trailing_commas_and_spaces(caption.substr(0, low.source(at))));
    if (!head.ends_with('.')) head.push_back('.');
    return head;
  }
  return std::string(caption);
}

std::string drop_covered_parts(std::string_view text, std::string_view reference) {
  const std::vector<std::string> reference_keys = word_keys(reference);  // keyed once
  std::vector<std::string> kept;
  std::size_t from = 0;
  while (true) {
    const std::size_t cut = text.find(" | ", from);
    const std::string_view part =
        text.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
    // Pieces under four words stay whatever the reference holds; a longer one scoring exactly 0.75
    // goes.
    if (util::count_words(part) < 4 || key_containment(word_keys(part), reference_keys) < 0.75) {
      kept.emplace_back(part);
    }
    if (cut == std::string_view::npos) break;
    from = cut + 3;
  }
  return join_strings(kept, " | ");
}

std::string clean_visible_text(std::string_view text) {
  std::vector<std::string> kept;
  std::size_t from = 0;
  // With `<=`, a text ending in a separator gets one last empty piece, which is skipped; the final
  // cut at size() then moves `from` past the end and stops the loop.
  while (from <= text.size()) {
    std::size_t cut = text.find_first_of("|;\n", from);
    if (cut == std::string_view::npos) cut = text.size();
    const std::string_view part = unicode::trim(text.substr(from, cut - from));
    if (!part.empty() && !is_dummy_part(part)) kept.emplace_back(part);
    from = cut + 1;
  }
  return join_strings(kept, " | ");
}

}  // namespace quillory::text
