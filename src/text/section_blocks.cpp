/*
 * Cleans the blocks written for one section and takes out statements whose numbers the video never
 * gives. The cleaning is a fixed chain of steps, each fed with the blocks the last one left and
 * each run through noted_blocks, so that what it took out is recorded with its reason. The number
 * check works on its own, sentence by sentence, and its one result feeds the blocks, the warning
 * and the removal records. Functions that number sentences count paragraph sentences and list
 * items in block order, and numbers made by one are only valid for the other on the same blocks.
 */
#include "text/section_blocks.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "text/filters.hpp"
#include "text/headings.hpp"
#include "text/keys.hpp"
#include "text/numbers.hpp"
#include "text/removals.hpp"
#include "text/section_cleanup.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "text/terms.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// Compared with the lower-cased start of a paragraph, so entries must be lower case. A closing
// space or comma is part of the match: "this " does not match "thistle", "they " does not match
// "they're", and "also" counts only with its comma.
constexpr std::array<std::string_view, 23> kConnectives = {"however",
                                                           "additionally",
                                                           "moreover",
                                                           "furthermore",
                                                           "despite",
                                                           "instead",
                                                           "also,",
                                                           "thus",
                                                           "therefore",
                                                           "these ",
                                                           "those ",
                                                           "they ",
                                                           "this ",
                                                           "such ",
                                                           "for instance",
                                                           "for example",
                                                           "in addition",
                                                           "as a result",
                                                           "on the other hand",
                                                           "overall",
                                                           "meanwhile",
                                                           "similarly",
                                                           "consequently"};

}  // namespace

// Runs the pass over paragraphs and list items only; headings, quotes and figures go through as
// they are, so a caller that wants headings changed must do it itself. An empty result is how a
// pass removes a text, and a list goes when no item is left.
std::vector<Block> pass_texts(std::vector<Block> blocks, const TextPass& pass) {
  std::vector<Block> out;
  out.reserve(blocks.size());
  for (Block& block : blocks) {
    if (auto* p = std::get_if<Paragraph>(&block)) {
      p->text = pass(p->text);
      if (p->text.empty()) continue;
    } else if (auto* l = std::get_if<List>(&block)) {
      std::vector<std::string> items;
      for (const std::string& item : l->items) {
        std::string t = pass(item);
        if (!t.empty()) items.push_back(std::move(t));
      }
      if (items.empty()) continue;
      l->items = std::move(items);
    }
    out.push_back(std::move(block));
  }
  return out;
}

namespace {

// Step 1: the leak and echo filter, then clean_heading on what stays.
std::vector<Block> drop_leaks_and_echoes(std::vector<Block> blocks, std::string_view screen_text) {
  // Leak or echo, for a text judged whole; lists are judged differently below.
  const auto bad = [&](std::string_view t) {
    return is_prompt_leak(t) || echoes_screen_text(t, screen_text);
  };
  std::vector<Block> out;
  for (Block& block : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      if (bad(p->text)) continue;
    } else if (auto* h = std::get_if<Heading>(&block)) {
      if (bad(h->text)) continue;
      // Done here because the pass_texts call at the end does not reach headings.
      h->text = clean_heading(h->text);
    } else if (const auto* l = std::get_if<List>(&block)) {
      // Leaks are looked for item by item and one is enough to drop the whole list, while the echo
      // test needs the items joined, as a single item may be too short to show that the list
      // copies the screen.
      if (std::ranges::any_of(l->items, [](const std::string& i) { return is_prompt_leak(i); }) ||
          echoes_screen_text(join_strings(l->items, " "), screen_text)) {
        continue;
      }
    }
    out.push_back(std::move(block));
  }
  return pass_texts(std::move(out), [](std::string_view t) { return clean_heading(t); });
}

// Both ends belong to the section: for 1000 to 5000 a quote at 5000 stays and one at 5001 goes.
// Blocks that are not quotes are never outside.
bool quote_outside(const Block& block, int64_t from_ms, int64_t to_ms) {
  const auto* q = std::get_if<Quote>(&block);
  return q != nullptr && (q->timestamp_ms < from_ms || q->timestamp_ms > to_ms);
}

