/*
 * Article and text rules that several stages apply in the same way. Unsupported text goes through
 * a chain: prune_unsupported_sentences splits it, filters it with
 * keep_sentences_with_known_numbers, joins what is left and ends in polish_text, which drops
 * further sentences. The two counting functions add to totals the caller owns, so a walk must
 * visit the texts in the order in which they were numbered. Only BlockWalk remembers anything
 * between calls.
 */
#include "pipeline/common/stage_helpers.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <variant>

#include "prompts/languages.hpp"
#include "text/filters.hpp"
#include "text/headings.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {

namespace {

// A number the material never gives costs its sentence, not the framing.
constexpr std::array<std::string_view, 1> kBlockingPhrases = {"must all be filled"};

}  // namespace

bool has_blocking_problem(std::span<const std::string> problems) {
  return std::ranges::any_of(problems, [](const std::string& p) {
    return std::ranges::any_of(kBlockingPhrases,
                               [&](std::string_view phrase) { return p.contains(phrase); });
  });
}

void add_article_warnings(writing::Article& article, std::span<const std::string> warnings) {
  if (article.sections.empty() || warnings.empty()) return;
  // Sections with an "x-" id are passed over at first. If every section has one, the first takes
  // the warnings, and the early return above guarantees that it exists.
  auto home = std::ranges::find_if(
      article.sections, [](const writing::ArticleSection& s) { return !s.id.starts_with("x-"); });
  if (home == article.sections.end()) home = article.sections.begin();
  for (const std::string& w : warnings) {
    // The search covers the list as it grows, so a sentence given twice in `warnings` is also
    // added once.
    if (std::ranges::find(home->warnings, w) == home->warnings.end()) home->warnings.push_back(w);
  }
}

void add_job_warnings(writing::Article& article, std::span<const std::string> warnings) {
  if (warnings.empty()) return;
  // Made only after the empty check above, so an article without warnings does not gain an empty
  // generation record.
  if (!article.generation) article.generation.emplace();
  std::vector<std::string>& kept = article.generation->warnings;
  for (const std::string& w : warnings) {
    if (std::ranges::find(kept, w) == kept.end()) kept.push_back(w);
  }
}

std::vector<std::string> empty_framing_warnings(const writing::Article& article) {
  const std::array<std::pair<const std::string*, std::string_view>, 4> parts = {{
      {&article.intro, "introduction"},
      {&article.conclusion, "conclusion"},
      {&article.seo.meta_title, "search title"},
      {&article.seo.meta_description, "search description"},
  }};
  std::vector<std::string> out;
  for (const auto& [text, name] : parts) {
    // Trimmed before the test, so a part holding nothing but white space counts as missing.
    if (util::unicode::trim(*text).empty())
      out.push_back("The article has no " + std::string(name) + "; write one before publishing.");
  }
  return out;
}

void add_empty_search_data_issues(const writing::Article& article,
                                  std::vector<std::string>& issues) {
  const std::array<std::pair<const std::string*, std::string_view>, 2> fields = {{
      {&article.seo.meta_title, "metaTitle"},
      {&article.seo.meta_description, "metaDescription"},
  }};
  for (const auto& [text, name] : fields) {
    // Any mention of the field name counts, whatever the issue says about it. The sentence added
    // below contains the name too, so a second call on the same list adds nothing.
    const bool named = std::ranges::any_of(
        issues, [name](const std::string& issue) { return issue.contains(name); });
    if (!named && util::unicode::trim(*text).empty())
      issues.push_back("the " + std::string(name) + " is empty");
  }
}

std::unordered_set<uint64_t> topic_boundary_set(std::span<const writing::Topic> topics) {
  std::unordered_set<uint64_t> out;
  // Two times per topic is the upper limit. Times that coincide share an entry: topics 0 to 60000
  // and 60000 to 90000 give three entries, not four.
  out.reserve(topics.size() * 2);
  for (const writing::Topic& t : topics) {
    out.insert(static_cast<uint64_t>(t.start_ms));
    out.insert(static_cast<uint64_t>(t.end_ms));
  }
  return out;
}

