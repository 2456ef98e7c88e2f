/*
 * Sends the blocks of one section through a fixed chain of clean-up steps and hands back what is
 * left, with a record of what went. clean_section_blocks owns the chain: each step takes the whole
 * list by move and returns the list the next one reads, so a later step judges text that earlier
 * ones have already trimmed. Two steps share the screen trigrams, which are built once and then
 * moved into the result. Within the chain, clean_block_texts first cleans block by block and only
 * then weighs sub-headings by the words left under them.
 */
#include "text/section_cleanup.hpp"

#include <algorithm>
#include <array>

#include "text/block_texts.hpp"
#include "text/captions.hpp"
#include "text/filters.hpp"
#include "text/headings.hpp"
#include "text/keys.hpp"
#include "text/lowered.hpp"
#include "text/removals.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "text/terms.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// Searched for in a lower-cased copy, so entries must be lower case. Each must also open with '['
// or '(', because remove_placeholders picks the closing mark from that character.
constexpr std::array<std::string_view, 5> kPlaceholderMarkers = {"[caption", "[alt", "[figure",
                                                                 "(alt text", "(caption"};
// The colon is part of each entry: "Image: a chart" counts as a label, "Image quality drops" does
// not.
constexpr std::array<std::string_view, 6> kLabelOpenings = {
    "alt text:", "alt:", "caption:", "figure:", "image:", "screenshot:"};
// The smallest count that stays: a quote of 8 words goes, one of 9 is kept.
constexpr std::size_t kMinQuoteWords = 9;
// The largest count that still goes: 24 words under a heading are too few, 25 keep it.
constexpr std::uint64_t kThinBodyWords = 24;

// Removes bracketed placeholders, earliest first. The text is lowered once:
// each search goes on from the end of the last cut, and each marker's next
// place is remembered, so no character is looked at twice.
std::string remove_placeholders(std::string_view text) {
  // Lower-casing can change how many bytes a character takes, so offsets found in the copy must go
  // through source() before they index `text`.
  const LowerCopy low(text);
  const std::string& l = low.text();
  std::array<std::size_t, kPlaceholderMarkers.size()> next{};
  for (std::size_t m = 0; m < next.size(); ++m) next[m] = l.find(kPlaceholderMarkers[m]);
  std::string out;
  std::size_t copied = 0;  // bytes of `text` handled so far
  std::size_t from = 0;    // where the search in the lowered copy goes on
  while (true) {
    std::size_t at = std::string::npos;
    for (std::size_t m = 0; m < kPlaceholderMarkers.size(); ++m) {
      // A remembered place at or after `from` is still that marker's first match, so only places
      // inside the last cut are searched again. A marker once not found is never looked for again.
      if (next[m] != std::string::npos && next[m] < from) {
        next[m] = l.find(kPlaceholderMarkers[m], from);
      }
      // npos is the largest size_t, so a marker without a match never wins the minimum, and `at`
      // stays npos only when none is left.
      at = std::min(at, next[m]);
    }
    if (at == std::string::npos) break;
    const std::size_t start = low.source(at);
    out.append(text.substr(copied, start - copied));
    const char closing = text[start] == '(' ? ')' : ']';
    // The first closing mark ends the cut; nesting is not followed. In "a [caption: x] b" the cut
    // runs from byte 2 to 13 and leaves two spaces, which strip_figure_placeholders squashes.
    const std::size_t close = text.find(closing, start);
    if (close == std::string_view::npos) return out;  // unclosed: the rest goes
    copied = close + 1;
    // Lowered bytes that come from characters before `copied`.
    from = at;
    while (from < l.size() && low.source(from) < copied) ++from;
  }
  out.append(text.substr(copied));
  return out;
}

bool opens_with_figure_label(std::string_view sentence) {
  const std::string low = unicode::to_lower(unicode::trim(sentence));
  if (std::ranges::any_of(kLabelOpenings, [&](std::string_view o) { return low.starts_with(o); })) {
    return true;
  }
  // "figure " is 7 bytes long, so the size check makes low[7] readable. "Figure 2 shows" is a
  // label, "Figure out why" is not.
  return low.size() > 7 && low.starts_with("figure ") && low[7] >= '0' && low[7] <= '9';
}

std::string clean_item_text(std::string_view text) {
  return drop_meta_sentences(strip_figure_placeholders(text));
}

// Figures, quotes and headings add nothing, so a body of quotes alone counts as 0 words.
std::uint64_t body_words(std::span<const Block> body) {
  std::uint64_t n = 0;
  for (const Block& b : body) {
    if (const auto* p = std::get_if<Paragraph>(&b)) n += util::count_words(p->text);
    if (const auto* l = std::get_if<List>(&b)) {
      for (const std::string& item : l->items) n += util::count_words(item);
    }
  }
  return n;
}