bool quote_from_screen(const Block& block, const WordSet& screen) {
  const auto* q = std::get_if<Quote>(&block);
  if (q == nullptr) return false;
  // The share is taken of the quote's own trigrams, so the amount of text on the screen does not
  // matter: 2 of 4 found there is 0.5 and the quote goes. A quote too short to have trigrams
  // stays, and nothing is divided by zero.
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
  // Headings only get the respelling; the sentence-dropping passes below could leave them empty.
  for (Block& block : blocks) {
    if (auto* h = std::get_if<Heading>(&block)) h->text = respell(h->text);
  }
  // The order matters: sentences are dropped first, then the words of what remains are respelled,
  // and only then are the terms aligned, so the alignment sees the mended spelling. A text that
  // loses all its sentences comes out empty and pass_texts drops its block.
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
  // Holds blocks by reference and puts each result back, so every step works on what the one
  // before it left. Because noted_blocks compares input and output, a step needs no bookkeeping of
  // its own.
  const auto step = [&](const PassNote& note, auto pass) {
    blocks = noted_blocks(record, note, std::move(blocks), language, pass);
  };
  step({"drop_leaks_and_echoes", "it holds the prompt's wording or only repeats the screen text"},
       [&](std::vector<Block> b) { return drop_leaks_and_echoes(std::move(b), m.screen_text); });
  step({"clean_block_texts", "a label or mark around the text was taken off"},
       [&](std::vector<Block> b) { return clean_block_texts(std::move(b), m.heading); });
  // Comes before the screen comparison of quotes, so a quote with a time outside the section is
  // recorded with this reason and not with that one.
  step({"drop_quotes_outside", "the quote is not said within the section's time"},
       [&](std::vector<Block> b) {
         std::erase_if(b, [&](const Block& x) { return quote_outside(x, m.from_ms, m.to_ms); });
         return b;
       });
  // Built from the frames within the section's time, unlike m.screen_text, which the first step
  // gets as the caller gave it. Two later steps read it by reference and the result takes it over,
  // so it may be moved only at the very end.
  WordSet screen =
      word_trigrams(join_strings(screen_texts_in_range(m.frames, m.from_ms, m.to_ms), " . "));
  const WordSet transcript =
      word_trigrams(join_strings(segment_texts_in_range(m.segments, m.from_ms, m.to_ms), " "));
  // Only paragraphs and list items are tested here, as pass_texts leaves quotes alone; the next
  // step judges those against the same trigrams.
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
  // Stays last: respelling a term changes trigrams, and the comparisons with the screen and the
  // transcript above would then miss matches.
  step({"term_passes",
        "it speaks of the presenter, repeats an overused phrase, or a term was respelled"},
       [&](std::vector<Block> b) {
         return run_term_passes(std::move(b), context, m.from_ms, m.to_ms, language);
       });
  return {std::move(blocks), std::move(screen), std::move(record)};
}

// The sentence at index i has number i + 1 in filter_paragraph_sentences, given the same blocks
// and language. A list item counts as one sentence however many it holds, and blank items count
// too; changing the order or skipping anything here would make the numbers point at the wrong
// sentences.
std::vector<std::string> paragraph_sentences(std::span<const Block> blocks,
                                             const Language& language) {
  std::vector<std::string> out;
  for (const Block& block : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      std::ranges::move(split_sentences(p->text, language), std::back_inserter(out));
    } else if (const auto* l = std::get_if<List>(&block)) {
      out.insert(out.end(), l->items.begin(), l->items.end());
    }
  }
  return out;
}

namespace {

// The spaces are part of each joint, so a comma inside a number such as 1,000 does not cut.
constexpr std::array<std::string_view, 3> kClauseJoints = {"; ", ", and ", ", but "};

// The sentence cut before each joint that opens a clause of its own; each
// clause after the first starts with its joint.
std::vector<std::string_view> english_clauses(std::string_view sentence) {
  // The clauses are views into the sentence and, put end to end, give it back unchanged. "It
  // weighs 3 kg, and it costs 90 euros, but it lasts." gives "It weighs 3 kg", ", and it costs 90
  // euros" and ", but it lasts.".
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t at = 0; at < sentence.size(); ++at) {
    const bool joint = std::ranges::any_of(
        kClauseJoints, [&](std::string_view j) { return sentence.substr(at).starts_with(j); });
    // At the start of a clause the joint is the one that opened it; cutting there would add an
    // empty clause.
    if (!joint || at == start) continue;
    out.push_back(sentence.substr(start, at - start));
    start = at;
  }
  out.push_back(sentence.substr(start));
  return out;
}

std::string_view without_joint(std::string_view clause) {
  for (std::string_view j : kClauseJoints) {
    if (clause.starts_with(j)) return clause.substr(j.size());
  }
  return clause;
}

// The closing marks of a sentence: its full stop, question or exclamation
// mark and the quotes and brackets after it.
std::string_view end_marks(std::string_view text) {
  std::size_t at = text.size();
  while (at > 0 && std::string_view(".!?\"')").find(text[at - 1]) != std::string_view::npos) --at;
  return text.substr(at);
}

// What one sentence keeps of itself: all of it, nothing, or its clauses
// without an unknown number.
struct SentenceCut {
  std::string kept;                  // empty: the sentence goes
  std::vector<std::string> dropped;  // the clauses taken out; the sentence when it goes whole
};

