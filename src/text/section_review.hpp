// The fixed rules a written section is held to before the reviewing model
// sees it: each names one fault and how to fix it, in English, for the
// `findings` of review_section. The one that says "not backed" (rule 7) is
// also what the review pass looks for when it decides whether to take a
// shorter rewrite.
//
// A section's texts are, in block order, a figure's caption, each list
// item, and a paragraph's, heading's or quote's text; its full text is its
// heading and these texts joined with "\n". Words are counted by
// util::count_words (a piece of a script without spaces counts its ICU
// words). Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/checks.hpp"
#include "writing/article.hpp"

namespace quillory::text {

// Whether the heading is tested for the focus keyword (the write stage asks
// for it once an earlier section's heading holds the keyword).
enum class CheckKeyword { no, yes };

// The findings, in rule order, each at most once: 1 a meta phrase in a text,
// else in the heading; 2 test entries in the full text; 3 a structure-label
// heading; 4 the focus keyword in the heading (contains_phrase_ci; only with
// CheckKeyword::yes); 5 a first-person text other than a quote, which is
// the speaker's own words (only when not allowed; by the words of the
// article's `language`, is_first_person); 6 a
// first paragraph that opens with a general remark; 7 a warning holding
// "could not be checked against the video reliably" (case as written); 8
// 59 words or fewer in paragraphs and list items.
std::vector<std::string> section_rule_findings(const writing::ArticleSection& section,
                                               std::string_view focus_keyword,
                                               CheckKeyword check_keyword, FirstPerson first_person,
                                               const Language& language);

}  // namespace quillory::text