// Phase 1 of clean_block_texts: the per-block passes.
std::vector<Block> clean_each_block(std::vector<Block> blocks, std::string_view section_heading) {
  const std::string heading_key = compact_match_key(section_heading);
  // Keys of all paragraphs kept so far, taken after cleaning: two paragraphs that differ only in a
  // placeholder count as equal, however far apart they stand.
  std::vector<std::string> paragraph_keys;
  std::vector<Block> out;
  for (Block& block : blocks) {
    if (auto* p = std::get_if<Paragraph>(&block)) {
      std::string t = clean_item_text(p->text);
      if (t.empty()) continue;
      std::string key = compact_match_key(t);
      if (std::ranges::find(paragraph_keys, key) != paragraph_keys.end()) continue;
      paragraph_keys.push_back(std::move(key));
      out.push_back(Paragraph{std::move(t)});
    } else if (auto* f = std::get_if<Figure>(&block)) {
      f->caption = clean_caption(f->caption);
      out.push_back(std::move(block));
    } else if (auto* l = std::get_if<List>(&block)) {
      List cleaned;
      for (const std::string& item : l->items) {
        std::string t = clean_item_text(item);
        if (!t.empty()) cleaned.items.push_back(std::move(t));
      }
      if (!cleaned.items.empty()) out.push_back(std::move(cleaned));
    } else if (auto* h = std::get_if<Heading>(&block)) {
      const std::string key = compact_match_key(h->text);
      if (key == heading_key || is_placeholder_label(h->text)) continue;
      // Compares with the last block kept, not the last one read: when the paragraph between two
      // equal headings was dropped, the second heading goes too.
      const auto* last = out.empty() ? nullptr : std::get_if<Heading>(&out.back());
      if (last != nullptr && compact_match_key(last->text) == key) continue;
      out.push_back(std::move(block));
    } else if (auto* q = std::get_if<Quote>(&block)) {
      if (alnum_word_count(q->text) < kMinQuoteWords) continue;
      // A quote stands in the speaker's words: one with meta talk goes whole.
      if (holds_meta_sentence(q->text)) continue;
      out.push_back(std::move(block));
    }
  }
  return out;
}

}  // namespace

// Placeholders go before the split, so that a full stop inside one cannot cut a sentence in two.
// "[Alt: a chart] Figure 2 shows growth. Sales rose." becomes "Sales rose."
std::string strip_figure_placeholders(std::string_view text) {
  std::vector<std::string> kept;
  // The figure labels are English, so are the rules it cuts by.
  for (std::string& s : split_sentences(util::collapse_white_space(remove_placeholders(text)),
                                        Language::english())) {
    if (!opens_with_figure_label(s)) kept.push_back(std::move(s));
  }
  return util::collapse_white_space(join_sentences(kept));
}

std::vector<Block> keep_figures_and_quotes(std::span<const Block> blocks) {
  std::vector<Block> out;
  for (const Block& b : blocks) {
    if (std::holds_alternative<Figure>(b) || std::holds_alternative<Quote>(b)) out.push_back(b);
  }
  return out;
}

// Blocks before the first heading are never touched. Figures and quotes left by a removed heading
// fall under the heading before it; they hold no counted words, so the verdict on that heading
// still stands.
std::vector<Block> drop_thin_subheadings(std::vector<Block> blocks) {
  std::size_t i = 0;
  while (i < blocks.size()) {
    if (!std::holds_alternative<Heading>(blocks[i])) {
      ++i;
      continue;
    }
    // Ends at the next heading or at the end of the list, so j is one past the body.
    std::size_t j = i + 1;
    while (j < blocks.size() && !std::holds_alternative<Heading>(blocks[j])) ++j;
    const std::span<const Block> body(blocks.data() + i + 1, j - i - 1);
    if (!body.empty() && body_words(body) > kThinBodyWords) {
      ++i;
      continue;
    }
    // Copied out before the erase, which would leave `body` pointing at moved or destroyed blocks.
    std::vector<Block> kept = keep_figures_and_quotes(body);
    const auto first = blocks.begin() + static_cast<std::ptrdiff_t>(i);
    blocks.erase(first, blocks.begin() + static_cast<std::ptrdiff_t>(j));
    // The position is worked out anew from begin(), since the erase has invalidated `first`.
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i),
                  std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    // Look at position i again: it now holds the kept blocks or what followed.
  }
  return blocks;
}

// The order matters: words are counted after cleaning, so placeholders and meta sentences cannot
// keep a thin sub-heading alive.
std::vector<Block> clean_block_texts(std::vector<Block> blocks, std::string_view section_heading) {
  return drop_thin_subheadings(clean_each_block(std::move(blocks), section_heading));
}

