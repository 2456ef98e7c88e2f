/*
 * Holds a written section against fixed rules and returns one instruction for each rule it breaks.
 * section_rule_findings collects the texts through block_texts, runs phrase tests over them, and
 * checks the heading, the warnings and the word count separately. The texts are views into the
 * section, so the section must stay unchanged while they are in use. The findings keep the order
 * of the checks.
 */
#include "text/section_review.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "text/filters.hpp"
#include "text/framing.hpp"
#include "text/headings.hpp"
#include "text/verdict_sections.hpp"

namespace quillory::text {
namespace {

// Searched for as a substring, so a warning may say more around it, but these words must match
// byte for byte.
constexpr std::string_view kNotCheckedWarning = "could not be checked against the video reliably";
// The highest count that is still too thin; the finding words the same limit as "under 60".
constexpr uint64_t kThinWords = 59;

// Whether a section's texts include its quotes: a quote is the speaker's
// own words, so it is no first-person writing.
enum class Quotes { read, skipped };

// The section's texts in block order; each view borrows from the section.
std::vector<std::string_view> block_texts(const writing::ArticleSection& section,
                                          Quotes quotes = Quotes::read) {
  std::vector<std::string_view> out;
  for (const writing::Block& block : section.blocks) {
    // The caption stands for the figure; its alt text is not tested.
    if (const auto* f = std::get_if<writing::Figure>(&block)) out.emplace_back(f->caption);
    if (const auto* l = std::get_if<writing::List>(&block)) {
      out.insert(out.end(), l->items.begin(), l->items.end());
    }
    if (const auto* p = std::get_if<writing::Paragraph>(&block)) out.emplace_back(p->text);
    if (const auto* h = std::get_if<writing::Heading>(&block)) out.emplace_back(h->text);
    const auto* q = std::get_if<writing::Quote>(&block);
    // A quote is left out only on request; the other block kinds are read in both modes.
    if (q != nullptr && quotes == Quotes::read) out.emplace_back(q->text);
  }
  return out;
}

bool any_text(const std::vector<std::string_view>& texts,
              const std::function<bool(std::string_view)>& test) {
  return std::ranges::any_of(texts, test);
}

bool opens_with_general_remark(const writing::ArticleSection& section) {
  // Finds the first paragraph wherever it stands, so a figure or heading before it does not hide
  // the opening. A section without paragraphs passes this rule.
  const auto first = std::ranges::find_if(section.blocks, [](const writing::Block& b) {
    return std::holds_alternative<writing::Paragraph>(b);
  });
  return first != section.blocks.end() &&
         intro_opens_with_importance(std::get<writing::Paragraph>(*first).text);
}

bool has_not_checked_warning(const writing::ArticleSection& section) {
  return std::ranges::any_of(section.warnings, [](const std::string& w) {
    return w.find(kNotCheckedWarning) != std::string::npos;
  });
}

}  // namespace

std::vector<std::string> section_rule_findings(const writing::ArticleSection& section,
                                               std::string_view focus_keyword,
                                               CheckKeyword check_keyword, FirstPerson first_person,
                                               const Language& language) {
  std::vector<std::string> out;
  const std::vector<std::string_view> texts = block_texts(section);
  // block_texts leaves out the section's heading, so it is tested on its own. Both tests lead to
  // the same single finding.
  if (any_text(texts, mentions_meta_phrase) || mentions_meta_phrase(section.heading)) {
    out.emplace_back(
        "it talks about its own sources or structure (\"the transcript\", \"this section "
        "shows\", \"in this section you'll see\"): write about the subject itself");
  }
  // The entries found are named in the finding, so the rewriting model is told which words to
  // remove.
  if (const std::vector<std::string> entries = test_entry_words(section_text_lines(section));
      !entries.empty()) {
    out.push_back(fmt::format(
        "it mentions test entries the presenter typed to try the product ({}): remove them, "
        "they are not content",
        fmt::join(entries, ", ")));
  }
  if (is_structure_label(section.heading)) {
    out.push_back(fmt::format(
        "the heading \"{}\" is a label, not a heading that says what the section answers",
        section.heading));
  }
  // The flag is tested first, so the keyword is not looked for unless the caller asked.
  if (check_keyword == CheckKeyword::yes && contains_phrase_ci(section.heading, focus_keyword)) {
    out.push_back(fmt::format("the heading \"{}\" repeats the focus keyword: use different words",
                              section.heading));
  }
  // The texts are gathered again without quotes, because `texts` above includes the speaker's own
  // words, where "I" is allowed. When the first person is allowed, nothing is gathered.
  if (first_person == FirstPerson::not_allowed &&
      any_text(block_texts(section, Quotes::skipped),
               [&](std::string_view t) { return is_first_person(t, language); })) {
    out.emplace_back(
        "it is written in the first person (I, my, we): write in the third person, about the "
        "product, and about the presenter by name only where it is needed");
  }
  if (opens_with_general_remark(section)) {
    out.emplace_back(
        "its first sentence is a general remark about why the topic matters: open with the "
        "concrete thing this part of the video shows or says");
  }
  // The verdict was reached elsewhere and is read back from the section's warnings, so a section
  // whose warnings were cleared beforehand would not get this finding.
  if (has_not_checked_warning(section)) {
    out.emplace_back(
        "most of its sentences are not backed by the transcript or the screen: rewrite it from "
        "what they show, and write less rather than fill it up");
  }
  // Captions, headings and quotes add nothing to this count, so a section of figures and one long
  // quote is still too thin. A count of 59 is reported and 60 is not.
  if (writing::count_paragraph_and_list_words(section.blocks, 0) <= kThinWords) {
    out.emplace_back(
        "it is too thin (under 60 words): say concretely what the video shows or says about "
        "this topic, without inventing anything");
  }
  return out;
}

}  // namespace quillory::text
