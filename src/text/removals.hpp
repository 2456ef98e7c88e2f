// The removal record of the text passes: what a pass took out of the
// writer's text or replaced, noted by comparing its input with its output,
// so the passes themselves stay pure and each caller names the pass and
// its reason once.
//
// A text's pieces are the sentences of its paragraphs (split_sentences),
// each list item, heading, quote and figure caption, and the section's
// heading. A piece is still held when the output, past case, punctuation
// and white space (normalize_for_match), holds it as a run of whole words;
// a piece edited in place (a clause cut, a number replaced) is no longer
// held and is noted as it stood. Pieces without a letter or digit are not
// noted. Pure functions; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/blocks.hpp"
#include "text/language.hpp"
#include "writing/article.hpp"

namespace quillory::text {

using writing::Removal;

// What every note of one pass shares.
struct PassNote {
  std::string_view pass;    // the pass's name ("drop_caption_echoes")
  std::string_view reason;  // why it takes text out, in one sentence
};

// Appends a removal (with `part`) for each of the `before` pieces that no
// piece of `after` holds.
void note_removed_pieces(std::vector<Removal>& record, const PassNote& note, std::string_view part,
                         std::span<const std::string> before, std::span<const std::string> after);

// The pieces of the sections, their headings included, in order.
std::vector<std::string> section_texts(std::span<const writing::ArticleSection> sections,
                                       const Language& language);

// The same over blocks; the removals have no part (gather_removals gives
// them their section's id).
void note_removed_blocks(std::vector<Removal>& record, const PassNote& note,
                         std::span<const Block> before, std::span<const Block> after,
                         const Language& language);

// Over the sections of an article, where a pass may move text from one
// section to another: each piece of a section of `before` (its heading
// too) that no section of `after` holds is noted, with the section's id as
// its part, in the removals of the section of `after` with that id, else
// of the nearest one before it that is still there, else of the first.
// Nothing is noted when `after` is empty.
void note_removed_sections(const PassNote& note, std::span<const writing::ArticleSection> before,
                           std::vector<writing::ArticleSection>& after, const Language& language);

// One framing text of an article and the part it is ("summary").
struct FramingField {
  std::string_view part;
  std::string_view text;
};

// The title, summary, intro, conclusion, meta title, meta description and
// each FAQ question and answer (all as "faq"), in that order, of an article
// or of a framing on its way into one.
template <typename Framed>
std::vector<FramingField> framing_fields(const Framed& a) {
  std::vector<FramingField> out = {{"title", a.title},
                                   {"summary", a.summary},
                                   {"intro", a.intro},
                                   {"conclusion", a.conclusion},
                                   {"meta_title", a.seo.meta_title},
                                   {"meta_description", a.seo.meta_description}};
  for (const writing::FaqItem& item : a.faq) {
    out.push_back({"faq", item.question});
    out.push_back({"faq", item.answer});
  }
  return out;
}

// Each piece of a field of `before` that the fields of `after` with the
// same part do not hold, with that part.
void note_removed_fields(std::vector<Removal>& record, const PassNote& note,
                         std::span<const FramingField> before, std::span<const FramingField> after,
                         const Language& language);

// The framing (into the generation record, made when missing) and the
// sections (note_removed_sections) of the article before and after a pass.
void note_removed_article(const PassNote& note, const writing::Article& before,
                          writing::Article& after);

// Runs `pass` over the article in place and notes what it took out.
template <class Pass>
void noted_article(const PassNote& note, writing::Article& article, const Pass& pass) {
  const writing::Article before = article;
  pass(article);
  note_removed_article(note, before, article);
}

// Runs `pass` over the blocks and notes what it took out.
template <class Pass>
std::vector<Block> noted_blocks(std::vector<Removal>& record, const PassNote& note,
                                std::vector<Block> blocks, const Language& language,
                                const Pass& pass) {
  const std::vector<Block> before = blocks;
  std::vector<Block> after = pass(std::move(blocks));
  note_removed_blocks(record, note, before, after, language);
  return after;
}

// Runs `pass` over the sections in place and notes what it took out.
template <class Pass>
void noted_sections(const PassNote& note, std::vector<writing::ArticleSection>& sections,
                    const Language& language, const Pass& pass) {
  const std::vector<writing::ArticleSection> before = sections;
  pass(sections);
  note_removed_sections(note, before, sections, language);
}

}  // namespace quillory::text
