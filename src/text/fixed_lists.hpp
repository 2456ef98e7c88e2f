// The fixed lists beside an article's body sections ("x-takeaways",
// "x-pros-cons", "x-chapters", ...): the sections made without a model from
// verdicts and body sections, the filtering of the lists a model wrote, and
// their placement as list sections for one content type.
//
// A fixed-list section has an id beginning "x-", no warnings and equal
// start and end times. Verdict kinds compare exactly ("negative",
// "limitation", "price"). Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/job.hpp"
#include "text/blocks.hpp"
#include "text/checks.hpp"
#include "text/copied_verdicts.hpp"
#include "text/filters.hpp"
#include "writing/fixed_texts.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::text {

using writing::ArticleSection;

// The list sections of one article, before and after its body sections.
struct FixedLists {
  std::vector<ArticleSection> leading;
  std::vector<ArticleSection> trailing;
  bool operator==(const FixedLists&) const = default;
};

// The twelve lists of a reply in their fixed order, pros first, what is
// new last.
std::array<std::vector<std::string>*, 12> lists_of(writing::ExtrasReply& reply);
// Every item of the twelve lists, in list order.
std::vector<std::string> extras_items(const writing::ExtrasReply& reply);

// A section with the given id, heading and blocks, no warnings, both times
// `time_ms`.
ArticleSection list_section(std::string_view id, std::string_view heading,
                            std::vector<Block> blocks, int64_t time_ms);

// Each item without emphasis marks (strip_emphasis_marks), its white space
// squashed to single spaces and trimmed; items left empty are dropped.
std::vector<std::string> tidy_list_items(const std::vector<std::string>& items);

// "x-issues" / texts.issues ("Known issues and limits"): the statements of
// the negative and limitation verdicts. None when there is no such verdict.
std::optional<ArticleSection> issues_list(std::span<const writing::Verdict> verdicts,
                                          int64_t time_ms, const writing::FixedTexts& texts);

// "x-pricing" with the caller's heading ("Pricing", "Pricing and
// availability"): the statements of the price verdicts.
std::optional<ArticleSection> pricing_list(std::span<const writing::Verdict> verdicts,
                                           int64_t time_ms, std::string_view heading);

// "x-glance" / texts.glance ("The list at a glance"): the sections'
// headings without their list numbers (renumber_heading's rule: "1. Setup"
// gives "Setup", "3D Printing" stays), at the end of the last section.
std::optional<ArticleSection> glance_list(std::span<const ArticleSection> sections,
                                          const writing::FixedTexts& texts);

// "mm:ss heading" (or "h:mm:ss" from one hour on) of a section's start;
// times below one second, negative ones included, read as 00:00.
std::string chapter_line(const ArticleSection& section);

// "x-chapters" / texts.chapters ("Chapters"): chapter_line of every section.
std::optional<ArticleSection> chapters_list(std::span<const ArticleSection> sections,
                                            const writing::FixedTexts& texts);

// The sections made without a model for the content type, timed at the end
// of the last section: review pricing; listicle glance; podcast chapters;
// news issues, then "Pricing and availability"; headed with `texts`. The
// pricing and issues lists are made of the statements `verdicts` lets the
// article copy, so a translated article has none of them.
std::vector<ArticleSection> lists_without_model(records::ContentType content_type,
                                                std::span<const ArticleSection> sections,
                                                const CopiedVerdicts& verdicts,
                                                const writing::FixedTexts& texts);

// Whether a model's list item may stay: not first person (unless allowed),
// not an untested remark, and, when name lists were given or the item
// names "the presenter", unchanged by drop_presenter_references. The item
// is in `language`, the article's.
bool keep_list_item(FirstPerson first_person, const NameLists& names, std::string_view item,
                    const Language& language);

// Each of the twelve lists filtered with keep_list_item, then without the
// items whose words overlap an earlier kept item of the same list by 0.7
// or more both ways; pros cut to 7 items, cons to 8.
void merge_near_duplicate_items(writing::ExtrasReply& reply, FirstPerson first_person,
                                const NameLists& names, const Language& language);

// The reply's lists of the content type as list sections, appended after
// the sections `lists` already holds: leading ones at time 0, trailing
// ones at the end of the last body section. Review: pros under "What
// works" and cons under "What does not" in "x-pros-cons" (with the
// negative and limitation verdicts the cons do not yet back added to the
// cons unless first person is allowed, leaving out a verdict that an item
// already says: near duplicates by word keys once the keys of `product`,
// the product's name, are folded out, or the same words where neither has
// such keys), best-for and not-for in "x-who";
// how-to: requirements, troubleshooting, "Quick recap"; course: objectives,
// "Recap"; seo, podcast and interview: takeaways (podcast mentions,
// interview the guest first); news: what is new; listicle: nothing. The
// headings named here are the English ones of `texts`; the verdicts added
// to the cons are those `verdicts` lets the article copy, as for
// lists_without_model.
FixedLists fixed_lists_to_blocks(records::ContentType content_type, FirstPerson first_person,
                                 writing::ExtrasReply reply, const CopiedVerdicts& verdicts,
                                 std::span<const ArticleSection> sections,
                                 const writing::FixedTexts& texts, FixedLists lists,
                                 std::string_view product, const Language& language);

// A body section after the "What you need" list ("x-requirements") loses
// each list whose items all say again items of that list (the repeat rule
// of fixed_lists_to_blocks, with `product`), and a sub-heading over nothing
// else; its paragraphs, figures and other lists stay. A section then left
// with nothing but such repeats (no quote; every sentence and item, or none
// at all) goes, its figures moved to the end of the section before it.
// Headings are not read; a section before the list stays as it is.
void fold_sections_repeating_requirements(std::vector<ArticleSection>& sections,
                                          std::string_view product, const Language& language);

}  // namespace quillory::text
