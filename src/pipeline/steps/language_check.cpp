/*
 * Strips quotations and code from a text, asks the language identifier about the rest and turns a
 * mismatch with the asked language into an English sentence. The part builders pair a name with
 * its text, and LanguageJudge::other_language decides on each pair. Its answer goes one of two
 * ways: wrong_language_problems folds all failing parts into a single request to the model, while
 * wrong_language_warnings gives the reader one line per part. A missing identifier, too few
 * letters or an unreliable result all let the text pass.
 */
#include "pipeline/steps/language_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "prompts/languages.hpp"
#include "text/language.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {
namespace {

namespace uni = util::unicode;

// Compared with "at least": a text with 20 percent in the asked language passes, one with 19 does
// not.
constexpr int kFewestAskedPercent = 20;
// Written into the problem by wrong_language_problems and searched for by
// is_wrong_language_problem, so both must keep using this one constant.
constexpr std::string_view kArticleIsIn = ", but the article is in ";

// The double quotation marks of the Quotation_Mark property; single ones
// also serve as apostrophes and open nothing.
bool is_double_quote(char32_t c) {
  switch (c) {
    case U'"':
    case U'\u00AB':
    case U'\u00BB':
    case U'\u201C':
    case U'\u201D':
    case U'\u201E':
    case U'\u201F':
    case U'\u300C':
    case U'\u300D':
    case U'\u300E':
    case U'\u300F':
    case U'\uFF02': return true;
    default: return false;
  }
}

// The text outside quoted passages and inline code.
std::string outside_quotes_and_code(std::string_view text) {
  // Opening and closing marks are not told apart: each double quotation mark flips the state, so
  // pairs work in whichever order a language uses them. A mark left unclosed drops the rest of the
  // text, which leaves fewer letters to judge.
  std::string out;
  bool quoted = false;
  bool code = false;
  for (uni::Scalar c : uni::scalars(text)) {
    // Each state shields the other: a backtick inside a quotation, or a quotation mark inside
    // code, is dropped without flipping anything.
    if (c.value == U'`' && !quoted) {
      code = !code;
    } else if (is_double_quote(c.value) && !code) {
      quoted = !quoted;
    } else if (!quoted && !code) {
      out.append(text.substr(c.offset, c.size));
    }
  }
  return out;
}

// Counts UTF-8 bytes, not characters, so the threshold of 120 is met by 120 unaccented Latin
// letters or by 60 Cyrillic ones at two bytes each. Digits, spaces and punctuation add nothing.
std::size_t letter_bytes(std::string_view text) {
  std::size_t bytes = 0;
  for (uni::Scalar c : uni::scalars(text)) {
    if (uni::is_alphabetic(c.value)) bytes += c.size;
  }
  return bytes;
}

// Compares parsed languages instead of raw strings, since one code may come from the identifier
// and the other from the caller.
bool same_language(std::string_view a, std::string_view b) {
  return text::Language(a) == text::Language(b);
}

// Changes the first byte only, which is enough for the part names here, as they start with "the".
// The cast to unsigned char is needed because toupper is undefined for negative values.
std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// "a", "a and b", "a, b and c".
std::string joined_names(std::span<const std::string> names) {
  if (names.size() < 2) return names.empty() ? std::string() : names.front();
  return fmt::format("{} and {}", fmt::join(names.first(names.size() - 1), ", "), names.back());
}

std::string joined_lines(std::span<const std::string> texts) {
  return fmt::format("{}", fmt::join(texts, "\n"));
}

}  // namespace

// Keeps the address of the identifier without owning it; a pointer also allows the default judge
// to have none.
LanguageJudge::LanguageJudge(const text::LanguageIdentifier& identifier, std::string asked)
    : identifier_(&identifier), asked_(std::move(asked)) {}

// An unknown language gives the default judge, whose null identifier makes other_language return
// at once.
LanguageJudge LanguageJudge::of(const std::optional<std::string>& asked) {
  if (!asked) return {};
  return LanguageJudge(text::installed_language_identifier(), *asked);
}

std::optional<std::string> LanguageJudge::other_language(std::string_view text) const {
  if (identifier_ == nullptr) return std::nullopt;
  // Stripped before counting, so that the threshold measures what the identifier will see: a long
  // text that is nearly all quotation passes unjudged.
  const std::string judged = outside_quotes_and_code(text);
  if (letter_bytes(judged) < kJudgedLetterBytes) return std::nullopt;
  const text::IdentifiedLanguages found = identifier_->identify(judged);
  if (!found.reliable || found.shares.empty()) return std::nullopt;
  // The first share is taken as the main language. When its code does not normalize to a supported
  // one, the text passes.
  const std::optional<std::string> main = prompts::normalize_language_code(found.shares[0].code);
  if (!main || same_language(*main, asked_)) return std::nullopt;
  // Summed because more than one share may compare equal to the asked language. With Polish asked,
  // shares of English 70 and Polish 25 pass, while English 85 and Polish 10 return English.
  int asked_percent = 0;
  for (const text::LanguageShare& share : found.shares) {
    if (same_language(share.code, asked_)) asked_percent += share.percent;
  }
  if (asked_percent >= kFewestAskedPercent) return std::nullopt;
  return main;
}

