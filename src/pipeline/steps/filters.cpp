/*
 * Cuts a transcript into chunks by word count and decides which model-made items may stay. A reply
 * item must quote evidence that can be found in its chunk's speech or screen text, compared in
 * normalised form, and it takes over the time of the place where the evidence was found. Line
 * picks go another way: the transcript line itself becomes statement and evidence, so only its
 * number, length, kind and repeats are checked. The functions keep no state between calls.
 */
#include "pipeline/steps/filters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "text/checks.hpp"
#include "text/keys.hpp"
#include "text/numbers.hpp"
#include "text/strings.hpp"
#include "text/transcript_range.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {

namespace unicode = util::unicode;
using writing::Verdict;

namespace {

// The size must match the list: a larger one would leave an empty entry at the end, and an empty
// kind would then count as known.
constexpr std::array<std::string_view, 6> kKnownKinds = {"fact",     "step",  "positive",
                                                         "negative", "price", "limitation"};
constexpr std::size_t kFewestEvidenceWords = 3;
constexpr std::size_t kFewestPickedWords = 5;

bool is_known_kind(std::string_view kind) {
  return std::ranges::find(kKnownKinds, kind) != kKnownKinds.end();
}

// A "negative" or "limitation" that only talks about what was not tried, or
// guesses.
bool is_idle_complaint(std::string_view kind, std::string_view text) {
  return (kind == "negative" || kind == "limitation") &&
         (text::is_untested_remark(text) || text::is_speculative_remark(text));
}

// Every number of the statement is among the numbers the chunk says (the
// transcript's one reader of digits and number words) or shows.
bool numbers_in_chunk(std::string_view statement, std::span<const media::Segment> segments,
                      std::span<const ScreenLine> screen_lines, const text::Language& spoken) {
  // A statement without numbers passes at once, without the transcript being read.
  if (text::read_written_numbers(statement, spoken).empty()) return true;
  std::vector<std::string> shown;
  for (const ScreenLine& l : screen_lines) shown.push_back(l.text);
  const text::TextIndex known =
      text::add_numbers_of_texts(text::numbers_said_in_transcript(segments, spoken), shown, spoken);
  return text::unknown_numbers(statement, known.numbers, spoken).empty();
}

// Where the evidence is: the time of the first segment, else of the first
// screen line, holding it; the item's own time when only the joined
// segments hold it; none when nothing does.
std::optional<int64_t> evidence_time(const Verdict& item, std::string_view evidence,
                                     std::span<const std::string> normal_segments,
                                     std::span<const media::Segment> segments,
                                     std::span<const ScreenLine> screen_lines) {
  // Relies on normal_segments[i] being made from segments[i]: the match is found in one list and
  // the time read from the other. The evidence must not be empty, since an empty string is found
  // in the first segment.
  for (std::size_t i = 0; i < normal_segments.size(); ++i) {
    if (normal_segments[i].find(evidence) != std::string::npos) return segments[i].start_ms;
  }
  for (const ScreenLine& l : screen_lines) {
    if (text::normalize_for_match(l.text).find(evidence) != std::string::npos) return l.time_ms;
  }
  // Catches evidence that runs over a segment border: "costs ten dollars" is in neither "it costs
  // ten" nor "dollars today", but it is in the two joined by a space.
  const std::vector<std::string> all(normal_segments.begin(), normal_segments.end());
  if (text::join_strings(all, " ").find(evidence) != std::string::npos) return item.timestamp_ms;
  return std::nullopt;
}

// Equal time works as a test because check_reply_item sets an item's time to the start of the
// segment holding its evidence, the same value a pick of that line gets.
bool repeats(const Verdict& earlier, const media::Segment& line, std::string_view text) {
  return earlier.timestamp_ms == line.start_ms || text::near_duplicate(earlier.statement, text);
}

}  // namespace

