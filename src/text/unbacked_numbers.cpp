/*
 * Reads the numbers in paragraphs and list items, cuts out the sentences, items or English clauses
 * holding one that the caller's check does not know, and turns the cuts into a warning and removal
 * records. Each sentence or item goes through cut_sentence, which asks a callback whether a text
 * holds an unknown number; that callback also collects the numbers, so testing and reporting share
 * one pass. The results gather in one UnknownNumbers, from which the warning and the records are
 * then built.
 */
#include "text/unbacked_numbers.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <string_view>
#include <utility>
#include <variant>

#include "text/removals.hpp"
#include "text/section_sentences.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 3> kClauseJoints = {"; ", ", and ", ", but "};

// The sentence cut before each joint that opens a clause of its own; each
// clause after the first starts with its joint.
std::vector<std::string_view> english_clauses(std::string_view sentence) {
  // The pieces joined end to end give the sentence back, since each joint stays at the head of the
  // clause it opens: "It is fast, and it costs $5, but it lasts." gives "It is fast", ", and it
  // costs $5" and ", but it lasts.". cut_sentence relies on this when it glues the kept clauses
  // together.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t at = 0; at < sentence.size(); ++at) {
    const bool joint = std::ranges::any_of(
        kClauseJoints, [&](std::string_view j) { return sentence.substr(at).starts_with(j); });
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
  if (!unknown_in(sentence)) return {sentence, {}};
  // A rule built on English joints runs only on English text.
  const std::vector<std::string_view> clauses =
      language.is_english() ? english_clauses(sentence) : std::vector<std::string_view>{sentence};
  std::vector<std::string_view> kept;
  SentenceCut cut;
  for (std::string_view c : clauses) {
    if (unknown_in(std::string(c))) {
      cut.dropped.emplace_back(unicode::trim(without_joint(c)));
    } else {
      kept.push_back(c);
    }
  }
  // When every clause passes on its own though the whole sentence did not, no single clause can be
  // blamed, so the sentence goes whole, as it does when no clause is left. A sentence that was not
  // divided always ends here.
  if (kept.empty() || kept.size() == clauses.size()) return {{}, {sentence}};
  std::string out(without_joint(kept.front()));
  // With the first clause gone, the new opening has lost its joint and needs a capital: "It costs
  // $5, but it lasts." becomes "It lasts.". Decoding first lets upper_char see a whole character,
  // not one byte of it.
  if (kept.front() != clauses.front() && !out.empty()) {
    const std::u32string chars = unicode::decode(out);
    out = unicode::encode(unicode::upper_char(chars.front()) + chars.substr(1));
  }
  for (std::size_t i = 1; i < kept.size(); ++i) out += kept[i];
  // The closing marks went with the last clause, so they are taken from it: "It is fast, and it
  // costs $5." becomes "It is fast.". Trimming comes first so that no comma or semicolon is left
  // in front of them.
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
  // Tests a text and, as a side effect, notes its unknown numbers in out.numbers. cut_sentence
  // runs it on the sentence and again on its clauses, so repeats are normal; comparing by value
  // lists each number once, as first written.
  const auto unknown_in = [&](const std::string& text) {
    bool any = false;
    for (NumberReading& n : read_written_numbers(text, language)) {
      if (known(n)) continue;
      // Set before the duplicate test, so a number already listed still condemns this text.
      any = true;
      if (std::ranges::find(values, n.value) != values.end()) continue;
      values.push_back(std::move(n.value));
      out.numbers.push_back(std::move(n.written));
    }
    return any;
  };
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
      // An uncut paragraph keeps its own text instead of a rejoined one, so its spacing does not
      // change.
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
  if (!changed) {
    out.blocks = std::move(cut_blocks);
    return out;
  }
  // No sentence is numbered: this only drops the headings left over nothing.
  out.blocks = filter_paragraph_sentences(std::move(cut_blocks), {}, language);
  return out;
}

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
  // All records of one call share this reason, which lists every number found, not just those in
  // the record's own text.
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
  // Only the blocks leave through the return value; warnings and removals are appended to, so what
  // earlier passes put there stays.
  if (const std::string w = unknown_numbers_warning(dropped); !w.empty()) warnings.push_back(w);
  std::ranges::move(unknown_number_removals(dropped), std::back_inserter(removals));
  return std::move(dropped.blocks);
}

}  // namespace quillory::text
