// The write stage's prompt values that are more than a copied field, and
// the list operations it applies to the finished article.
//
// Section frames: the frame records a section's frame ids name; the frames
// and figures of its prompts and the allowed frame ids of its reply schemas
// all come from that one list, so they share its order. Verdicts: each
// belongs to the section nearest its time (text::nearest_section over the
// outline's ranges, the earlier section on a tie, index 0 without ranges).
// Written sections: their texts as the introduction call and the framing
// fact check read them. FAQ items: three clean-ups that change the list in
// place and keep the order of the items they leave.
//
// Prompt values are JSON values with keys in byte order; the templates read
// members by name. Only the write stage calls these. Pure: nothing here
// reads a file, calls a model or fails; inputs other than the one list an
// operation changes are left untouched. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "media/frame_record.hpp"
#include "text/filters.hpp"
#include "text/verdict_sections.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

// Borrowed from the job's frame list, which must outlive it.
using SectionFrames = std::vector<const media::FrameRecord*>;
using FrameList = std::span<const media::FrameRecord* const>;

// For each id in order, the first frame whose id equals it byte for byte;
// an id naming no frame adds nothing, an id given twice adds its frame
// twice.
SectionFrames section_frames(std::span<const std::string> frame_ids,
                             std::span<const media::FrameRecord> frames);

// "m:ss" of a frame time: whole minutes, not padded, then the remaining
// whole seconds as two digits (65,000 ms gives "1:05", 3,725,000 ms
// "62:05"); a time before 0 reads as "0:00".
std::string frame_clock_time(int64_t timestamp_ms);

// One object per frame: "id", "timestamp_ms" (an integer), "caption" (the
// frame's, else "video frame at " + frame_clock_time) and "visible_text"
// ("" when it has none). The `frames` of write_section.
nlohmann::json frame_prompt_objects(FrameList frames);

// One object per frame: "id", "caption" and "visible_text", each "" when the
// frame has none. The `figures` of review_section.
nlohmann::json figure_prompt_objects(FrameList frames);

// The frames' ids in order: the allowed figure ids of the section reply
// schemas; joined with ", " the `figures` text of cohere_section.
std::vector<std::string> collect_frame_ids(FrameList frames);

// The (start_ms, end_ms) of each outline section, in outline order.
std::vector<text::SectionRange> section_ranges(std::span<const writing::OutlineSection> sections);

// One object "kind", "statement" per verdict of any kind whose section is
// `index`, in verdict order, both texts as they stand.
nlohmann::json section_verdict_objects(std::span<const writing::Verdict> verdicts,
                                       std::span<const text::SectionRange> ranges,
                                       std::size_t index);

// The plan of the whole article as each section's writer sees it: per
// outline section "{n}. {heading}", numbered from 1, then " — " and its key
// points joined with "; " when it has some, then per verdict that belongs
// to it a line "   Reports ({kind}): {statement}"; the sections joined with
// "\n".
std::string article_plan_text(std::span<const writing::OutlineSection> sections,
                              std::span<const writing::Verdict> verdicts,
                              std::span<const text::SectionRange> ranges);

// The statements, in verdict order, of the verdicts whose kind is exactly
// "negative", "limitation" or "price" and whose section is not `index`.
std::vector<std::string> verdicts_elsewhere(std::span<const writing::Verdict> verdicts,
                                            std::span<const text::SectionRange> ranges,
                                            std::size_t index);

// Removes from the array every object whose "kind" is the string
// "positive", keeping the order of the rest. A value that is not an array
// stays as it is.
void drop_positive_verdicts(nlohmann::json& objects);

// The "statement" of each element of the array that has one as a string, in
// order; other elements add nothing.
std::vector<std::string> verdict_statements(const nlohmann::json& values);

// One object "heading", "text" per section: its heading and
// text::blocks_prompt_text of its blocks. The `sections` of
// intro_conclusion.
nlohmann::json intro_section_objects(std::span<const writing::ArticleSection> sections);

// Per section "## " + heading + "\n" + text::blocks_prompt_text of its
// blocks; the stage joins them with "\n\n" into the fact check's `source`.
std::vector<std::string> article_body_sections(std::span<const writing::ArticleSection> sections);

// The ids, in article order and each once, of the sections with a warning
// that holds "could not be written automatically" (byte-exact).
std::vector<std::string> fallback_section_ids(std::span<const writing::ArticleSection> sections);

// Whether the section is a key-point fallback: a warning of it holds "could
// not be written automatically".
bool is_fallback_section(const writing::ArticleSection& section);

// Keeps an item only when its answer is not empty and
// text::drop_presenter_references leaves its question unchanged byte for
// byte. The items are in `language`, the article's.
void prune_faq_items(std::vector<writing::FaqItem>& items, const text::NameLists& names,
                     const text::Language& language);

// The framing fact check numbers its sentences from 1; item k's question is
// number starts[k] + 1 and its n answer sentences (text::split_sentences)
// follow it. An item goes when any of its numbers, starts[k] + 1 through
// starts[k] + n + 1, is flagged. An item without a start position stays.
// Requires: the answers are those the sentence list was built from, cut
// by the rules of `language`.
void drop_faq_items_flagged(std::vector<writing::FaqItem>& items, std::span<const uint64_t> starts,
                            const std::unordered_set<uint64_t>& flagged,
                            const text::Language& language);

// Each answer becomes text::drop_overused_phrase_sentences of it with
// text::kOverusedPhrases (kept sentences joined by single spaces); an item
// whose answer is then empty goes.
void strip_overused_faq_phrases(std::vector<writing::FaqItem>& items);

}  // namespace quillory::pipeline