std::vector<TranscriptChunk> transcript_chunks(std::span<const media::Segment> segments,
                                               uint64_t word_limit) {
  std::vector<TranscriptChunk> chunks;
  std::size_t first = 0;
  uint64_t words = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const uint64_t n = util::count_words(segments[i].text);
    // `i > first` keeps an over-long segment from closing an empty chunk before it. With a limit
    // of 10 and segments of 6, 5 and 12 words, each ends up in a chunk of its own.
    if (i > first && words + n > word_limit) {
      chunks.push_back({segments.subspan(first, i - first)});
      first = i;
      words = 0;
    }
    words += n;
  }
  // The loop closes a chunk only when a later segment overflows it, so the last one is always
  // added here.
  if (first < segments.size()) chunks.push_back({segments.subspan(first)});
  return chunks;
}

std::vector<ScreenLine> screen_lines_in_range(std::span<const media::FrameRecord> frames,
                                              int64_t start_ms, int64_t end_ms) {
  std::vector<ScreenLine> out;
  for (const media::FrameRecord& f : frames) {
    // Both ends count, so a frame exactly where one range ends and the next begins is returned for
    // both.
    if (f.timestamp_ms < start_ms || f.timestamp_ms > end_ms || !f.visible_text) continue;
    if (unicode::trim(*f.visible_text).empty()) continue;
    out.push_back({f.timestamp_ms, *f.visible_text});
  }
  return out;
}

std::string timed_line(const media::Segment& segment) {
  return fmt::format("[{}] {}", segment.start_ms, unicode::trim(segment.text));
}

std::string timed_line(const ScreenLine& line) {
  return fmt::format("[{}] {}", line.time_ms, line.text);
}

std::optional<Verdict> check_reply_item(Verdict item, std::span<const media::Segment> segments,
                                        std::span<const ScreenLine> screen_lines,
                                        const text::Language& spoken) {
  item.statement = text::single_spaced(item.statement);
  const std::string evidence = text::normalize_for_match(item.evidence);
  std::vector<std::string> normal_segments;
  for (const media::Segment& s : segments)
    normal_segments.push_back(text::normalize_for_match(s.text));
  // Stricter than evidence_time: for a "positive", screen text or evidence spread over two
  // segments is not enough. With no segments, none_of is true and the item goes.
  if (item.kind == "positive" && std::ranges::none_of(normal_segments, [&](const std::string& s) {
        return s.find(evidence) != std::string::npos;
      })) {
    return std::nullopt;
  }
  if (item.statement.empty()) return std::nullopt;
  if (is_idle_complaint(item.kind, item.statement)) return std::nullopt;
  // Counted on the normalised evidence. It also stops empty evidence, which a substring search
  // finds anywhere, before evidence_time is asked.
  if (util::count_words(evidence) < kFewestEvidenceWords) return std::nullopt;
  if (!is_known_kind(item.kind)) return std::nullopt;
  const std::optional<int64_t> time =
      evidence_time(item, evidence, normal_segments, segments, screen_lines);
  if (!time) return std::nullopt;
  item.timestamp_ms = *time;
  // Looks at the statement, not the evidence, so a price the model reworded must still use numbers
  // from the chunk.
  if (item.kind == "price" && !numbers_in_chunk(item.statement, segments, screen_lines, spoken)) {
    return std::nullopt;
  }
  return item;
}

std::vector<Verdict> facts_from_picks(std::span<const writing::Pick> picks,
                                      std::span<const media::Segment> lines,
                                      std::span<const Verdict> chunk_items) {
  std::vector<Verdict> made;
  for (const writing::Pick& pick : picks) {
    // With 8 lines, picks 0 and 9 are skipped and pick 8 reads index 7. The lower bound is tested
    // first so that the cast to unsigned sees only positive values.
    if (pick.line < 1 || static_cast<uint64_t>(pick.line) > lines.size()) continue;
    const media::Segment& line = lines[static_cast<std::size_t>(pick.line - 1)];
    const std::string text = text::single_spaced(line.text);
    if (util::count_words(text) < kFewestPickedWords) continue;
    if (!is_known_kind(pick.kind) || is_idle_complaint(pick.kind, text)) continue;
    const auto is_repeat = [&](const Verdict& v) { return repeats(v, line, text); };
    // `made` is searched as well, so two picks of the same line give one fact, with the kind of
    // the first.
    if (std::ranges::any_of(chunk_items, is_repeat) || std::ranges::any_of(made, is_repeat)) {
      continue;
    }
    made.push_back({pick.kind, text, text, line.start_ms});
  }
  return made;
}

}  // namespace quillory::pipeline
