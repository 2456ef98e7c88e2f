/*
 * Records which pieces of an article a pass took out, by comparing the text before and after it.
 * Both sides are broken into pieces; those that remain are joined into one key of normalised
 * words, and each earlier piece not found in that key becomes a Removal with its original wording.
 * Changes that normalising levels out leave no record. Losses from sections are stored with a
 * surviving section, those from framing fields with the article's generation data.
 */
#include "text/removals.hpp"

#include <algorithm>
#include <string>

#include "text/keys.hpp"
#include "text/sentences.hpp"

namespace quillory::text {
namespace {

using writing::ArticleSection;

// The pieces of the blocks, as they stand.
std::vector<std::string> block_pieces(std::span<const Block> blocks, const Language& language) {
  // Paragraphs are split so that one lost sentence is recorded alone; a list item, heading, quote
  // or caption is one piece, and a changed word in it makes the whole piece count as lost.
  std::vector<std::string> out;
  for (const Block& block : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      std::ranges::move(split_sentences(p->text, language), std::back_inserter(out));
    } else if (const auto* l = std::get_if<List>(&block)) {
      out.insert(out.end(), l->items.begin(), l->items.end());
    } else if (const auto* h = std::get_if<Heading>(&block)) {
      out.push_back(h->text);
    } else if (const auto* q = std::get_if<Quote>(&block)) {
      out.push_back(q->text);
    } else {
      out.push_back(std::get<Figure>(block).caption);
    }
  }
  return out;
}

// The match key of every piece, each between spaces, so that a piece is
// held only as whole words.
std::string held_key(std::span<const std::string> pieces) {
  // "The tool works." and "It’s fast" give " the tool works it s fast ". The space at both ends
  // lets the first and last words match like the others, and empty keys are left out so that no
  // double space breaks a match across pieces.
  std::string out = " ";
  for (const std::string& piece : pieces) {
    const std::string key = normalize_for_match(piece);
    if (!key.empty()) out.append(key).append(" ");
  }
  return out;
}

bool holds(const std::string& key, std::string_view piece) {
  const std::string wanted = normalize_for_match(piece);
  // A piece with no letters or digits counts as held, so an empty caption is not reported. The
  // added spaces keep "art" from being found inside "start".
  return wanted.empty() || key.find(" " + wanted + " ") != std::string::npos;
}

void note_lost(std::vector<Removal>& record, const PassNote& note, std::string_view part,
               std::span<const std::string> before, const std::string& after_key) {
  for (const std::string& piece : before) {
    if (holds(after_key, piece)) continue;
    record.push_back({.pass = std::string(note.pass),
                      .part = std::string(part),
                      .text = piece,
                      .reason = std::string(note.reason)});
  }
}

std::vector<std::string> section_pieces(const ArticleSection& section, const Language& language) {
  std::vector<std::string> out = {section.heading};
  std::ranges::move(block_pieces(section.blocks, language), std::back_inserter(out));
  return out;
}

// The section of `after` that takes the notes of before[i].
ArticleSection* home_of(std::span<const ArticleSection> before, std::size_t i,
                        std::vector<ArticleSection>& after) {
  // Tries the section itself, then the ones before it, nearest first. With a, b, c before and a, c
  // after, the notes of b go to a; if none of them is left, the first section takes them. `after`
  // must not be empty.
  for (std::size_t k = i + 1; k-- > 0;) {
    const auto it = std::ranges::find(after, before[k].id, &ArticleSection::id);
    if (it != after.end()) return &*it;
  }
  return &after.front();
}

}  // namespace

void note_removed_pieces(std::vector<Removal>& record, const PassNote& note, std::string_view part,
                         std::span<const std::string> before, std::span<const std::string> after) {
  note_lost(record, note, part, before, held_key(after));
}

std::vector<std::string> section_texts(std::span<const ArticleSection> sections,
                                       const Language& language) {
  std::vector<std::string> out;
  for (const ArticleSection& s : sections)
    std::ranges::move(section_pieces(s, language), std::back_inserter(out));
  return out;
}

void note_removed_blocks(std::vector<Removal>& record, const PassNote& note,
                         std::span<const Block> before, std::span<const Block> after,
                         const Language& language) {
  note_lost(record, note, "", block_pieces(before, language),
            held_key(block_pieces(after, language)));
}

void note_removed_sections(const PassNote& note, std::span<const ArticleSection> before,
                           std::vector<ArticleSection>& after, const Language& language) {
  if (after.empty()) return;
  // One key covers all sections, so a sentence moved to another section is not lost. The removals
  // added below are no part of the pieces and cannot change it.
  const std::string key = held_key(section_texts(after, language));
  for (std::size_t i = 0; i < before.size(); ++i) {
    std::vector<Removal> lost;
    note_lost(lost, note, before[i].id, section_pieces(before[i], language), key);
    if (lost.empty()) continue;
    std::vector<Removal>& into = home_of(before, i, after)->removals;
    std::ranges::move(lost, std::back_inserter(into));
  }
}

void note_removed_fields(std::vector<Removal>& record, const PassNote& note,
                         std::span<const FramingField> before, std::span<const FramingField> after,
                         const Language& language) {
  for (const FramingField& field : before) {
    std::vector<std::string> kept;
    // Only fields of the same part are compared, so a sentence moved to another part is recorded.
    // If the part is gone, `kept` stays empty and each sentence with words in it is lost.
    for (const FramingField& a : after) {
      if (a.part == field.part)
        std::ranges::move(split_sentences(a.text, language), std::back_inserter(kept));
    }
    note_lost(record, note, field.part, split_sentences(field.text, language), held_key(kept));
  }
}

void note_removed_article(const PassNote& note, const writing::Article& before,
                          writing::Article& after) {
  const Language language(after.language);
  std::vector<Removal> lost;
  note_removed_fields(lost, note, framing_fields(before), framing_fields(after), language);
  if (!lost.empty()) {
    // Created only when there is something to store, so an article that lost no framing text does
    // not gain generation data.
    if (!after.generation) after.generation.emplace();
    std::ranges::move(lost, std::back_inserter(after.generation->removals));
  }
  note_removed_sections(note, before.sections, after.sections, language);
}

}  // namespace quillory::text
