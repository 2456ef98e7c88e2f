/*
 * Works out how many sections an article may have and turns rough section lists into an ordered
 * outline. outline_size gives the kind of range that check_outline_reply takes for its count
 * check. Sections start in sections_from_reply or topic_sections and can gain left-out chapters in
 * add_missing_chapters. finish_outline comes last: it clamps, sorts, removes overlaps, splits and
 * numbers, so the steps before it may leave times unordered or out of range. outline_from_topics
 * runs this path from the topics alone.
 */
#include "pipeline/steps/outline_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "prompts/languages.hpp"
#include "text/transcript_range.hpp"
#include "util/saturating.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {

namespace unicode = util::unicode;
using writing::Outline;
using writing::OutlineSection;
using writing::Topic;

namespace {

constexpr uint32_t kFewestTargetWords = 300;
constexpr uint32_t kMostTargetWords = 6000;
// Taken off the target before words are shared out among sections. It must not exceed
// kFewestTargetWords, or the unsigned subtraction in outline_size could wrap.
constexpr uint32_t kFrameWords = 300;  // intro, conclusion and the like
constexpr double kWordsPerSectionStep = 300.0;
// One section per 40 seconds is 1.5 per minute, so a 10-minute video allows 15 by time.
constexpr double kVideoSecondsPerSection = 40.0;
constexpr uint64_t kFewestSections = 2;
// An outline of n sections may have one fewer or one more, and never more
// than this many.
constexpr uint64_t kMostSections = 14;
constexpr uint32_t kFewestWordsPerSection = 60;
constexpr uint32_t kMostWordsPerSection = 500;
// check_outline_reply accepts an end this far past the duration; finish_outline later clamps it
// back to the duration.
constexpr int64_t kEndToleranceMs = 5'000;
constexpr int64_t kLongestSectionMs = 900'000;
// The most parts one section is split into: 100 hours of 15-minute parts.
constexpr int64_t kMostParts = media::kLongestVideoMs / kLongestSectionMs;
constexpr int64_t kShortestAddedChapterMs = 20'000;
constexpr double kChapterCoverage = 0.5;

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

// Long form leaves the switch and shares the final return, as would a value outside the
// enumerators.
uint32_t default_target_words(records::ArticleFormat format) {
  switch (format) {
    case records::ArticleFormat::summary: return 600;
    case records::ArticleFormat::bullets: return 900;
    case records::ArticleFormat::long_form: break;
  }
  return 2500;
}

// A non-negative count from a real: negatives and NaN give 0, values past
// the range saturate.
uint64_t saturating_count(double value) {
  // Written as a negated comparison because NaN fails every comparison and so also lands here.
  if (!(value > 0.0)) return 0;
  // 2^64 is exact as a double.
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  // Truncates. The bounds above must come first, since converting a double outside the target
  // range is undefined.
  return static_cast<uint64_t>(value);
}

// Positive overlap of two ranges, 0 when they do not meet.
int64_t overlap_ms(const OutlineSection& s, const media::Chapter& c) {
  // The earlier end minus the later start: a section of 50000 to 90000 and a chapter of 0 to 60000
  // give 60000 - 50000 = 10000. Ranges that do not meet give a negative value, raised to 0 below.
  const int64_t overlap =
      util::saturating_sub(std::min(s.end_ms, c.end_ms), std::max(s.start_ms, c.start_ms));
  return std::max<int64_t>(overlap, 0);
}

// The section split into equal parts of at most 15 minutes, appended to `out`.
void append_in_parts(std::vector<OutlineSection>& out, OutlineSection section) {
  // Plain subtraction is enough because finish_outline has already clamped both times into 0 to
  // the duration.
  const int64_t length = section.end_ms - section.start_ms;
  if (length <= kLongestSectionMs) {
    out.push_back(std::move(section));
    return;
  }
  const double wanted =
      std::ceil(static_cast<double>(length) / static_cast<double>(kLongestSectionMs));
  // At the cap of kMostParts the parts may be longer than 15 minutes; the number of parts is what
  // stays bounded.
  const int64_t parts =
      wanted >= static_cast<double>(kMostParts) ? kMostParts : static_cast<int64_t>(wanted);
  const int64_t part_ms = length / parts;
  const std::string continued = fmt::format("{} (continued)", unicode::trim(section.heading));
  for (int64_t k = 0; k < parts; ++k) {
    OutlineSection part = section;
    part.start_ms = section.start_ms + k * part_ms;
    // The last part takes the section's own end and with it the remainder of the division. A
    // length of 2000000 ms makes 3 parts of 666666 ms, ending at 666666, 1333332 and 2000000.
    // finish_outline relies on this exact end when it compares the next section with the last
    // part.
    part.end_ms = k + 1 == parts ? section.end_ms : section.start_ms + (k + 1) * part_ms;
    if (k > 0) part.heading = continued;
    out.push_back(std::move(part));
  }
}

// The index of the adjacent pair with the shortest combined span.
std::size_t closest_pair(const std::vector<OutlineSection>& sections) {
  std::size_t best = 0;
  std::optional<int64_t> best_span;
  for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
    // Measured from the start of the first to the end of the second, so a gap between them counts
    // too. The strict comparison below keeps the earliest pair on a tie.
    const int64_t span = util::saturating_sub(sections[i + 1].end_ms, sections[i].start_ms);
    if (!best_span || span < *best_span) {
      best = i;
      best_span = span;
    }
  }
  return best;
}

}  // namespace

