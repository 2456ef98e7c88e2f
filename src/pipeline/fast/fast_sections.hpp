// The text passes of the fast article's assembly that need no model: the
// body sections made from the reply's sections (ids "s1", "s2" … by reply
// position, times from the cited facts, cleaned and held to the facts),
// the key facts the model left out, the removals the body check asked for,
// the fixed lists and list-article numbering, the framing texts and the
// reply's FAQ, the framing check's removals and the article's fields.
//
// Fact ids are the 1-based positions of the facts in the prompt; a fact
// set holds the 0-based positions of the valid ids a section cites. Words
// are counted by util::count_words (a piece of a script without spaces
// counts its ICU words). Pure functions on the values handed to them; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pipeline/fast/fast_write.hpp"
#include "records/job.hpp"
#include "text/checks.hpp"
#include "text/copied_verdicts.hpp"
#include "text/filters.hpp"
#include "text/term_context.hpp"
#include "writing/article.hpp"
#include "writing/fixed_texts.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

// What the passes of one assembly read beside the draft.
struct FastVocabulary {
  // The presenter's names: capitalised_names of the transcript (with the
  // video title's product name, in the language spoken: the job's `language`,
  // else the transcript's, else English) for a review not written in the
  // first person, else none.
  text::NameLists names;
  // collect_screen_terms of the frames and transcript, names set to `names`.
  text::TermContext terms;
  // The word budget of a body section: max(160, 2 × (max(words, 300) /
  // max(max_sections, 1))).
  uint32_t budget = 0;
};
FastVocabulary fast_vocabulary(const FastDraft& draft, const records::JobOptions& options);

// The sentences of the text that have fewer than 5 words or of whose word
// keys at least 0.4 are in the facts text (text_containment), joined as
// join_sentences joins them (one space, none after a full-width mark); ""
// when none is left. Sentences are cut by the rules of `language`.
std::string keep_fact_backed_sentences(std::string_view text, std::string_view facts_text,
                                       const text::Language& language);

using FactSet = std::vector<std::size_t>;  // 0-based fact positions, ascending, each once

// The distinct positions f − 1 of the ids with 1 ≤ f ≤ facts; others ignored.
FactSet section_fact_set(std::span<const int64_t> fact_ids, std::size_t facts);

struct BodySections {
  std::vector<writing::ArticleSection> sections;
  std::vector<FactSet> fact_sets;  // parallel to `sections` as built
};

// One section per reply section, in reply order: id "s{position}"; start
// and last the earliest and latest time of the cited facts, else 0 and the
// duration; repair_article without usable frames (every figure removed
// with its note, the notes become the warnings); clean_section_blocks over
// start − 10,000 .. last + 10,000; every paragraph and list item through
// keep_fact_backed_sentences unless the draft is translating (the facts are
// in another language, so their word keys say nothing); the sentences and
// items with a number in neither the fact numbers nor the known numbers
// taken out (drop_unknown_number_sentences, its warning added); the text blocks
// within the budget's allowance (keep_within_allowance: the writer was told
// each section's length), then tidy_section; end max(last, start + 1).
BodySections build_body_sections(std::vector<writing::FastSection> reply_sections,
                                 const FastDraft& draft, const FastVocabulary& vocabulary);

// For each fact of kind exactly "price", "limitation" or "negative", in
// fact order, that join_record_texts of the sections as they now stand does
// not back (statement_backed_by_text in `language`, the article's): a
// paragraph of its statement after the last paragraph (else at the end) of
// the first section whose fact set holds it, else of the section nearest
// its time (the earlier on a tie). Returns the number appended; nothing
// without sections.
uint64_t append_missing_key_facts(std::vector<writing::ArticleSection>& sections,
                                  std::span<const writing::Verdict> facts,
                                  std::span<const FactSet> fact_sets,
                                  const text::Language& language);

// Whether a check found too many of its entries unsupported to be trusted:
// unsupported × 100 > entries × 90 (exactly 90 % is still trusted).
bool too_many_unsupported(uint64_t unsupported, uint64_t entries);