namespace {

// Step 1: the leak and echo filter, then clean_heading on what stays.
std::vector<Block> drop_leaks_and_echoes(std::vector<Block> blocks, std::string_view screen_text) {
  const auto bad = [&](std::string_view t) {
    return is_prompt_leak(t) || echoes_screen_text(t, screen_text);
  };
  std::vector<Block> out;
  for (Block& block : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      if (bad(p->text)) continue;
    } else if (auto* h = std::get_if<Heading>(&block)) {
      if (bad(h->text)) continue;
      // Done here because pass_texts reaches only paragraphs and list items.
      h->text = clean_heading(h->text);
    } else if (const auto* l = std::get_if<List>(&block)) {
      if (std::ranges::any_of(l->items, [](const std::string& i) { return is_prompt_leak(i); }) ||
          echoes_screen_text(join_strings(l->items, " "), screen_text)) {
        continue;
      }
    }
    out.push_back(std::move(block));
  }
  return pass_texts(std::move(out), [](std::string_view t) { return clean_heading(t); });
}

// Both ends count as inside: with a range of 50,000 to 100,000, a quote at 100,000 stays and one
// at 100,001 goes. Blocks that are not quotes are never outside.
bool quote_outside(const Block& block, int64_t from_ms, int64_t to_ms) {
  const auto* q = std::get_if<Quote>(&block);
  return q != nullptr && (q->timestamp_ms < from_ms || q->timestamp_ms > to_ms);
}

// With 7 trigrams, 4 found on screen (0.57) drop the quote and 3 (0.43) keep it. A text without
// trigrams is kept, which also avoids dividing by zero.
bool quote_from_screen(const Block& block, const WordSet& screen) {
  const auto* q = std::get_if<Quote>(&block);
  if (q == nullptr) return false;
  const WordSet t = word_trigrams(q->text);
  return !t.empty() &&
         static_cast<double>(shared_count(t, screen)) / static_cast<double>(t.size()) >= 0.5;
}

// Step 8: the term passes.
std::vector<Block> run_term_passes(std::vector<Block> blocks, const TermContext& context,
                                   int64_t from_ms, int64_t to_ms, const Language& language) {
  const auto respell = [&](std::string_view t) {
    return respell_near_miss_words(t, context.proper_terms, context.transcript_words,
                                   context.screen_words);
  };
  for (Block& block : blocks) {
    if (auto* h = std::get_if<Heading>(&block)) h->text = respell(h->text);
  }
  // Each pass reads the result of the one before: sentences are dropped first, so only what stays
  // is respelled, and terms are aligned on the respelled text.
  return pass_texts(std::move(blocks), [&](std::string_view t) {
    std::string s = context.names.empty() ? std::string(t)
                                          : drop_presenter_references(t, context.names, language);
    s = drop_repeated_ngram_sentences(s, context.phrases, language);
    s = respell(s);
    return align_section_terms(context, s, from_ms, to_ms);
  });
}

}  // namespace

CleanedBlocks clean_section_blocks(const TermContext& context, std::vector<Block> blocks,
                                   const SectionMaterial& m, const Language& language) {
  std::vector<Removal> record;
  // Runs one pass over the current list and puts its result back in `blocks`, while noted_blocks
  // adds to `record` under the given note. The steps therefore depend on the order they are
  // written in.
  const auto step = [&](const PassNote& note, auto pass) {
    blocks = noted_blocks(record, note, std::move(blocks), language, pass);
  };
  step({"drop_leaks_and_echoes", "it holds the prompt's wording or only repeats the screen text"},
       [&](std::vector<Block> b) { return drop_leaks_and_echoes(std::move(b), m.screen_text); });
  step({"clean_block_texts", "a label or mark around the text was taken off"},
       [&](std::vector<Block> b) { return clean_block_texts(std::move(b), m.heading); });
  step({"drop_quotes_outside", "the quote is not said within the section's time"},
       [&](std::vector<Block> b) {
         std::erase_if(b, [&](const Block& x) { return quote_outside(x, m.from_ms, m.to_ms); });
         return b;
       });
  WordSet screen =
      word_trigrams(join_strings(screen_texts_in_range(m.frames, m.from_ms, m.to_ms), " . "));
  // Segments are joined by a plain space, so a phrase that runs on from one segment into the next
  // still gives trigrams.
  const WordSet transcript =
      word_trigrams(join_strings(segment_texts_in_range(m.segments, m.from_ms, m.to_ms), " "));
  step({"drop_quote_restatements", "it says again what the quote or the screen says"},
       [&](std::vector<Block> b) {
         return pass_texts(std::move(b), [&](std::string_view t) {
           return drop_quote_restatements(t, screen, transcript, language);
         });
       });
  step({"drop_quotes_from_screen", "the quote is read from the screen, not said"},
       [&](std::vector<Block> b) {
         std::erase_if(b, [&](const Block& x) { return quote_from_screen(x, screen); });
         return b;
       });
  step({"term_passes",
        "it speaks of the presenter, repeats an overused phrase, or a term was respelled"},
       [&](std::vector<Block> b) {
         return run_term_passes(std::move(b), context, m.from_ms, m.to_ms, language);
       });
  // The values follow the member order of CleanedBlocks. `screen` may be moved only here, since
  // the steps above read it by reference.
  return {std::move(blocks), std::move(screen), std::move(record)};
}

}  // namespace quillory::text
