/*
 * Checks the texts that frame an article (title, meta texts, summary, intro, conclusion, FAQ) and
 * refills a summary or intro that filtering has emptied. The checks turn each problem into a
 * sentence that says what is wrong, in most cases with an instruction for rewriting it; an empty
 * result means that none fired. The refill takes sentences from the body paragraphs through the
 * caller's filter, summary first, because the intro must not repeat it. Two further functions
 * flatten sections into plain text. No state is kept between calls.
 */
#include "text/framing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>

#include "text/checks.hpp"
#include "text/filters.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// The limits are looser than the targets the messages quote: an intro of 60 words passes although
// the message asks for 100 to 150, and a title of 65 characters passes although it says at most
// 60.
constexpr std::size_t kShortIntroWords = 59;       // this many or fewer fires
constexpr std::size_t kShortConclusionWords = 40;  // fewer than this fires
constexpr std::size_t kLongTitleChars = 66;        // this many or more fires
constexpr std::size_t kOpeningWords = 14;

// These tables are compared with lower-cased text, so their entries must be lower case.
constexpr std::array<std::string_view, 4> kImportanceVerbs = {"is", "are", "remain", "remains"};
constexpr std::array<std::string_view, 5> kImportanceWords = {"key", "vital", "crucial", "critical",
                                                              "essential"};
constexpr std::array<std::string_view, 3> kImportanceOpeners = {"in today's", "in the world of",
                                                                "when it comes to"};

// The framing texts in the order the first-person and meta rules read them.
std::vector<std::string_view> framing_texts(const writing::Article& a, bool with_meta) {
  // The views borrow from the article, which must outlive the returned vector and stay unchanged
  // while it is used.
  std::vector<std::string_view> out{a.summary, a.intro, a.conclusion};
  if (with_meta) out.push_back(a.seo.meta_description);
  for (const writing::FaqItem& item : a.faq) {
    out.push_back(item.question);
    out.push_back(item.answer);
  }
  return out;
}

bool starts_lower_case(std::string_view text) {
  // Trimming first keeps leading white space from hiding the first letter. A blank text counts as
  // not lower case, and the empty test also keeps decode_at off an empty string.
  text = unicode::trim(text);
  return !text.empty() && unicode::is_lowercase(unicode::decode_at(text, 0).value);
}

// Appends views into the block, so the block must outlive `out`. Any block type other than a list
// or figure needs a `text` member; a new type without one fails to compile here until it gets its
// own branch.
void add_block_texts(const writing::Block& block, std::vector<std::string_view>& out) {
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, writing::List>) {
          out.insert(out.end(), b.items.begin(), b.items.end());
        } else if constexpr (std::is_same_v<B, writing::Figure>) {
          out.push_back(b.caption);
        } else {
          out.push_back(b.text);
        }
      },
      block);
}

// The first kLeadSentences body sentences `keep` leaves, joined with
// single spaces.
std::string body_lead_sentences(std::span<const writing::ArticleSection> sections,
                                const SentenceFilter& keep, const Language& language) {
  std::vector<std::string> lead;
  for (const writing::ArticleSection& section : sections) {
    // Fixed-list sections carry ids beginning "x-"; their text is no body prose to borrow from.
    if (section.id.starts_with("x-")) continue;
    for (const writing::Block& block : section.blocks) {
      const auto* p = std::get_if<writing::Paragraph>(&block);
      if (!p) continue;
      for (const std::string& sentence : split_sentences(p->text, language)) {
        std::string kept = keep(sentence);
        // A sentence the filter blanks doesn't count towards kLeadSentences, so the search moves
        // on to later paragraphs and sections. A short body gives fewer sentences, or an empty
        // string.
        if (unicode::trim(kept).empty()) continue;
        lead.push_back(std::move(kept));
        if (lead.size() == kLeadSentences) return join_sentences(lead);
      }
    }
  }
  return join_sentences(lead);
}

}  // namespace