// The tighter of the word limit and the time limit decides. For 2500 words and 10 minutes, words
// give round(2200 / 300) = 7 and time gives 15, so n is 7 and the range 6 to 8. With a 3-minute
// video, time gives floor(4.5) = 4 and the range is 3 to 5.
OutlineSize outline_size(const records::JobOptions& options, int64_t duration_ms) {
  const uint32_t target =
      options.target_words ? std::clamp(*options.target_words, kFewestTargetWords, kMostTargetWords)
                           : default_target_words(options.format);
  const double minutes = static_cast<double>(duration_ms) / 60'000.0;
  const uint64_t by_words =
      saturating_count(std::round((target - kFrameWords) / kWordsPerSectionStep));
  // Videos under a minute, and zero or negative durations, count as one minute.
  const uint64_t by_time =
      saturating_count(std::floor(std::max(1.0, minutes) * 60.0 / kVideoSecondsPerSection));
  const uint64_t n =
      std::min(std::max(by_words, kFewestSections), std::max(by_time, kFewestSections));
  // A list article has a section per item the video names, and an
  // interview one per question asked, however short the article or the
  // video: the words per section shrink, not the items.
  const bool per_item = options.content_type == records::ContentType::listicle ||
                        options.content_type == records::ContentType::interview;
  const uint64_t most = per_item ? kMostSections : std::min(n + 1, kMostSections);
  // n is at least 2, so n - 1 cannot wrap. Capping at 13 keeps the minimum below the maximum: 6000
  // words and an hour of video give n = 19 and the range 13 to 14.
  const uint64_t fewest = std::max(std::min(n - 1, kMostSections - 1), kFewestSections);
  return {target, static_cast<uint32_t>(fewest), static_cast<uint32_t>(most)};
}

uint32_t words_per_section(uint32_t target_words, uint64_t sections) {
  // Targets below the frame words give 0 instead of wrapping, and the clamp then lifts the result
  // to 60. For 2500 words and 7 sections the result is 2200 / 7 = 314; with 0 sections the divisor
  // is 1 and 2200 is cut to 500.
  const uint64_t body = target_words < kFrameWords ? 0 : uint64_t{target_words} - kFrameWords;
  return static_cast<uint32_t>(std::clamp<uint64_t>(body / std::max<uint64_t>(sections, 1),
                                                    kFewestWordsPerSection, kMostWordsPerSection));
}