SentenceCut cut_sentence(const std::string& sentence,
                         const std::function<bool(const std::string&)>& unknown_in,
                         const Language& language) {
  // The whole sentence is tested first, so one without an unknown number comes back exactly as it
  // was.
  if (!unknown_in(sentence)) return {sentence, {}};
  // A rule built on English joints runs only on English text.
  const std::vector<std::string_view> clauses =
      language.is_english() ? english_clauses(sentence) : std::vector<std::string_view>{sentence};
  std::vector<std::string_view> kept;
  SentenceCut cut;
  for (std::string_view c : clauses) {
    if (unknown_in(std::string(c))) {
      // Recorded without its joint, so that the record reads as a statement and not as a fragment
      // opening with a comma.
      cut.dropped.emplace_back(unicode::trim(without_joint(c)));
    } else {
      kept.push_back(c);
    }
  }
  // Nothing is left, or no single clause holds the unknown number although the sentence does, as
  // when the number is read across a joint. Either way no cut would help, so the sentence goes
  // whole and is recorded whole instead of by its clauses.
  if (kept.empty() || kept.size() == clauses.size()) return {{}, {sentence}};
  std::string out(without_joint(kept.front()));
  // The opening clause was dropped, so a later one now starts the sentence: with 90 unknown, "It
  // costs 90 euros, but it lasts." becomes "it lasts." and then "It lasts.". The text is decoded
  // first because its first character may take several bytes.
  if (kept.front() != clauses.front() && !out.empty()) {
    const std::u32string chars = unicode::decode(out);
    out = unicode::encode(unicode::upper_char(chars.front()) + chars.substr(1));
  }
  // Later clauses keep their joints, which link them to whatever now stands before them: without
  // its middle clause, the example becomes "It weighs 3 kg, but it lasts.".
  for (std::size_t i = 1; i < kept.size(); ++i) out += kept[i];
  // The closing marks went with the last clause and are put back: "It lasts, but it costs 90
  // euros." is cut to "It lasts" and gets the full stop of the dropped clause. A comma or
  // semicolon left at the end goes first, so it does not stand before that mark.
  if (kept.back() != clauses.back()) {
    out = std::string(unicode::trim_end(out));
    while (!out.empty() && (out.back() == ',' || out.back() == ';')) out.pop_back();
    out += end_marks(clauses.back());
  }
  cut.kept = std::move(out);
  return cut;
}

}  // namespace

UnknownNumbers drop_unknown_number_sentences(std::vector<Block> blocks, const NumberCheck& known,
                                             const Language& language) {
  UnknownNumbers out;
  std::vector<std::string> values;  // of out.numbers
  // Besides answering, this collects the unknown numbers, so it reads on after the first one. It
  // is asked about a sentence and then about its clauses, and the look-up in values keeps a number
  // from being listed again.
  const auto unknown_in = [&](const std::string& text) {
    bool any = false;
    for (NumberReading& n : read_written_numbers(text, language)) {
      if (known(n)) continue;
      any = true;
      if (std::ranges::find(values, n.value) != values.end()) continue;
      values.push_back(std::move(n.value));
      out.numbers.push_back(std::move(n.written));
    }
    return any;
  };
  // A sentence that goes whole counts in removed, one that is only shortened adds its dropped
  // clauses to clauses; the texts of both go into out.dropped in reading order.
  const auto cut = [&](const std::string& sentence) {
    SentenceCut c = cut_sentence(sentence, unknown_in, language);
    if (c.kept.empty()) {
      ++out.removed;
    } else if (!c.dropped.empty()) {
      out.clauses += c.dropped.size();
    }
    out.dropped.insert(out.dropped.end(), c.dropped.begin(), c.dropped.end());
    return c.kept;
  };
  bool changed = false;
  std::vector<Block> cut_blocks;
  for (Block& block : blocks) {
    if (auto* p = std::get_if<Paragraph>(&block)) {
      std::vector<std::string> sentences;
      bool cut_here = false;
      for (const std::string& s : split_sentences(p->text, language)) {
        std::string kept = cut(s);
        cut_here = cut_here || kept != s;
        if (!kept.empty()) sentences.push_back(std::move(kept));
      }
      changed = changed || cut_here;
      if (sentences.empty()) continue;
      // Joined again only when a sentence changed, so an untouched paragraph keeps its own white
      // space.
      if (cut_here) p->text = join_sentences(sentences);
    } else if (auto* l = std::get_if<List>(&block)) {
      std::vector<std::string> items;
      for (const std::string& item : l->items) {
        std::string kept = cut(item);
        changed = changed || kept != item;
        if (!kept.empty()) items.push_back(std::move(kept));
      }
      if (items.empty()) continue;
      l->items = std::move(items);
    }
    cut_blocks.push_back(std::move(block));
  }
  // Without a cut the headings are left alone, even one that stands directly before a figure or
  // another heading; the call below would drop it.
  if (!changed) {
    out.blocks = std::move(cut_blocks);
    return out;
  }
  // No sentence is numbered: this only drops the headings left over nothing.
  out.blocks = filter_paragraph_sentences(std::move(cut_blocks), {}, language);
  return out;
}

