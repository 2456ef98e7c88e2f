/*
 * Checks, trims and replaces written sections, and converts them to and from labelled prompt text.
 * section_output_problems only reports, while tidy_section changes blocks and ends in
 * drop_loose_ends. key_point_fallback_section sends outline material through clean_section_blocks
 * and the same tidying. merge_transcript_fix stands apart and works on transcript lines. No state
 * is kept between calls: block lists are mostly taken by value, moved through the steps and
 * returned.
 */
#include "text/section_tidy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "brand/voice.hpp"
#include "text/filters.hpp"
#include "text/headings.hpp"
#include "text/keys.hpp"
#include "text/repair.hpp"
#include "text/repeats.hpp"
#include "text/section_blocks.hpp"
#include "text/section_cleanup.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "text/terms.hpp"
#include "writing/article.hpp"

namespace quillory::text {

namespace {

constexpr double kAllowanceFactor = 1.2;
constexpr int64_t kWindowMs = 10'000;

bool is_text_block(const Block& block) {
  return std::holds_alternative<Paragraph>(block) || std::holds_alternative<List>(block);
}

bool is_quote(const Block& block) { return std::holds_alternative<Quote>(block); }

// The pieces between "\n"; a final "\n" leaves an empty last piece.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The number of pieces is the number of "\n" plus one, so an empty text gives one empty piece
  // and "a\n\nb" gives three. Joining the pieces with "\n" restores the text exactly, which
  // merge_transcript_fix relies on.
  std::vector<std::string_view> lines;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string_view::npos ? end : end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

// The labels section_prompt_text puts before its lines; a figure's and a
// quote's hold its frame id or time between the two parts.
constexpr std::string_view kHeadingLabel = "Heading: ";
constexpr std::string_view kParagraphLabel = "Paragraph: ";
constexpr std::string_view kSubHeadingLabel = "Sub-heading: ";
constexpr std::string_view kListLabel = "List: ";
constexpr std::string_view kFigureLabel = "Figure ";
constexpr std::string_view kFigureLabelEnd = ": ";
constexpr std::string_view kQuoteLabel = "Quote (at ";
constexpr std::string_view kQuoteLabelEnd = " ms): ";

// A figure shows its frame id and caption but not its alt text. The closing std::get throws for a
// block type that has no branch here.
std::string block_review_line(const Block& block) {
  std::string line;
  if (const auto* p = std::get_if<Paragraph>(&block)) {
    line = fmt::format("{}{}", kParagraphLabel, p->text);
  } else if (const auto* f = std::get_if<Figure>(&block)) {
    line = fmt::format("{}{}{}{}", kFigureLabel, f->frame_id, kFigureLabelEnd, f->caption);
  } else if (const auto* l = std::get_if<List>(&block)) {
    line = fmt::format("{}{}", kListLabel, join_strings(l->items, " | "));
  } else if (const auto* h = std::get_if<Heading>(&block)) {
    line = fmt::format("{}{}", kSubHeadingLabel, h->text);
  } else {
    const auto& q = std::get<Quote>(block);
    line = fmt::format("{}{}{}{}", kQuoteLabel, q.timestamp_ms, kQuoteLabelEnd, q.text);
  }
  return line + "\n";
}

// The length of `text` after `from` while `keep` holds for its bytes.
std::size_t run_length(std::string_view text, std::size_t from, bool (*keep)(char)) {
  // Stops at the first byte that fails or at the end of the text, so the result may be 0; callers
  // decide whether an empty run is acceptable.
  std::size_t end = from;
  while (end < text.size() && keep(text[end])) ++end;
  return end - from;
}

// A character outside this set ends the id: in "Figure a.b: x" the run is "a", what follows is not
// ": ", and so the text counts as having no label.
bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

// The length of "{start}{value}{end}" at the start of the text, where the
// value is a run that `keep` holds for; 0 when the text does not open so.
std::size_t framed_label_length(std::string_view text, std::string_view start, std::string_view end,
                                bool (*keep)(char), bool signed_value) {
  if (!text.starts_with(start)) return 0;
  std::size_t at = start.size();
  // Only quote times may carry a sign, so that a label printed for a negative time is recognised
  // again.
  if (signed_value && at < text.size() && text[at] == '-') ++at;
  const std::size_t value = run_length(text, at, keep);
  if (value == 0 || !text.substr(at + value).starts_with(end)) return 0;
  // `at` already includes the fixed start and a sign if there was one. "Quote (at 1500 ms): "
  // gives 10 + 4 + 6 = 20.
  return at + value + end.size();
}

// The length of the review label the text opens with, 0 for none.
std::size_t review_label_length(std::string_view text) {
  for (std::string_view label : {kHeadingLabel, kParagraphLabel, kSubHeadingLabel, kListLabel}) {
    if (text.starts_with(label)) return label.size();
  }
  if (std::size_t n = framed_label_length(text, kFigureLabel, kFigureLabelEnd, is_id_char, false))
    return n;
  return framed_label_length(text, kQuoteLabel, kQuoteLabelEnd, is_digit_char, true);
}

void strip_labels_in_place(std::string& text) {
  // Measure first, then erase: the view returned by strip_review_labels points into `text` and is
  // not valid after the change.
  const std::size_t n = text.size() - strip_review_labels(text).size();
  text.erase(0, n);
}

std::string fallback_warning(std::string_view error) {
  return fmt::format(
      "This section could not be written automatically ({}). The key points are shown instead "
      "\u2014 rewrite it in the editor.",
      error);
}

}  // namespace

std::vector<std::string> section_output_problems(
    const writing::SectionOutput& reply, std::span<const std::string> never_use_words,
    const std::unordered_set<std::string>& known_frame_ids, const TextIndex& index,
    QuoteRule quotes, const Language& language) {
  // The checks run on a separate working copy, so the caller's reply stays as the model gave it.
  writing::SectionOutput working = writing::insert_section_quote(reply);
  // Must follow insert_section_quote, or a quote added there would remain. Quotes are removed
  // before the checks, so under this rule they are not examined.
  if (quotes == QuoteRule::without_quotes) std::erase_if(working.blocks, is_quote);

  std::vector<std::string> problems =
      repair_article(working, known_frame_ids, index, language).problems;

  // Heading and texts become one string, so the word check runs once and adds at most one problem.
  // The "\n" between them keeps the last word of one text from fusing with the first of the next.
  std::string texts = working.heading;
  for (std::string_view t : flatten_text_lists(working.blocks)) {
    texts += '\n';
    texts += t;
  }
  if (auto never_use = brand::never_use_words_problem(never_use_words, texts)) {
    problems.push_back(std::move(*never_use));
  }
  return problems;
}

// The views borrow from `blocks` and must not be used after those blocks are changed or destroyed.
// Each list item is an entry of its own, and a figure gives its caption but not its alt text.
std::vector<std::string_view> flatten_text_lists(std::span<const Block> blocks) {
  std::vector<std::string_view> out;
  for (const Block& block : blocks) {
    if (const auto* l = std::get_if<List>(&block)) {
      out.insert(out.end(), l->items.begin(), l->items.end());
    } else if (const auto* f = std::get_if<Figure>(&block)) {
      out.push_back(f->caption);
    } else if (const auto* p = std::get_if<Paragraph>(&block)) {
      out.push_back(p->text);
    } else if (const auto* h = std::get_if<Heading>(&block)) {
      out.push_back(h->text);
    } else {
      out.push_back(std::get<Quote>(block).text);
    }
  }
  return out;
}

// Keeps text blocks in order while they fit. With a target of 100 the limit is 120: of blocks with
// 90, 50 and 25 words, the second is dropped (140) and the third kept (115). Figures, headings and
// quotes pass through uncounted.
std::vector<Block> keep_within_allowance(std::vector<Block> blocks, uint32_t target) {
  // The fraction is cut off, not rounded: a target of 99 gives 118.8 and so a limit of 118.
  const auto limit = static_cast<uint64_t>(static_cast<double>(target) * kAllowanceFactor);
  std::vector<Block> kept;
  kept.reserve(blocks.size());
  uint64_t total = 0;
  // Lets the first text block through whatever its length, so the limit alone never leaves a
  // section without text. A flag is used because `total` may still be 0 after a block without
  // words.
  bool text_kept = false;
  for (Block& block : blocks) {
    if (is_text_block(block)) {
      const uint64_t words = writing::count_paragraph_and_list_words(std::span(&block, 1), 0);
      // A later, shorter block may still fit, so a drop does not end the pass.
      if (text_kept && total + words > limit) continue;
      total += words;
      text_kept = true;
    }
    kept.push_back(std::move(block));
  }
  return kept;
}

namespace {

// The paragraph right after a quote loses the sentences that only say the
// quote again (near_duplicate), and goes when nothing is left.
std::vector<Block> drop_quote_echoes(std::vector<Block> blocks, const Language& language) {
  std::vector<Block> out;
  out.reserve(blocks.size());
  for (Block& block : blocks) {
    auto* p = std::get_if<Paragraph>(&block);
    // Looks at the last block kept, not the last one read. When a paragraph after a quote is
    // dropped entirely, the next paragraph now stands right after the quote and is checked too.
    const auto* quote = out.empty() ? nullptr : std::get_if<Quote>(&out.back());
    if (p != nullptr && quote != nullptr) {
      std::vector<std::string> kept;
      for (std::string& s : split_sentences(p->text, language)) {
        if (!near_duplicate(quote->text, s)) kept.push_back(std::move(s));
      }
      if (kept.empty()) continue;
      // The text is rebuilt even when no sentence was dropped, so the spacing between sentences is
      // the one join_sentences gives.
      p->text = join_sentences(kept);
    }
    out.push_back(std::move(block));
  }
  return out;
}

}  // namespace

std::vector<Block> tidy_section(std::vector<Block> blocks, const Language& language) {
  // Without any quote in the section, sentences that refer to one have nothing to point to and are
  // removed. With a quote they may stay, and only repetitions of it go.
  if (std::ranges::none_of(blocks, is_quote)) {
    blocks = pass_texts(std::move(blocks), drop_quote_reference_sentences);
  } else {
    blocks = drop_quote_echoes(std::move(blocks), language);
  }
  // Runs last because the steps above can empty paragraphs and leave headings with nothing beneath
  // them.
  return drop_loose_ends(std::move(blocks));
}

std::vector<Block> drop_loose_ends(std::vector<Block> blocks) {
  // The inner call runs first: removing dangling references can shorten the text under a
  // subheading, which the outer call then judges.
  blocks = drop_thin_subheadings(drop_dangling_references(std::move(blocks)));
  // The section has a heading of its own, so it should not open with a second one. The emptiness
  // test guards front(), which is undefined on an empty vector.
  if (!blocks.empty() && std::holds_alternative<Heading>(blocks.front())) {
    blocks.erase(blocks.begin());
  }
  return blocks;
}

Figure figure_for_frame(const media::FrameRecord& frame) {
  std::string label;
  if (frame.caption.has_value()) {
    label = *frame.caption;
  } else {
    // A time before the start is read as the start, never as "0:-5".
    const int64_t ms = std::max<int64_t>(frame.timestamp_ms, 0);
    // Part seconds are dropped, not rounded: 59,999 ms gives "0:59".
    label = fmt::format("Video frame at {}:{:02}", ms / 60'000, (ms / 1000) % 60);
  }
  return Figure{frame.id, label, label};
}

void append_missing_figures(std::vector<Block>& blocks,
                            std::span<const media::FrameRecord> frames) {
  // Starts with the ids already shown and grows as frames are added, so it covers both figures in
  // the blocks and repeats within `frames`.
  std::unordered_set<std::string> shown;
  for (const Block& block : blocks) {
    if (const auto* f = std::get_if<Figure>(&block)) shown.insert(f->frame_id);
  }
  for (const media::FrameRecord& frame : frames) {
    if (shown.insert(frame.id).second) blocks.emplace_back(figure_for_frame(frame));
  }
}

std::string section_prompt_text(const writing::ArticleSection& section) {
  std::string out = fmt::format("{}{}\n", kHeadingLabel, section.heading);
  for (const Block& block : section.blocks) out += block_review_line(block);
  return out;
}

// Labels may be stacked and mixed: "Heading: List: Tools" becomes "Tools". Each round removes at
// least one byte, so the loop ends. The result borrows from the argument, and a label further
// inside the text stays.
std::string_view strip_review_labels(std::string_view text) {
  while (const std::size_t n = review_label_length(text)) text.remove_prefix(n);
  return text;
}

writing::SectionOutput strip_review_labels(writing::SectionOutput reply) {
  strip_labels_in_place(reply.heading);
  for (Block& block : reply.blocks) {
    std::visit(
        [](auto& b) {
          using B = std::decay_t<decltype(b)>;
          // `b` is a reference, so its type has to be decayed before it can equal a plain block
          // type; without that, no comparison here would hold.
          if constexpr (std::is_same_v<B, List>) {
            for (std::string& item : b.items) strip_labels_in_place(item);
          } else if constexpr (std::is_same_v<B, Figure>) {
            strip_labels_in_place(b.caption);
            // The alt text is stripped as well, since it is a separate string and would otherwise
            // keep a copied label.
            strip_labels_in_place(b.alt);
          } else {
            strip_labels_in_place(b.text);
          }
        },
        block);
  }
  if (reply.quote) strip_labels_in_place(reply.quote->text);
  return reply;
}

writing::ArticleSection key_point_fallback_section(
    const writing::OutlineSection& outline, std::span<const media::FrameRecord> section_frames,
    std::string_view error, const TermContext& context, const SectionSources& sources,
    const Language& language) {
  std::vector<Block> blocks;
  blocks.reserve(section_frames.size() + 1);
  // The outline is const, so its key points are copied and the outline can be used again.
  blocks.emplace_back(List{outline.key_points});
  for (const media::FrameRecord& frame : section_frames) {
    blocks.emplace_back(figure_for_frame(frame));
  }
  const SectionMaterial material{outline.heading,
                                 sources.screen_text,
                                 sources.frames,
                                 sources.segments,
                                 shift_ms(outline.start_ms, -kWindowMs),
                                 shift_ms(outline.end_ms, kWindowMs)};
  // Cleaning comes before tidying, so the tidying sees the blocks as they will be shown, with
  // whatever the clean-up removed already gone.
  blocks = clean_section_blocks(context, std::move(blocks), material, language).blocks;

  writing::ArticleSection section{.id = outline.id,
                                  .heading = outline.heading,
                                  .start_ms = outline.start_ms,
                                  .end_ms = outline.end_ms,
                                  .blocks = tidy_section(std::move(blocks), language),
                                  .warnings = {fallback_warning(error)}};
  // Checked only now because the replacement is drawn from the tidied blocks in `section`; a
  // sentence removed earlier cannot end up as the heading.
  if (is_structure_label(section.heading)) {
    if (auto heading = heading_from_first_paragraph(section.blocks, language)) {
      section.heading = std::move(*heading);
    }
  }
  return section;
}

std::string merge_transcript_fix(std::string_view text, std::string_view corrected,
                                 std::span<const media::FrameRecord> frames) {
  const std::vector<std::string_view> lines = split_lines(text);
  const std::vector<std::string_view> fixed = split_lines(corrected);
  // Lines are paired by position, so a different count makes every pairing doubtful and the
  // original is returned whole. For three lines, even a correction with one extra final "\n" has
  // four pieces and is refused.
  if (lines.size() != fixed.size()) return std::string(text);
  std::vector<TimedText> shown;  // gathered once, not once per line
  for (const media::FrameRecord& frame : frames) {
    if (frame.visible_text.has_value()) shown.push_back({frame.timestamp_ms, *frame.visible_text});
  }
  std::vector<std::string> merged;
  merged.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line is decided on its own, so an unsuitable correction in one line does not cost the
    // others theirs.
    merged.push_back(accept_fixed_line(lines[i], fixed[i], std::span<const TimedText>(shown)));
  }
  return join_strings(merged, "\n");
}

}  // namespace quillory::text