uint32_t outline_words_per_section(const OutlineSize& size) {
  // Widened before adding so that the sum cannot overflow. A range of 6 to 8 divides by 7, and 2
  // to 3 divides by 2, as the half is dropped.
  return words_per_section(size.target_words,
                           (uint64_t{size.min_sections} + size.max_sections) / 2);
}

std::vector<std::string> check_outline_reply(const writing::OutlineReply& reply,
                                             int64_t duration_ms, uint32_t min_sections,
                                             uint32_t max_sections) {
  std::vector<std::string> issues;
  const std::size_t n = reply.sections.size();
  if (n < min_sections || n > max_sections) {
    issues.push_back(fmt::format("write between {} and {} sections (you wrote {})", min_sections,
                                 max_sections, n));
  }
  if (is_blank(reply.title)) issues.emplace_back("the title is empty");
  // The count and title issues are already recorded; the checks below are about single sections.
  if (reply.sections.empty()) return issues;
  // Saturates so that a huge duration cannot overflow when the tolerance is added.
  const int64_t latest_end = util::saturating_add(duration_ms, kEndToleranceMs);
  if (std::ranges::any_of(reply.sections, [&](const writing::OutlineSectionReply& s) {
        return s.start_ms < 0 || s.end_ms <= s.start_ms || s.end_ms > latest_end;
      })) {
    issues.push_back(
        fmt::format("every section needs startMs < endMs within 0\u2013{} ms", duration_ms));
  }
  if (std::ranges::any_of(reply.sections, [](const writing::OutlineSectionReply& s) {
        // all_of is true for an empty list, so a section with no key points fails just like one
        // with only blank ones.
        return std::ranges::all_of(s.key_points, is_blank);
      })) {
    issues.emplace_back("every section needs at least one key point");
  }
  return issues;
}

std::vector<OutlineSection> sections_from_reply(
    const std::vector<writing::OutlineSectionReply>& sections) {
  std::vector<OutlineSection> out;
  out.reserve(sections.size());
  for (const writing::OutlineSectionReply& s : sections) {
    // The id stays empty until finish_outline numbers the sections, because sorting, dropping and
    // splitting would upset earlier numbers.
    out.push_back({"", s.heading, s.key_points, s.start_ms, s.end_ms, {}});
  }
  return out;
}

std::vector<OutlineSection> topic_sections(std::span<const Topic> topics) {
  std::vector<OutlineSection> out;
  out.reserve(topics.size());
  for (const Topic& t : topics) {
    out.push_back(
        {"", t.title, {is_blank(t.summary) ? t.title : t.summary}, t.start_ms, t.end_ms, {}});
  }
  return out;
}

std::vector<OutlineSection> add_missing_chapters(std::vector<OutlineSection> sections,
                                                 std::span<const media::Chapter> chapters) {
  for (const media::Chapter& c : chapters) {
    const int64_t length = util::saturating_sub(c.end_ms, c.start_ms);
    const std::string title(unicode::trim(c.title));
    if (length < kShortestAddedChapterMs || title.empty()) continue;
    // Holds the largest overlap with a single section, not the sum. A 60-second chapter shared by
    // two sections at 25 seconds each has a coverage of 25, below 30, and is added.
    int64_t coverage = 0;
    for (const OutlineSection& s : sections) coverage = std::max(coverage, overlap_ms(s, c));
    if (static_cast<double>(coverage) < static_cast<double>(length) * kChapterCoverage) {
      // Appended at the end whatever its time, so finish_outline must run afterwards to sort it
      // in. The next chapters are compared with it too, which keeps a repeated chapter from being
      // added twice.
      sections.push_back({"", title, {title}, c.start_ms, c.end_ms, {}});
    }
  }
  return sections;
}

