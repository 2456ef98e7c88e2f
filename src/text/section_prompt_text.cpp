/*
 * Prints a section as labelled lines and takes the same labels off a model's reply. Both
 * directions read one set of constants, so a changed label is printed and recognised alike. The
 * reply overload of strip_review_labels sends each text through strip_labels_in_place to the
 * string_view overload, which removes one label at a time until review_label_length finds none.
 */
#include "text/section_prompt_text.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "text/blocks.hpp"
#include "text/strings.hpp"

namespace quillory::text {

namespace {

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
    // Whatever is left must be a quote; std::get throws for any other type, so a new block type
    // needs its own branch above.
    const auto& q = std::get<Quote>(block);
    line = fmt::format("{}{}{}{}", kQuoteLabel, q.timestamp_ms, kQuoteLabelEnd, q.text);
  }
  return line + "\n";
}

// The length of `text` after `from` while `keep` holds for its bytes.
std::size_t run_length(std::string_view text, std::size_t from, bool (*keep)(char)) {
  std::size_t end = from;
  while (end < text.size() && keep(text[end])) ++end;
  return end - from;
}

// Plain ranges keep this to ASCII whatever the locale, and bytes with a negative char value simply
// fail the test.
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
  // The sign is stepped over but not counted as part of the value, so a lone "-" without digits is
  // still refused.
  if (signed_value && at < text.size() && text[at] == '-') ++at;
  const std::size_t value = run_length(text, at, keep);
  // An empty value is no label. For "Figure f12: Menu" the parts are 7, 3 and 2 bytes, which gives
  // 12.
  if (value == 0 || !text.substr(at + value).starts_with(end)) return 0;
  return at + value + end.size();
}

// The length of the review label the text opens with, 0 for none.
std::size_t review_label_length(std::string_view text) {
  for (std::string_view label : {kHeadingLabel, kParagraphLabel, kSubHeadingLabel, kListLabel}) {
    // None of these labels is the beginning of another, so their order does not matter.
    if (text.starts_with(label)) return label.size();
  }
  if (std::size_t n = framed_label_length(text, kFigureLabel, kFigureLabelEnd, is_id_char, false))
    return n;
  return framed_label_length(text, kQuoteLabel, kQuoteLabelEnd, is_digit_char, true);
}

void strip_labels_in_place(std::string& text) {
  // The stripped view is a suffix of this same string, so the difference in size is the length of
  // the labels. It is taken before erase, which would invalidate the view.
  const std::size_t n = text.size() - strip_review_labels(text).size();
  text.erase(0, n);
}

}  // namespace

std::string section_prompt_text(const writing::ArticleSection& section) {
  std::string out = fmt::format("{}{}\n", kHeadingLabel, section.heading);
  for (const Block& block : section.blocks) out += block_review_line(block);
  return out;
}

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
          if constexpr (std::is_same_v<B, List>) {
            for (std::string& item : b.items) strip_labels_in_place(item);
          } else if constexpr (std::is_same_v<B, Figure>) {
            strip_labels_in_place(b.caption);
            strip_labels_in_place(b.alt);
          } else {
            // Paragraphs, headings and quotes share this branch through their `text` member; a
            // block type without one would not compile here.
            strip_labels_in_place(b.text);
          }
        },
        block);
  }
  // The reply's quote is held beside its blocks, so the loop above does not reach it.
  if (reply.quote) strip_labels_in_place(reply.quote->text);
  return reply;
}

}  // namespace quillory::text
