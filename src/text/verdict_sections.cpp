/*
 * Ties each verdict of the kinds negative, limitation and price to the one section nearest its
 * time and brings the sections in line with that. One path lists for a prompt what a section
 * leaves out, another inserts the missing statements as a paragraph, and a third removes
 * restatements from the other sections. These paths go through nearest_section over the ranges of
 * the section list they are given, so they agree on the owner of a verdict. Passing only part of
 * the sections could change which one is nearest.
 */
#include "text/verdict_sections.hpp"

#include <algorithm>
#include <compare>
#include <variant>

#include "text/checks.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;
using writing::ArticleSection;
using writing::Verdict;

namespace {

// A section's distance from a time: inside it, or outside by a gap that
// stands for gap + 1 (kept apart so |i64 max - i64 min| still fits).
struct Distance {
  // Compared first: false sorts before true, so a section holding the time beats any outside it,
  // even one whose gap is 0 because it ends exactly at that time. The order of the two members
  // therefore matters.
  bool outside = false;
  uint64_t gap = 0;
  auto operator<=>(const Distance&) const = default;
};

// |a - b| exactly: the true difference of two i64 values fits in u64.
uint64_t gap_between(int64_t a, int64_t b) {
  // The casts come before the subtraction because a signed difference could overflow, while
  // unsigned arithmetic wraps to the right value: 2 and -3 give 5.
  return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

Distance distance(const SectionRange& range, int64_t t) {
  // Half-open: a time equal to end_ms is outside with gap 0, and an empty range holds no time.
  if (range.start_ms <= t && t < range.end_ms) return {};
  return {true, std::min(gap_between(t, range.end_ms), gap_between(t, range.start_ms))};
}

// The same three kinds have labels in verdict_label; a kind added here without one there would put
// an empty label into the prompt line.
bool takes_part(const Verdict& v) {
  return v.kind == "negative" || v.kind == "limitation" || v.kind == "price";
}

// Whether the section at `index` takes the verdict.
bool takes(std::span<const SectionRange> ranges, std::size_t index, const Verdict& v) {
  return takes_part(v) && index < ranges.size() && nearest_section(ranges, v.timestamp_ms) == index;
}

// Where the verdict paragraph goes: after the last paragraph, else at the end.
std::size_t paragraph_slot(const std::vector<writing::Block>& blocks) {
  for (std::size_t i = blocks.size(); i > 0; --i) {
    // The result is an insert position, one past the paragraph found: paragraph, list, paragraph,
    // figure gives 3, just before the figure.
    if (std::holds_alternative<writing::Paragraph>(blocks[i - 1])) return i;
  }
  return blocks.size();
}

// Removes from one section what states the verdict; returns how much.
std::size_t remove_from_section(ArticleSection& section, const Verdict& v,
                                const Language& language) {
  std::size_t removed = 0;
  for (writing::Block& block : section.blocks) {
    if (auto* p = std::get_if<writing::Paragraph>(&block)) {
      std::vector<std::string> kept;
      for (std::string& sentence : split_sentences(p->text, language)) {
        if (statement_restated_by(v, sentence, language)) {
          ++removed;
        } else {
          kept.push_back(std::move(sentence));
        }
      }
      // Runs even when no sentence went, so the text is always rejoined from its sentences. A
      // paragraph that lost everything is left for the erase below.
      p->text = join_sentences(kept);
    } else if (auto* list = std::get_if<writing::List>(&block)) {
      removed += std::erase_if(list->items, [&](const std::string& item) {
        return statement_restated_by(v, item, language);
      });
    }
  }
  // Done after the loop, since erasing blocks while walking them would invalidate the iteration.
  std::erase_if(section.blocks, [](const writing::Block& block) {
    if (const auto* p = std::get_if<writing::Paragraph>(&block))
      return unicode::trim(p->text).empty();
    if (const auto* list = std::get_if<writing::List>(&block)) return list->items.empty();
    return false;
  });
  return removed;
}

}  // namespace

std::vector<SectionRange> section_ranges(std::span<const ArticleSection> sections) {
  std::vector<SectionRange> out;
  out.reserve(sections.size());
  for (const ArticleSection& s : sections) out.push_back({s.start_ms, s.end_ms});
  return out;
}

std::size_t nearest_section(std::span<const SectionRange> ranges, int64_t time_ms) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    // The strict comparison lets the earlier section win a tie: with [0, 1000) and [2000, 3000),
    // time 1500 is 500 from both and gives 0, while 1501 gives 1. With no ranges the result is
    // still 0, so callers must check the index themselves.
    if (distance(ranges[i], time_ms) < distance(ranges[best], time_ms)) best = i;
  }
  return best;
}

