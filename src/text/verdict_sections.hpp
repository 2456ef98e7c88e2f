// Every problem, limit and price of a job belongs to the one article section
// nearest to its time and is stated there once: the lines that tell a review
// pass what a section still leaves out, the paragraph that adds what the
// writer left out, and the removal of repeats from every other section;
// with the plain text of a section or an article that these tests read.
//
// Only verdicts of kind "negative", "limitation" and "price" take part
// ("positive" never does). A section takes such a verdict when it is the
// verdict's nearest section; the section ranges are read once, before any
// change. Whether a section states a verdict is statement_backed_by_text;
// whether a sentence elsewhere repeats it, statement_restated_by; both read
// numbers as `language`, the article's, writes them.
// Pure functions; the two that change sections change only their blocks.
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/language.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::text {

// The time range of one section, start included, end excluded.
struct SectionRange {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
};

std::vector<SectionRange> section_ranges(std::span<const writing::ArticleSection> sections);

// The index of the section nearest to `time_ms`: distance 0 inside [start,
// end), else min(|t - end|, |t - start|) + 1, computed exactly for every
// i64; the earlier section on a tie; 0 when there are no sections (which
// names none).
std::size_t nearest_section(std::span<const SectionRange> ranges, int64_t time_ms);

// The heading, then per block: a paragraph's text, a figure's caption, each
// list item, a heading's text, a quote's text; joined with "\n".
std::string section_text_lines(const writing::ArticleSection& section);

// section_text_lines of every section, joined with "\n".
std::string join_record_texts(std::span<const writing::ArticleSection> sections);

// "a problem the video shows or says", "a limit the video names", "a price
// the video shows or says" for "negative", "limitation" and "price"; empty
// for any other kind.
std::string_view verdict_label(std::string_view kind);

// One line per verdict the section at `index` takes but does not state:
// "it leaves out <label>; report it plainly, as it is, and never soften it
// or turn it into advice for the reader: \"<statement as stored>\"", in
// verdict order. Empty when `index` names no section.
std::vector<std::string> verdicts_for_prompt(std::span<const writing::Verdict> verdicts,
                                             std::span<const writing::ArticleSection> sections,
                                             std::size_t index, const Language& language);

// Adds to each section one paragraph of the trimmed statements (joined by
// join_sentences, so with single spaces except after a full-width mark,
// blank ones skipped) of the verdicts it takes and its text,
// as it was before, does not state: after its last paragraph, or at its end
// when it has none. Returns the number of statements added.
std::size_t append_missing_verdicts(std::vector<writing::ArticleSection>& sections,
                                    std::span<const writing::Verdict> verdicts,
                                    const Language& language);

// For each taking part verdict, in every section but its nearest: the
// sentences of each paragraph (split_sentences) that restate it
// (statement_restated_by) are removed and the rest re-joined by
// join_sentences; list items that state it are
// removed; then empty lists and blank paragraphs go. Headings, quotes and
// figures stay. Returns the number of sentences and items removed.
std::size_t remove_verdicts_elsewhere(std::vector<writing::ArticleSection>& sections,
                                      std::span<const writing::Verdict> verdicts,
                                      const Language& language);

}  // namespace quillory::text
