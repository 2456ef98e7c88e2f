/*
 * Tidies a finished article and then judges whether enough of it is left to show. Cleaning merges
 * sections with the same heading, removes sections without text and drops repeated FAQ answers,
 * each pass building a list of kept items and comparing newcomers with it, so the earliest copy
 * wins. The gate only reads the article, counting sections and words against minimums that grow
 * with the transcript. Clean first: the gate does not look for repeats and would count a doubled
 * section twice.
 */
#include "text/article_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "text/keys.hpp"
#include "text/sentences.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;
using writing::ArticleSection;
using writing::Block;

namespace {

constexpr uint64_t kNearRepeatWords = 5;  // more words than this make a near repeat count

// Case and punctuation do not tell headings apart: "Setup!" and "setup" share a key. Headings
// without any letter or digit share the empty key and are merged as well.
std::string heading_key(std::string_view heading) {
  return normalize_chars(unicode::to_lower(heading));
}

// Whether `block` repeats one of the absorbing section's blocks.
bool repeats_block(std::span<const Block> held, const Block& block) {
  if (const auto* f = std::get_if<writing::Figure>(&block)) {
    return std::ranges::any_of(held, [&](const Block& h) {
      const auto* g = std::get_if<writing::Figure>(&h);
      return g != nullptr && g->frame_id == f->frame_id;
    });
  }
  if (const auto* l = std::get_if<writing::List>(&block)) {
    return std::ranges::any_of(held, [&](const Block& h) {
      const auto* k = std::get_if<writing::List>(&h);
      return k != nullptr && k->items == l->items;
    });
  }
  // The word limit is tested on the paragraph already held, not on the new one, and there is no
  // test for plain equality. A held paragraph of 5 words or fewer thus never blocks a copy, even
  // an identical one.
  if (const auto* p = std::get_if<writing::Paragraph>(&block)) {
    return std::ranges::any_of(held, [&](const Block& h) {
      const auto* q = std::get_if<writing::Paragraph>(&h);
      return q != nullptr && util::count_words(q->text) > kNearRepeatWords &&
             word_set_overlap(q->text, p->text);
    });
  }
  // Every other kind of block, quotes among them, counts as new and is kept.
  return false;
}

void absorb(ArticleSection& into, ArticleSection& from) {
  for (Block& block : from.blocks) {
    if (!repeats_block(into.blocks, block)) into.blocks.push_back(std::move(block));
  }
  into.end_ms = std::max(into.end_ms, from.end_ms);
}

uint64_t merge_same_headings(std::vector<ArticleSection>& sections) {
  uint64_t absorbed = 0;
  std::vector<ArticleSection> kept;
  // keys[i] is the heading key of kept[i]; the two must grow together, as a match in one is used
  // as an index into the other.
  std::vector<std::string> keys;
  for (ArticleSection& section : sections) {
    std::string key = heading_key(section.heading);
    const auto match = std::ranges::find(keys, key);
    if (match == keys.end()) {
      keys.push_back(std::move(key));
      kept.push_back(std::move(section));
      continue;
    }
    // The earlier section keeps its heading and its place in the article; the later one only hands
    // over blocks and its end time.
    absorb(kept[static_cast<std::size_t>(match - keys.begin())], section);
    ++absorbed;
  }
  sections = std::move(kept);
  return absorbed;
}

uint64_t drop_sections_without_text(std::vector<ArticleSection>& sections) {
  uint64_t removed = 0;
  std::vector<ArticleSection> kept;
  for (ArticleSection& section : sections) {
    if (section_has_text(section.blocks)) {
      kept.push_back(std::move(section));
      continue;
    }
    ++removed;
    if (kept.empty()) continue;
    for (Block& block : section.blocks) {
      // Only figures are worth saving here, as the section failed section_has_text; its headings
      // and blank paragraphs go with it.
      if (std::holds_alternative<writing::Figure>(block)) {
        kept.back().blocks.push_back(std::move(block));
      }
    }
  }
  sections = std::move(kept);
  return removed;
}

bool repeats_answer(std::span<const writing::FaqItem> kept, std::string_view answer) {
  const std::string_view trimmed = unicode::trim(answer);
  // Here the limit is tested on the new answer. Short answers such as "Yes." are dropped only when
  // they are equal after trimming, since a few shared words prove little.
  const bool long_answer = util::count_words(answer) > kNearRepeatWords;
  return std::ranges::any_of(kept, [&](const writing::FaqItem& j) {
    return unicode::trim(j.answer) == trimmed ||
           (long_answer && word_set_overlap(j.answer, answer));
  });
}

// Only answers are compared, so two different questions with the same answer lose the later one.
uint64_t drop_repeated_answers(std::vector<writing::FaqItem>& faq) {
  uint64_t dropped = 0;
  std::vector<writing::FaqItem> kept;
  for (writing::FaqItem& item : faq) {
    if (repeats_answer(kept, item.answer)) {
      ++dropped;
    } else {
      kept.push_back(std::move(item));
    }
  }
  faq = std::move(kept);
  return dropped;
}

std::string_view log_target(WritePath path) {
  return path == WritePath::fast ? "quillory_lib::pipeline::fast" : "quillory_lib::pipeline::write";
}

struct GateMinimum {
  uint64_t sections = 0;
  uint64_t words = 0;
};

GateMinimum gate_minimum(uint64_t transcript_words) {
  if (transcript_words >= 1500) return {3, 200};
  // One word for every eight of the transcript, but at least 80: 600 words give 75, raised to 80,
  // and 1000 give 125. The type is spelled out because std::max cannot deduce one from an int and
  // a uint64_t.
  return {2, std::max<uint64_t>(80, transcript_words / 8)};
}

}  // namespace

