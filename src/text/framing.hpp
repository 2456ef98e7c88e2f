// The fixed rules over an article's framing (title, summary, intro,
// conclusion, FAQ, meta texts) that run before and after the framing
// audit's rewrite, the general-remark opening test they share with the
// section review, and the plain-text body the audit checks the rewrite
// against.
//
// Words are the words of article text (util::text_words:
// white-space words, Chinese, Japanese and Thai cut into dictionary words);
// lengths count characters. Pure functions; any thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/checks.hpp"
#include "text/language.hpp"
#include "writing/article.hpp"

namespace quillory::text {

// Whether the SEO rule runs.
enum class CheckSeo { no, yes };

// The findings, in rule order, each a fixed English instruction: the SEO
// problems (when checked), first person, a lower-case title or meta title,
// talk about the article or its sources, test entries, an intro of 59
// words or fewer, a conclusion under 40 words, a general-remark opening,
// the focus keyword in the conclusion, a title of 66 characters or more.
// A focus keyword without letters or digits silences its two rules.
std::vector<std::string> framing_findings(const writing::Article& article,
                                          std::string_view focus_keyword, CheckSeo check_seo,
                                          FirstPerson first_person);

// True when among the first 14 words of the lower-cased first sentence
// "is", "are", "remain" or "remains" is directly followed by "key",
// "vital", "crucial", "critical" or "essential" (whole words, punctuation
// attached counts), or when that sentence begins with "in today's", "in the
// world of" or "when it comes to".
bool intro_opens_with_importance(std::string_view text);

// The texts of a section's blocks in order (paragraph, heading and quote
// texts, every list item, figure captions), each text only at its first
// occurrence, joined with "\n".
std::string join_flattened_texts(const writing::ArticleSection& section);

// "## " + heading + "\n" + join_flattened_texts for every section, the
// sections separated by an empty line; "" without sections.
std::string article_body_text(const writing::Article& article);

// What a framing filter may leave in a sentence: the sentence as it keeps
// it, or "" to drop it.
using SentenceFilter = std::function<std::string(std::string_view)>;

// A summary or intro that a filter emptied (text before it, blank now) is
// refilled from the article body: the first kLeadSentences sentences of
// the paragraphs of the sections whose id does not begin with "x-" (the
// fixed lists), each as `keep` leaves it, those it empties skipped; the
// intro takes none the summary holds. A text that was blank before, or
// that kept some text, stays as it is.
inline constexpr std::size_t kLeadSentences = 2;
void refill_emptied_framing(std::string& summary, std::string& intro,
                            std::string_view summary_before, std::string_view intro_before,
                            std::span<const writing::ArticleSection> sections,
                            const SentenceFilter& keep, const Language& language);

}  // namespace quillory::text
