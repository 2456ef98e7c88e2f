/*
 * Builds the term context of a run from its frames and transcript, and picks out the texts and
 * terms near a given time. collect_screen_terms fills the transcript's words first, because the
 * search for distinct phrases uses them as its ignore list. align_section_terms later reads the
 * timed terms of that context and passes the near ones on for alignment.
 */
#include "text/term_context.hpp"

#include <algorithm>
#include <limits>

#include "text/checks.hpp"
#include "text/terms.hpp"
#include "text/word_tests.hpp"
#include "util/saturating.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr int64_t kTermReachMs = 15'000;

// Calls `take` with every maximal run of letters of the text, in order.
template <class Take>
void for_each_letter_word(std::string_view text, Take take) {
  // A length of zero means no word is open. "it's 4pm" gives "it", "s" and "pm". The views passed
  // to `take` point into `text`, so a callback that keeps a word must copy it.
  std::size_t start = 0;
  std::size_t length = 0;
  for (unicode::Scalar c : unicode::scalars(text)) {
    if (unicode::is_alphabetic(c.value)) {
      if (length == 0) start = c.offset;
      length = c.offset + c.size - start;
      continue;
    }
    if (length > 0) take(text.substr(start, length));
    length = 0;
  }
  // A word that runs to the end of the text has no separator after it to close it.
  if (length > 0) take(text.substr(start, length));
}

bool in_range(int64_t t, int64_t from_ms, int64_t to_ms) { return from_ms <= t && t <= to_ms; }

}  // namespace

int64_t shift_ms(int64_t ms, int64_t delta) { return util::saturating_add(ms, delta); }

TermContext collect_screen_terms(std::span<const media::FrameRecord> frames,
                                 std::span<const media::Segment> segments) {
  TermContext context;
  for (const media::Segment& segment : segments) {
    for_each_letter_word(segment.text, [&](std::string_view w) {
      context.transcript_words.insert(unicode::to_lower(w));
    });
  }
  const std::vector<std::string> texts = collect_frame_screen_texts(frames);
  context.phrases = distinct_terms_of_texts(texts, context.transcript_words);
  for (const std::string& text : texts) {
    for_each_letter_word(text, [&](std::string_view w) {
      context.screen_words.insert(unicode::to_lower(w));
      // The test gets the word as written, since its capitals are lost in the lower-cased set.
      if (is_proper_term(w)) context.proper_terms.emplace_back(w);
    });
  }
  // Sorting brings equal strings together, which the removal of repeats depends on.
  std::ranges::sort(context.proper_terms);
  dedup_sorted_strings(context.proper_terms);
  for (const media::FrameRecord& frame : frames) {
    if (!frame.visible_text) continue;
    // Splitting frame by frame drops repeats only within one frame, so a term shown in three
    // frames gets three entries, each with its own time.
    for (std::string& term : split_terms({*frame.visible_text})) {
      context.timed_terms.push_back({frame.timestamp_ms, std::move(term)});
    }
  }
  return context;
}

// The context is taken by value: a caller that moves it in avoids a copy, and one that does not
// keeps its own unchanged.
TermContext set_term_names(TermContext context, NameLists names) {
  context.names = std::move(names);
  return context;
}

std::vector<std::string> collect_frame_screen_texts(std::span<const media::FrameRecord> frames) {
  std::vector<std::string> out;
  for (const media::FrameRecord& frame : frames) {
    if (frame.visible_text) out.push_back(*frame.visible_text);
  }
  return out;
}

std::vector<std::string> screen_texts_in_range(std::span<const media::FrameRecord> frames,
                                               int64_t from_ms, int64_t to_ms) {
  std::vector<std::string> out;
  for (const media::FrameRecord& frame : frames) {
    if (frame.visible_text && in_range(frame.timestamp_ms, from_ms, to_ms)) {
      out.push_back(*frame.visible_text);
    }
  }
  return out;
}

std::vector<std::string> segment_texts_in_range(std::span<const media::Segment> segments,
                                                int64_t from_ms, int64_t to_ms) {
  std::vector<std::string> out;
  for (const media::Segment& segment : segments) {
    // Touching at a single millisecond is enough: a segment that ends at 1000 belongs to the range
    // from 1000 to 2000.
    if (segment.end_ms >= from_ms && segment.start_ms <= to_ms) {
      out.emplace_back(unicode::trim(segment.text));
    }
  }
  return out;
}

std::string align_section_terms(const TermContext& context, std::string_view text, int64_t from_ms,
                                int64_t to_ms) {
  // A section from 60,000 to 90,000 ms takes terms from 45,000 to 105,000 ms. The saturating shift
  // keeps a time near the end of the 64-bit range from wrapping to the other side and emptying the
  // range.
  const int64_t from = shift_ms(from_ms, -kTermReachMs);
  const int64_t to = shift_ms(to_ms, kTermReachMs);
  std::vector<std::string> terms;
  for (const TimedTerm& t : context.timed_terms) {
    if (in_range(t.timestamp_ms, from, to)) terms.push_back(t.term);
  }
  return align_terms_with_screen(text, terms);
}

}  // namespace quillory::text
