/*
 * Decides what a section reply may keep and what must be reported back. Each block goes once
 * through BlockFilter, which tidies it, drops it silently when blank, or drops it with a note; the
 * tests for text and for unsaid numbers then run on the blocks that survive.
 * section_output_problems uses the same repair on a copy, passes on only its problems, and adds
 * the search for words the brand voice never uses.
 */
#include "text/reply_check.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "brand/voice.hpp"
#include "text/block_texts.hpp"
#include "text/blocks.hpp"
#include "text/headings.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {
namespace {

namespace uni = util::unicode;

// Counts quotes that were kept; one rejected as not in the transcript does not use up a place.
constexpr size_t kMaxQuotes = 2;
constexpr size_t kQuoteNoteChars = 60;
// A run of one or two words is found in a transcript too easily to prove a quote, so shorter ones
// count as not found.
constexpr size_t kMinQuoteWords = 3;

bool is_blank(std::string_view text) { return uni::trim(text).empty(); }

// Emphasis marks, then surrounding white space and straight or curly
// double quotation marks.
std::string clean_quote_text(std::string_view text) {
  // Needs a name of its own, since t is a view into it until the return.
  const std::string plain = strip_emphasis_marks(text);
  std::string_view t = uni::trim(plain);
  // Takes one mark off either end and says whether it did, so the loop below also removes doubled
  // or unpaired marks: ""Hello" becomes Hello in three calls.
  auto strip_mark = [&t] {
    for (std::string_view mark : {"\"", "\u201C", "\u201D"}) {
      if (t.starts_with(mark)) {
        t.remove_prefix(mark.size());
        return true;
      }
      if (t.ends_with(mark)) {
        t.remove_suffix(mark.size());
        return true;
      }
    }
    return false;
  };
  while (strip_mark()) {
  }
  return std::string(uni::trim(t));
}

// The start of the segment in which `quote` is said, or none.
std::optional<int64_t> find_quote(const TextIndex& index, std::string_view quote) {
  // The offset found is one in the normalised text, which is what the segment offsets in
  // index.starts are compared with.
  std::string normalised = normalize_for_match(quote);
  if (util::count_words(normalised) < kMinQuoteWords) return std::nullopt;
  size_t at = index.text.find(normalised);
  if (at == std::string::npos) return std::nullopt;
  // Finds the last segment that starts at or before the match, which needs starts sorted by
  // offset. With starts at 0, 40 and 90, a match at 55 makes upper_bound give 90, and the one
  // before it, 40, is the answer; a match at exactly 40 gives 40 as well. A quote running over
  // several segments gets the time of the first.
  auto after =
      std::ranges::upper_bound(index.starts, static_cast<uint64_t>(at), {}, &SegmentStart::offset);
  // No segment starts at or before the match, or there are none, so there is nothing for std::prev
  // to step back to.
  if (after == index.starts.begin()) return std::nullopt;
  return std::prev(after)->start_ms;
}

// Walks the blocks once, keeping or dropping each as its kind's rule says.
class BlockFilter {
 public:
  // Both arguments are kept as references and must outlive the filter.
  BlockFilter(const std::unordered_set<std::string>& known_frame_ids, const TextIndex& index)
      : known_frame_ids_(known_frame_ids), index_(index) {}

  void take(Block block) {
    // The block's type picks the take_one overload, so a new kind of block needs an overload here
    // before this compiles.
    std::visit([this](auto& b) { take_one(std::move(b)); }, block);
  }

  std::vector<Block> kept;
  std::vector<std::string> notes;

 private:
  void take_one(Paragraph p) {
    if (!is_blank(p.text)) kept.emplace_back(std::move(p));
  }
  void take_one(List list) {
    // One item with text keeps the whole list, blank items included; an empty list goes.
    if (std::ranges::any_of(list.items, [](const std::string& i) { return !is_blank(i); })) {
      kept.emplace_back(std::move(list));
    }
  }
  void take_one(Heading h) {
    if (is_blank(h.text)) return;
    h.text = std::string(uni::trim(h.text));
    // Levels are held to 3 and 4: a 2 becomes 3, a 6 becomes 4.
    h.level = h.level >= 4 ? 4 : 3;
    kept.emplace_back(std::move(h));
  }
  void take_one(Figure f) {
    if (!known_frame_ids_.contains(f.frame_id)) {
      notes.push_back(
          fmt::format("removed a figure that referenced an unknown frame ({})", f.frame_id));
      return;
    }
    // The first figure of a frame wins. Unknown frames have returned above, so they never enter
    // the set.
    if (!used_frames_.insert(f.frame_id).second) {
      notes.push_back(fmt::format("removed a duplicate figure for frame {}", f.frame_id));
      return;
    }
    f.caption = std::string(uni::trim(f.caption));
    f.alt = std::string(uni::trim(f.alt));
    kept.emplace_back(std::move(f));
  }
  void take_one(Quote q) {
    // Tested before the transcript search, so once two quotes are kept a further one gets this
    // note whether or not it was said.
    if (quotes_kept_ >= kMaxQuotes) {
      notes.emplace_back("removed an extra quote: a section keeps at most two");
      return;
    }
    std::string cleaned = clean_quote_text(q.text);
    std::optional<int64_t> start = find_quote(index_, cleaned);
    if (!start) {
      notes.push_back(fmt::format("removed a quote that is not in the transcript: \u201C{}\u201D",
                                  util::take_chars(cleaned, kQuoteNoteChars)));
      return;
    }
    ++quotes_kept_;
    // The time comes from the transcript; whatever timestamp the reply gave is dropped.
    kept.emplace_back(Quote{std::move(cleaned), *start});
  }