std::string section_text_lines(const ArticleSection& section) {
  std::string out = section.heading;
  const auto line = [&out](std::string_view text) {
    out += '\n';
    out += text;
  };
  for (const writing::Block& block : section.blocks) {
    if (const auto* p = std::get_if<writing::Paragraph>(&block)) line(p->text);
    if (const auto* f = std::get_if<writing::Figure>(&block)) line(f->caption);
    if (const auto* list = std::get_if<writing::List>(&block)) {
      for (const std::string& item : list->items) line(item);
    }
    if (const auto* h = std::get_if<writing::Heading>(&block)) line(h->text);
    if (const auto* q = std::get_if<writing::Quote>(&block)) line(q->text);
  }
  return out;
}

std::string join_record_texts(std::span<const ArticleSection> sections) {
  std::vector<std::string> texts;
  texts.reserve(sections.size());
  for (const ArticleSection& s : sections) texts.push_back(section_text_lines(s));
  return join_strings(texts, "\n");
}

std::string_view verdict_label(std::string_view kind) {
  if (kind == "negative") return "a problem the video shows or says";
  if (kind == "limitation") return "a limit the video names";
  if (kind == "price") return "a price the video shows or says";
  return {};
}

std::vector<std::string> verdicts_for_prompt(std::span<const Verdict> verdicts,
                                             std::span<const ArticleSection> sections,
                                             std::size_t index, const Language& language) {
  const std::vector<SectionRange> ranges = section_ranges(sections);
  if (index >= sections.size()) return {};
  const std::string text = section_text_lines(sections[index]);
  std::vector<std::string> lines;
  for (const Verdict& v : verdicts) {
    if (!takes(ranges, index, v) || statement_backed_by_text(v, text, language)) continue;
    lines.push_back("it leaves out " + std::string(verdict_label(v.kind)) +
                    "; report it plainly, as it is, and never soften it or turn it into advice "
                    "for the reader: \"" +
                    v.statement + "\"");
  }
  return lines;
}

std::size_t append_missing_verdicts(std::vector<ArticleSection>& sections,
                                    std::span<const Verdict> verdicts, const Language& language) {
  const std::vector<SectionRange> ranges = section_ranges(sections);
  std::size_t count = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Read before anything is inserted, so every verdict of this section is judged against its
    // text as it came in.
    const std::string text = section_text_lines(sections[i]);
    std::vector<std::string> statements;
    for (const Verdict& v : verdicts) {
      if (!takes(ranges, i, v) || statement_backed_by_text(v, text, language)) continue;
      const std::string_view statement = unicode::trim(v.statement);
      if (!statement.empty()) statements.emplace_back(statement);
    }
    if (statements.empty()) continue;
    std::vector<writing::Block>& blocks = sections[i].blocks;
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(paragraph_slot(blocks)),
                  writing::Paragraph{join_sentences(statements)});
    // Counts statements, not the paragraphs that hold them.
    count += statements.size();
  }
  return count;
}

std::size_t remove_verdicts_elsewhere(std::vector<ArticleSection>& sections,
                                      std::span<const Verdict> verdicts, const Language& language) {
  // Removing text leaves start_ms and end_ms alone, so ranges taken once stay right for the whole
  // loop.
  const std::vector<SectionRange> ranges = section_ranges(sections);
  std::size_t count = 0;
  for (const Verdict& v : verdicts) {
    if (!takes_part(v)) continue;
    const std::size_t nearest = nearest_section(ranges, v.timestamp_ms);
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (i != nearest) count += remove_from_section(sections[i], v, language);
    }
  }
  return count;
}

}  // namespace quillory::text