bool is_generated_figure(const writing::Block& block) {
  const auto* figure = std::get_if<writing::Figure>(&block);
  return figure != nullptr && figure->frame_id.starts_with("ai");
}

const writing::Block* BlockWalk::next_matching_block() {
  // block_ goes back to 0 only when the walk moves to another section, so a later call resumes in
  // the middle of the section where the last figure was found.
  for (; section_ < sections_.size(); ++section_, block_ = 0) {
    const std::vector<writing::Block>& blocks = sections_[section_].blocks;
    while (block_ < blocks.size()) {
      // The position moves past the block before the test; otherwise the next call would return
      // the same figure again. The pointer returned refers to the caller's own block, not a copy.
      const writing::Block& b = blocks[block_++];
      if (is_generated_figure(b)) return &b;
    }
  }
  return nullptr;
}

text::Language spoken_language_of(const std::optional<std::string>& transcript_language) {
  if (!transcript_language) return text::Language::english();
  const std::optional<std::string> code = prompts::normalize_language_code(*transcript_language);
  return code ? text::Language(*code) : text::Language::english();
}

std::vector<std::string> keep_sentences_with_known_numbers(std::vector<std::string> sentences,
                                                           const text::NumberSet& known,
                                                           const text::Language& language) {
  std::erase_if(sentences, [&](const std::string& sentence) {
    return !text::unknown_numbers(sentence, known, language).empty();
  });
  return sentences;
}

std::string prune_unsupported_sentences(const text::NumberSet& known, std::string_view text,
                                        const text::Language& language) {
  // The same language cuts the sentences and reads their numbers.
  const std::vector<std::string> kept =
      keep_sentences_with_known_numbers(text::split_sentences(text, language), known, language);
  return polish_text(text::join_strings(kept, " "));
}

std::string join_mapped_strings(const std::unordered_set<uint64_t>& removed, uint64_t offset,
                                const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // i counts from 0 and the numbering from 1. With offset 3, two texts have the numbers 4 and 5,
    // so removing 5 keeps the first. The next list then needs offset 5.
    if (!removed.contains(offset + i + 1)) kept.push_back(texts[i]);
  }
  return text::join_sentences(kept);
}

std::string polish_text(std::string_view text) {
  // The heading clean-up runs first, so both sentence filters see the cleaned text.
  const std::string cleaned = text::drop_meta_sentences(text::clean_heading(text));
  return text::drop_overused_phrase_sentences(cleaned, text::kOverusedPhrases);
}

void fix_spacing_counting(const text::Language& language, uint64_t& changes, std::string& text) {
  std::string fixed = text::fix_text_mechanics(text, language);
  // The count is of texts changed, not of repairs: several repairs in one text add one.
  if (fixed == text) return;
  text = std::move(fixed);
  ++changes;
}

void apply_corrections_counting(std::span<const writing::Correction> corrections, uint64_t& counter,
                                uint64_t& changes, std::string& text) {
  std::vector<writing::Correction> mine;
  // The whole list is searched for every text, so corrections need not be sorted by id; those for
  // one text keep their relative order.
  for (const writing::Correction& c : corrections) {
    if (c.id == counter) mine.push_back(c);
  }
  // Must come before the early return. A text without corrections still uses up its number, or
  // every later correction would land on the wrong text.
  ++counter;
  if (mine.empty()) return;
  text::CorrectedText corrected = text::apply_correction(text, mine);
  text = std::move(corrected.text);
  changes += corrected.applied;
}

void report_no_pictures(jobs::StageContext& context, std::string_view message) {
  jobs::report_progress(context, 1.0, std::string(message));
}

void collect_text(std::vector<std::string>& texts, std::string_view text) {
  texts.emplace_back(text);
}

}  // namespace quillory::pipeline