  const std::unordered_set<std::string>& known_frame_ids_;
  const TextIndex& index_;
  std::unordered_set<std::string> used_frames_;
  size_t quotes_kept_ = 0;
};

// Headings and figures alone do not make a section.
bool holds_text(const Block& block) {
  return std::holds_alternative<Paragraph>(block) || std::holds_alternative<List>(block) ||
         std::holds_alternative<Quote>(block);
}

// The numbers of the blocks' texts that the transcript never says, each
// value once, in order of first appearance.
std::vector<NumberReading> unsaid_numbers(const std::vector<Block>& blocks, const TextIndex& index,
                                          const Language& language) {
  std::vector<NumberReading> unsaid;
  auto check = [&](std::string_view text) {
    for (NumberReading& n : unknown_numbers(text, index.numbers, language)) {
      // Two writings with the same value are listed once, in the form met first.
      if (std::ranges::find(unsaid, n.value, &NumberReading::value) == unsaid.end())
        unsaid.push_back(std::move(n));
    }
  };
  for (const Block& block : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) check(p->text);
    if (const auto* h = std::get_if<Heading>(&block)) check(h->text);
    if (const auto* q = std::get_if<Quote>(&block)) check(q->text);
    if (const auto* l = std::get_if<List>(&block)) {
      for (const std::string& item : l->items) check(item);
    }
  }
  return unsaid;
}

}  // namespace

SectionRepair repair_article(writing::SectionOutput section,
                             const std::unordered_set<std::string>& known_frame_ids,
                             const TextIndex& index, const Language& language) {
  SectionRepair out;
  section.heading = util::collapse_white_space(section.heading);
  if (section.heading.empty()) out.problems.emplace_back("the heading is empty");

  BlockFilter filter(known_frame_ids, index);
  for (Block& block : section.blocks) filter.take(std::move(block));
  section.blocks = std::move(filter.kept);
  out.notes = std::move(filter.notes);

  // Judged after filtering, so a section whose only text was a rejected quote is reported here.
  if (std::ranges::none_of(section.blocks, holds_text)) {
    out.problems.emplace_back("the section has no text");
  }
  const std::vector<NumberReading> unsaid = unsaid_numbers(section.blocks, index, language);
  if (!unsaid.empty()) {
    out.problems.push_back(
        fmt::format("these numbers do not appear in the transcript: {}. Only use numbers that "
                    "were actually said",
                    written_forms(unsaid)));
  }
  out.section = std::move(section);
  return out;
}

namespace {

bool is_quote(const Block& block) { return std::holds_alternative<Quote>(block); }

}  // namespace

std::vector<std::string> section_output_problems(
    const writing::SectionOutput& reply, std::span<const std::string> never_use_words,
    const std::unordered_set<std::string>& known_frame_ids, const TextIndex& index,
    QuoteRule quotes, const Language& language) {
  writing::SectionOutput working = writing::insert_section_quote(reply);
  // Goes before the repair, so that quotes left out neither count as the section's text nor have
  // their numbers checked.
  if (quotes == QuoteRule::without_quotes) std::erase_if(working.blocks, is_quote);

  // The repair gets a copy, because the search below reads the blocks as the reply gave them,
  // including those the repair would drop.
  std::vector<std::string> problems =
      repair_article(working, known_frame_ids, index, language).problems;

  std::string texts = working.heading;
  for (std::string_view t : flatten_text_lists(working.blocks)) {
    // The line break keeps the last word of one text from running into the first of the next.
    texts += '\n';
    texts += t;
  }
  if (auto never_use = brand::never_use_words_problem(never_use_words, texts)) {
    problems.push_back(std::move(*never_use));
  }
  return problems;
}

}  // namespace quillory::text