Outline finish_outline(std::string_view title, std::string_view summary,
                       std::vector<OutlineSection> sections, int64_t duration_ms) {
  const int64_t duration = std::max<int64_t>(duration_ms, 0);
  std::vector<OutlineSection> kept;
  for (OutlineSection& s : sections) {
    if (is_blank(s.heading)) continue;
    // Clamping comes before the length test below, so a section lying wholly past the duration
    // shrinks to nothing and is dropped.
    s.start_ms = std::clamp<int64_t>(s.start_ms, 0, duration);
    s.end_ms = std::clamp<int64_t>(s.end_ms, 0, duration);
    std::erase_if(s.key_points, is_blank);
    if (s.start_ms < s.end_ms) kept.push_back(std::move(s));
  }
  // Stability matters for equal starts: the section listed first stays first, and the overlap step
  // below then favours it over, say, an added chapter.
  std::ranges::stable_sort(kept, {}, &OutlineSection::start_ms);

  std::vector<OutlineSection> result;
  for (OutlineSection& s : kept) {
    // Keeps the result free of overlaps. Sections 0 to 100, 50 to 80 and 90 to 150 become 0 to 100
    // and 100 to 150: the second lies inside the first, the third is moved to its end. What
    // remains has a positive length, since its end is past the previous one.
    if (!result.empty() && s.start_ms < result.back().end_ms) {
      if (s.end_ms <= result.back().end_ms) continue;
      s.start_ms = result.back().end_ms;
    }
    append_in_parts(result, std::move(s));
  }
  // Numbered only now that the list is final, so the ids run without gaps in time order.
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i].id = fmt::format("s{}", i + 1);
    result[i].heading = text::single_spaced(result[i].heading);
  }
  Outline outline;
  outline.title = std::string(unicode::trim(title));
  outline.summary = std::string(unicode::trim(summary));
  outline.sections = std::move(result);
  return outline;
}

Outline outline_from_topics(std::span<const Topic> topics, std::string_view video_title,
                            int64_t duration_ms, uint32_t max_sections) {
  std::vector<OutlineSection> sections = topic_sections(topics);
  // At least 1, so the loop runs only with two or more sections, as closest_pair needs. The limit
  // holds for the merged list; finish_outline may still split a section over 15 minutes and so
  // exceed it.
  const std::size_t most = std::max<uint32_t>(max_sections, 1);
  while (sections.size() > most) {
    const std::size_t i = closest_pair(sections);
    OutlineSection& first = sections[i];
    OutlineSection& second = sections[i + 1];
    first.heading = fmt::format("{} & {}", first.heading, second.heading);
    first.key_points.insert(first.key_points.end(), second.key_points.begin(),
                            second.key_points.end());
    first.end_ms = second.end_ms;
    // Ends the use of the second reference, since erase shifts the elements after it. Each turn
    // removes one section, so the loop ends.
    sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  Outline outline = finish_outline(video_title, "", std::move(sections), duration_ms);
  // Set after finish_outline, which builds a new outline and fills only title, summary and
  // sections.
  outline.focus_keyword = unicode::to_lower(video_title);
  outline.source = "topics";
  return outline;
}

bool keyword_fits_article_language(const std::optional<std::string>& keyword_language,
                                   const prompts::ArticleLanguage& article) {
  if (!article.output) return true;
  if (!keyword_language) return false;
  // Compares two optionals: a keyword language that does not normalize gives none, which never
  // equals the output language set here.
  return prompts::normalize_language_code(*keyword_language) == article.output;
}

nlohmann::json topics_prompt_json(std::span<const Topic> topics) {
  // Starts as an array so that no topics give an empty list and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const Topic& t : topics) {
    list.push_back(
        {{"title", t.title}, {"summary", t.summary}, {"startMs", t.start_ms}, {"endMs", t.end_ms}});
  }
  return list;
}

}  // namespace quillory::pipeline
