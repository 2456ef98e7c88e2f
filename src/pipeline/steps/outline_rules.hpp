// The deterministic core of the outline stage: how long the article is and
// how many sections it may have, the check of the model's outline reply,
// sections from the reply, the topics and left-out chapters, the tidying of
// every outline into time-ordered sections with ids "s1", "s2", …, the
// outline built from the topics alone, whether the job's focus keyword
// suits the article language, and the topics as the prompts show them.
//
// A text is blank when nothing is left after trimming Unicode White_Space.
// Times are signed milliseconds; a negative outline duration counts as 0.
// Issue texts are lower-case English sentences that go back to the model.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/source_info.hpp"
#include "prompts/languages.hpp"
#include "records/job.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

// The article's length and the range of its section count.
struct OutlineSize {
  uint32_t target_words = 0;  // words aimed at, 300 to 6000
  uint32_t min_sections = 0;  // at least 2
  uint32_t max_sections = 0;  // always above min_sections, at most 14
  bool operator==(const OutlineSize&) const = default;
};

// Target words: the job's, held within 300 to 6000, else the format's
// default (long form 2500, summary 600, bullets 900). With n the smaller of
// max(round((target - 300) / 300), 2) and max(floor(max(1, minutes) * 1.5),
// 2): one section fewer to one more, never more than 14 — minimum
// max(min(n - 1, 13), 2), maximum min(n + 1, 14); for a list article the
// maximum is 14 whatever n, one section per item.
OutlineSize outline_size(const records::JobOptions& options, int64_t duration_ms);

// The words of an average section of an article of `target_words`:
// (target - 300) / sections (by 1 without sections), truncated, held
// within 60 to 500. The write stage divides by the outline's sections.
uint32_t words_per_section(uint32_t target_words, uint64_t sections);

// The same for the outline stage, before there are sections: divided by
// the middle of the allowed range, (min + max) / 2.
uint32_t outline_words_per_section(const OutlineSize& size);

// The reply's issues, each at most once and in this order: the section
// count outside [min, max]; a blank title; the first section with a start
// below 0, an end not after its start, or an end more than 5000 ms past the
// duration; the first section without a non-blank key point. A reply
// without sections gets only the first two checks.
std::vector<std::string> check_outline_reply(const writing::OutlineReply& reply,
                                             int64_t duration_ms, uint32_t min_sections,
                                             uint32_t max_sections);

// One section per reply section: heading and key points unchanged, the
// reply's times, no id and no frames.
std::vector<writing::OutlineSection> sections_from_reply(
    const std::vector<writing::OutlineSectionReply>& sections);

// One section per topic: the title as heading, one key point (the summary,
// or the title when the summary is blank), the topic's times.
std::vector<writing::OutlineSection> topic_sections(std::span<const writing::Topic> topics);

// The sections with one appended for each chapter of at least 20000 ms with
// a non-blank title that no section (those just appended included) overlaps
// by at least half its length; heading and key point the trimmed title.
std::vector<writing::OutlineSection> add_missing_chapters(
    std::vector<writing::OutlineSection> sections, std::span<const media::Chapter> chapters);

// The tidied outline: sections with a blank heading dropped; times clamped
// into [0, duration] and blank key points dropped; empty sections dropped;
// stable sort by start; a section inside the previous one dropped and one
// overlapping it starting at its end; a section over 15 minutes split into
// ceil(length / 900000) equal parts (at most 400, so a bogus duration
// cannot size the outline), the later ones headed "<heading> (continued)"; ids "s1", "s2", … and
// headings single-spaced. Title and summary trimmed; keywords, angle and source empty.
writing::Outline finish_outline(std::string_view title, std::string_view summary,
                                std::vector<writing::OutlineSection> sections, int64_t duration_ms);

// The topic sections, merged pairwise while more than max(max_sections, 1)
// remain (the adjacent pair of the shortest combined span, the first on a
// tie; headings joined by " & "), finished under the video title with an
// empty summary. Focus keyword the lower-cased video title, source
// "topics".
writing::Outline outline_from_topics(std::span<const writing::Topic> topics,
                                     std::string_view video_title, int64_t duration_ms,
                                     uint32_t max_sections);

// Whether the job's focus keyword may stand for the article language:
// always while the article follows the video's language (no output
// language, "auto" or an unsupported one); otherwise only when the keyword
// language names the same supported language.
bool keyword_fits_article_language(const std::optional<std::string>& keyword_language,
                                   const prompts::ArticleLanguage& article);

// The topics as a JSON list of {"endMs", "startMs", "summary", "title"}
// objects, in list order.
nlohmann::json topics_prompt_json(std::span<const writing::Topic> topics);

}  // namespace quillory::pipeline