// Gives an empty string when nothing was removed, which callers take as no warning. With 2
// sentences and 1 clause it begins "2 sentence(s) and 1 clause(s) were removed".
std::string unknown_numbers_warning(const UnknownNumbers& dropped) {
  if (dropped.removed == 0 && dropped.clauses == 0) return {};
  std::string what;
  if (dropped.removed > 0) what = std::to_string(dropped.removed) + " sentence(s)";
  if (dropped.removed > 0 && dropped.clauses > 0) what += " and ";
  if (dropped.clauses > 0) what += std::to_string(dropped.clauses) + " clause(s)";
  return what + " were removed because the video never gives these numbers: " +
         join_strings(dropped.numbers, ", ") + ".";
}

std::vector<Removal> unknown_number_removals(const UnknownNumbers& dropped) {
  std::vector<Removal> out;
  // One reason serves all the records, so it lists every unknown number found and not just those
  // of the text it is attached to.
  const std::string reason =
      "the video never gives these numbers: " + join_strings(dropped.numbers, ", ");
  for (const std::string& text : dropped.dropped)
    out.push_back(
        {.pass = "drop_unknown_number_sentences", .part = {}, .text = text, .reason = reason});
  return out;
}

std::vector<Block> drop_unknown_numbers_with_warning(std::vector<Block> blocks,
                                                     const NumberSet& known,
                                                     const Language& language,
                                                     std::vector<std::string>& warnings,
                                                     std::vector<Removal>& removals) {
  UnknownNumbers dropped = drop_unknown_number_sentences(
      std::move(blocks), [&](const NumberReading& n) { return known.knows(n); }, language);
  // The warning and the records are made from the result while it is still complete; its blocks
  // are moved out last.
  if (const std::string w = unknown_numbers_warning(dropped); !w.empty()) warnings.push_back(w);
  std::ranges::move(unknown_number_removals(dropped), std::back_inserter(removals));
  return std::move(dropped.blocks);
}

// Numbers start at 1 and run through the paragraph sentences and list items of all the blocks. The
// counter also advances over those being removed, so the numbers refer to the text as it came in;
// headings, quotes and figures have none.
std::vector<Block> filter_paragraph_sentences(std::vector<Block> blocks,
                                              const SentenceNumbers& numbers,
                                              const Language& language) {
  uint64_t counter = 0;
  std::vector<Block> kept;
  for (Block& block : blocks) {
    if (auto* p = std::get_if<Paragraph>(&block)) {
      std::vector<std::string> sentences;
      for (std::string& s : split_sentences(p->text, language)) {
        if (!numbers.contains(++counter)) sentences.push_back(std::move(s));
      }
      if (sentences.empty()) continue;
      // Unlike the number check, this joins each paragraph again even when it lost nothing, so
      // white space between sentences may change.
      p->text = join_sentences(sentences);
    } else if (auto* l = std::get_if<List>(&block)) {
      std::vector<std::string> items;
      for (std::string& item : l->items) {
        if (!numbers.contains(++counter)) items.push_back(std::move(item));
      }
      if (items.empty()) continue;
      l->items = std::move(items);
    }
    kept.push_back(std::move(block));
  }
  // A second walk, since only after the removals is it known what follows a heading. It looks at
  // kept and not at out: for heading, heading, figure both headings go, the first because a
  // heading follows it, the second because a figure does. Before a paragraph, list or quote a
  // heading stays.
  std::vector<Block> out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (std::holds_alternative<Heading>(kept[i])) {
      const Block* next = i + 1 < kept.size() ? &kept[i + 1] : nullptr;
      if (next == nullptr || std::holds_alternative<Figure>(*next) ||
          std::holds_alternative<Heading>(*next)) {
        continue;
      }
    }
    out.push_back(std::move(kept[i]));
  }
  return out;
}

bool opens_with_connective(const writing::ArticleSection& section, std::size_t findings) {
  // A count other than zero settles the answer without a look at the text.
  if (findings != 0) return true;
  // Only the start of each paragraph is tested; later sentences, list items and headings are not,
  // and a section without paragraphs gives false.
  return std::ranges::any_of(section.blocks, [](const Block& block) {
    const auto* p = std::get_if<Paragraph>(&block);
    if (p == nullptr) return false;
    const std::string low = unicode::to_lower(unicode::trim(p->text));
    return std::ranges::any_of(kConnectives,
                               [&](std::string_view c) { return low.starts_with(c); });
  });
}

}  // namespace quillory::text