bool section_has_text(std::span<const Block> blocks) {
  return std::ranges::any_of(blocks, [](const Block& block) {
    if (const auto* p = std::get_if<writing::Paragraph>(&block)) {
      return util::count_words(p->text) > 0;
    }
    if (const auto* q = std::get_if<writing::Quote>(&block)) return util::count_words(q->text) > 0;
    if (const auto* l = std::get_if<writing::List>(&block)) return !l->items.empty();
    return false;
  });
}

// Merging comes first so that a section holding only figures joins its namesake under the same
// heading; dropped first, its figures would move to whichever section stood before it.
uint64_t clean_article_sections(writing::Article& article) {
  uint64_t count = merge_same_headings(article.sections);
  count += drop_sections_without_text(article.sections);
  count += drop_repeated_answers(article.faq);
  return count;
}

void drop_empty_and_repeated_parts(writing::Article& article, WritePath path) {
  const uint64_t taken = clean_article_sections(article);
  if (taken > 0) {
    util::get_logger(log_target(path))->info("gate: {} empty or repeated part(s) taken out", taken);
  }
}

namespace {

// Where the user chooses a larger model: the AI Models page, for both.
std::string_view larger_model_advice(ModelPlace place) {
  return place == ModelPlace::local
             ? "choose a bigger model under AI Models (a free model is not always up to the "
               "whole article)"
             : "try a larger model or another provider under AI Models";
}

}  // namespace

std::expected<void, std::string> check_article_quality(const writing::Article& article,
                                                       uint64_t transcript_words,
                                                       ModelPlace writer) {
  uint64_t sections = 0;
  uint64_t words = 0;
  for (const ArticleSection& section : article.sections) {
    if (section.id.starts_with("x-") || !section_has_text(section.blocks)) continue;
    ++sections;
    // The running total goes in and the result replaces it, so this must not become an addition. A
    // section holding only a quote counts as a section but adds no words.
    words = writing::count_paragraph_and_list_words(section.blocks, words);
  }
  // Even a short clip never ends with an empty article.
  if (sections == 0) return std::unexpected(too_few_facts_message(transcript_words, writer));
  if (transcript_words < kFullOfSpeechWords) return {};
  const GateMinimum need = gate_minimum(transcript_words);
  // Both minimums must be met: for 1000 transcript words, 2 sections with 130 words pass, while 1
  // section with 300 words fails.
  if (sections >= need.sections && words >= need.words) return {};
  return std::unexpected(fmt::format(
      "The article did not come out well enough to show: {} section(s) with text and {} words "
      "were left after the checks. Try again, or {}.",
      sections, words, larger_model_advice(writer)));
}

// The same 600-word limit as the gate decides who is named as the cause: below it the video, from
// there on the model, with advice that depends on where that model runs.
std::string too_few_facts_message(uint64_t transcript_words, ModelPlace model) {
  if (transcript_words < kFullOfSpeechWords) return std::string(kTooFewFacts);
  return fmt::format(
      "The AI model gave too few facts from this video's speech to write an article from it. A "
      "larger model may do better: {}.",
      model == ModelPlace::local ? "choose one under AI Models"
                                 : "try a larger model or another provider under AI Models");
}

}  // namespace quillory::text