// A block kind without a branch here adds nothing to the judged text, so a new kind holding the
// writer's own words needs one.
std::string judged_text(std::span<const writing::Block> blocks) {
  std::vector<std::string> texts;
  for (const writing::Block& block : blocks) {
    if (const auto* p = std::get_if<writing::Paragraph>(&block)) {
      texts.push_back(p->text);
    } else if (const auto* h = std::get_if<writing::Heading>(&block)) {
      texts.push_back(h->text);
    } else if (const auto* list = std::get_if<writing::List>(&block)) {
      texts.insert(texts.end(), list->items.begin(), list->items.end());
    } else if (const auto* f = std::get_if<writing::Figure>(&block)) {
      texts.push_back(f->caption);
    }
  }
  return joined_lines(texts);
}

std::vector<std::string> wrong_language_problems(const LanguageJudge& judge,
                                                 std::span<const WrittenPart> parts) {
  std::vector<std::string> names;
  std::optional<std::string> first;
  for (const WrittenPart& part : parts) {
    std::optional<std::string> other = judge.other_language(part.text);
    if (!other) continue;
    if (!first) first = std::move(other);
    names.push_back(part.name);
  }
  // Leaves before any language name is looked up, so the empty code of a default judge is not
  // used.
  if (!first) return {};
  const std::string asked = prompts::language_name(judge.asked());
  const bool one = names.size() == 1;
  return {
      fmt::format("{} {} written in {}{}{}: write {} in {}, keeping names, code and quotations "
                  "as they are",
                  joined_names(names), one ? "is" : "are", prompts::language_name(*first),
                  kArticleIsIn, asked, one ? "it" : "them", asked)};
}

bool is_wrong_language_problem(std::string_view problem) {
  return problem.find(kArticleIsIn) != std::string_view::npos;
}

WrittenPart faq_part(std::span<const writing::FaqItem> faq) {
  std::vector<std::string> lines;
  for (const writing::FaqItem& item : faq) {
    lines.push_back(item.question);
    lines.push_back(item.answer);
  }
  return {"the FAQ", joined_lines(lines)};
}

// The heading is both the part's name and its first judged line, so its letters count towards the
// threshold.
WrittenPart section_part(std::string_view heading, std::span<const writing::Block> blocks) {
  return {fmt::format("the section \"{}\"", heading),
          fmt::format("{}\n{}", heading, judged_text(blocks))};
}

WrittenPart lists_part(std::span<const std::string> items) {
  return {"the text of the lists", joined_lines(items)};
}

// This order is also the order of names in the problem text, and it decides which part's language
// is named there. The views are copied into strings, so the result does not depend on the
// framing's lifetime.
std::vector<WrittenPart> framing_parts(const WrittenFraming& framing,
                                       std::vector<WrittenPart> sections) {
  std::vector<WrittenPart> parts = {{"the summary", std::string(framing.summary)},
                                    {"the introduction", std::string(framing.intro)}};
  std::ranges::move(sections, std::back_inserter(parts));
  parts.push_back({"the conclusion", std::string(framing.conclusion)});
  parts.push_back(faq_part(framing.faq));
  // Joined into one part so that the short title is judged together with the description.
  parts.push_back({"the text for search engines",
                   fmt::format("{}\n{}", framing.meta_title, framing.meta_description)});
  return parts;
}

std::vector<WrittenPart> article_parts(const writing::Article& article) {
  std::vector<WrittenPart> sections;
  for (const writing::ArticleSection& section : article.sections)
    sections.push_back(section_part(section.heading, section.blocks));
  return framing_parts({.summary = article.summary,
                        .intro = article.intro,
                        .conclusion = article.conclusion,
                        .faq = article.faq,
                        .meta_title = article.seo.meta_title,
                        .meta_description = article.seo.meta_description},
                       std::move(sections));
}

// Each warning names the language of its own part, unlike the combined problem. The fixed "is"
// fits because the part names are all singular.
std::vector<std::string> wrong_language_warnings(const LanguageJudge& judge,
                                                 const writing::Article& article) {
  std::vector<std::string> out;
  const std::string asked = prompts::language_name(judge.asked());
  for (const WrittenPart& part : article_parts(article)) {
    const std::optional<std::string> other = judge.other_language(part.text);
    if (!other) continue;
    out.push_back(fmt::format("{} is written in {}, not in {}: translate it before publishing.",
                              capitalised(part.name), prompts::language_name(*other), asked));
  }
  return out;
}

}  // namespace quillory::pipeline