// The body check's removals: with the sections' paragraph_sentences
// numbered from 1 across all sections in order, each section loses its
// numbers in `removed` (filter_paragraph_sentences), then its thin
// sub-headings and a heading left first. Returns the number removed.
// Sentences are cut by the rules of `language`, as they were numbered.
uint64_t remove_checked_sentences(std::vector<writing::ArticleSection>& sections,
                                  const std::unordered_set<uint64_t>& removed,
                                  const text::Language& language);

// The fixed lists of the content type around the body: the reply's lists
// cleaned (merge_near_duplicate_items with the names), the lists made
// without a model, then fixed_lists_to_blocks with the product's name;
// leading lists first, then the body, then the trailing lists, and a body
// section that only repeats the "What you need" list folded
// (fold_sections_repeating_requirements). The lists are headed with
// `texts`; `facts` say which statements may be copied into them (none in a
// translated article).
void add_fixed_lists(std::vector<writing::ArticleSection>& sections,
                     records::ContentType content_type, text::FirstPerson first_person,
                     writing::ExtrasReply lists, const text::CopiedVerdicts& facts,
                     const text::NameLists& names, const writing::FixedTexts& texts,
                     const text::Language& language, std::string_view product);

// Each section whose id does not begin with "x-" gets renumber_heading of
// its place among them.
void number_list_headings(std::vector<writing::ArticleSection>& sections);

struct FramingTexts {
  std::string summary;
  std::string intro;
  std::string conclusion;
  bool operator==(const FramingTexts&) const = default;
};

// The reply's summary, intro and conclusion, each with its sentences whose
// numbers are all fact numbers or known (prune_unsupported_sentences), then
// without presenter references when there are names; a summary or intro
// that only the presenter filter emptied is refilled from the first body
// sentences of the sections that pass both filters
// (refill_emptied_framing); the intro without what repeats the summary,
// the conclusion without what repeats both.
FramingTexts framing_texts(const writing::FastArticle& reply, const FastDraft& draft,
                           const text::NameLists& names,
                           std::span<const writing::ArticleSection> sections,
                           std::vector<writing::Removal>* record = nullptr);

// The reply's FAQ: none for podcast and interview; else each question
// through clean_heading, each answer through clean_faq_answer, its
// sentences with known numbers only, clean_heading, drop_meta_sentences
// and the overused phrases; an item stays with both texts not empty and
// (first person allowed or the answer not first person), and, with names,
// when drop_presenter_references changes neither text. At most 5.
std::vector<writing::FaqItem> reply_faq(std::vector<writing::FaqItem> items, const FastDraft& draft,
                                        const records::JobOptions& options,
                                        const text::NameLists& names);

// The sentences the framing check reads: the summary's, the intro's, the
// conclusion's, then per FAQ item its question and its answer's sentences.
struct FramingList {
  std::vector<std::string> sentences;
  std::vector<uint64_t> question_starts;  // per item, 0-based place of its question
  std::size_t summary_sentences = 0;
  std::size_t intro_sentences = 0;
  std::size_t conclusion_sentences = 0;
};
FramingList framing_list(const FramingTexts& framing, std::span<const writing::FaqItem> faq,
                         const text::Language& language);

// Applies the framing check's flagged numbers (1-based in the list):
// nothing when none is flagged or too_many_unsupported; else each of the
// three texts keeps its unflagged sentences, joined with single spaces,
// when that keeps at least half of its words (it stays as it was
// otherwise), and an FAQ item with a flagged question or answer sentence
// goes. Requires: `list` was built from these texts and items.
void apply_framing_flags(FramingTexts& framing, std::vector<writing::FaqItem>& faq,
                         const FramingList& list, const std::unordered_set<uint64_t>& flagged);

// The article as the fast path fills it before its article-wide passes:
// title (trimmed reply title, else the video title), language (the
// draft's), framing texts, prompt version, sections, FAQ, search data
// (trimmed meta texts, the slug of the trimmed reply slug or else of the
// title, the trimmed keywords not empty) and a generation report ("fast",
// the facts count, the key facts appended).
writing::Article fast_article_fields(const FastDraft& draft, FramingTexts framing,
                                     std::vector<writing::ArticleSection> sections,
                                     std::vector<writing::FaqItem> faq, uint64_t key_facts);

}  // namespace quillory::pipeline