std::vector<std::string> framing_findings(const writing::Article& article,
                                          std::string_view focus_keyword, CheckSeo check_seo,
                                          FirstPerson first_person) {
  std::vector<std::string> out;
  // This assigns instead of appending, so it has to stay ahead of the other checks or it would
  // discard their findings.
  if (check_seo == CheckSeo::yes) out = seo_problems(article, focus_keyword);
  // Passing false leaves the meta description out of the first-person test; the meta-phrase test
  // below includes it.
  if (first_person == FirstPerson::not_allowed &&
      std::ranges::any_of(framing_texts(article, false), [&](std::string_view t) {
        return is_first_person(t, Language(article.language));
      })) {
    out.emplace_back(
        "the summary, intro, conclusion or FAQ is written in the first person (I, my, we): write "
        "in the third person");
  }
  if (starts_lower_case(article.title) || starts_lower_case(article.seo.meta_title)) {
    out.emplace_back(
        "the title or metaTitle starts with a lower-case letter: start with a capital and write "
        "acronyms such as CRM in capitals");
  }
  if (std::ranges::any_of(framing_texts(article, true), mentions_meta_phrase)) {
    out.emplace_back(
        "the summary, intro, conclusion or FAQ talks about the article or its sources (\"in this "
        "article\", \"this section shows\", \"the transcript\")");
  }
  // The space between the joined texts keeps the last word of one from fusing with the first of
  // the next. FAQ texts are not part of this test.
  const std::vector<std::string> entries = test_entry_words(
      join_strings({article.title, article.summary, article.intro, article.conclusion}, " "));
  if (!entries.empty()) {
    out.push_back(
        fmt::format("the framing mentions test entries the presenter typed ({}): remove "
                    "them",
                    join_strings(entries, ", ")));
  }
  // An empty intro counts 0 words and is reported too.
  if (const std::size_t n = util::count_words(article.intro); n <= kShortIntroWords) {
    out.push_back(
        fmt::format("the intro is only {} words: write one paragraph of 100 to 150 "
                    "words that says who the article is for and what they will learn",
                    n));
  }
  if (const std::size_t n = util::count_words(article.conclusion); n < kShortConclusionWords) {
    out.push_back(
        fmt::format("the conclusion is only {} words: write one paragraph of 80 to 120 "
                    "words with a takeaway and a soft next step",
                    n));
  }
  if (intro_opens_with_importance(article.intro)) {
    out.emplace_back(
        "the intro opens with a general remark about why the topic matters (\"... is crucial\"): "
        "open with a concrete fact from the article or the reader's problem");
  }
  if (contains_phrase_ci(article.conclusion, focus_keyword)) {
    out.emplace_back(
        "the conclusion repeats the focus keyword: it belongs in the title, the metaTitle and "
        "once in the intro");
  }
  // Counts characters, not bytes, so a title in a non-Latin script isn't reported early.
  if (const std::size_t n = unicode::char_count(article.title); n >= kLongTitleChars) {
    out.push_back(fmt::format("the title is {} characters: at most 60", n));
  }
  return out;
}

bool intro_opens_with_importance(std::string_view text) {
  // Its phrases are English, so are the rules it cuts by.
  const std::vector<std::string> sentences = split_sentences(text, Language::english());
  const std::string first = sentences.empty() ? std::string() : unicode::to_lower(sentences[0]);
  std::vector<std::string_view> words = unicode::split_white_space(first);
  // The verb and the importance word must both fall within the opening words: with 14 kept, the
  // last pair tested is the 13th and 14th. "Backup is crucial for teams" matches at its second
  // word. The words are views into `first`, which must stay alive through the loop.
  if (words.size() > kOpeningWords) words.resize(kOpeningWords);
  // Written as i + 1 < size() because size() - 1 would wrap around when there are no words.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (is_one_of(words[i], kImportanceVerbs) && is_one_of(words[i + 1], kImportanceWords)) {
      return true;
    }
  }
  return std::ranges::any_of(kImportanceOpeners,
                             [&](std::string_view opener) { return first.starts_with(opener); });
}

std::string join_flattened_texts(const writing::ArticleSection& section) {
  std::vector<std::string_view> texts;
  for (const writing::Block& block : section.blocks) add_block_texts(block, texts);
  std::vector<std::string> kept;
  for (std::string_view t : texts) {
    // Drops exact repeats and keeps the first occurrence in place: "A", "B", "A" gives "A\nB".
    // Texts that differ only in case or spacing both stay.
    if (std::ranges::find(kept, t) == kept.end()) kept.emplace_back(t);
  }
  return join_strings(kept, "\n");
}

// Gives "## heading", a line break and the section's text, with a blank line between sections.
// Fixed-list sections are included, unlike in body_lead_sentences.
std::string article_body_text(const writing::Article& article) {
  std::vector<std::string> parts;
  for (const writing::ArticleSection& section : article.sections) {
    parts.push_back("## " + section.heading + "\n" + join_flattened_texts(section));
  }
  return join_strings(parts, "\n\n");
}

void refill_emptied_framing(std::string& summary, std::string& intro,
                            std::string_view summary_before, std::string_view intro_before,
                            std::span<const writing::ArticleSection> sections,
                            const SentenceFilter& keep, const Language& language) {
  // Only a text that had content before and is blank now is refilled; one that was blank from the
  // start stays as it is.
  const auto emptied = [](std::string_view before, const std::string& now) {
    return !unicode::trim(before).empty() && unicode::trim(now).empty();
  };
  if (emptied(summary_before, summary)) summary = body_lead_sentences(sections, keep, language);
  if (emptied(intro_before, intro)) {
    // Read after the summary's own refill, so the order of these two steps matters. If the summary
    // took the first body sentences, the filter below blanks them and the intro continues with
    // those that follow. It can still end up empty when the body has nothing else to offer.
    const std::vector<std::string> said = split_sentences(summary, language);
    intro = body_lead_sentences(
        sections,
        [&](std::string_view sentence) {
          std::string kept = keep(sentence);
          // Compares the filtered sentence, since that is the form a refilled summary holds. An
          // exact match is caught first; otherwise the sentence counts as a repeat if
          // drop_repeated_framing_sentences leaves nothing of it beside the summary.
          const bool repeats = std::ranges::find(said, kept) != said.end() ||
                               drop_repeated_framing_sentences(kept, {summary}, language).empty();
          return repeats ? std::string() : kept;
        },
        language);
  }
}

}  // namespace quillory::text
