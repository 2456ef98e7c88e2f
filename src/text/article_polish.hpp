// The article-wide passes once every section of an article exists: thin
// sections folded into the one before them, figures limited and shown once,
// captions cleaned, paragraphs that only echo a caption removed, one
// spelling of names, and the slug.
//
// Words are counted by util::count_words (white-space pieces, a piece of a
// script without spaces counting its ICU words). The article is changed in
// place; a field is assigned only when a pass changed its text. The slug,
// keywords, language, prompt version and generation report are never
// touched. None of these fails. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/frame_record.hpp"
#include "text/blocks.hpp"
#include "text/language.hpp"
#include "writing/article.hpp"

namespace quillory::text {

// The words of every paragraph and list item; headings, quotes and figures
// count nothing.
inline uint64_t section_word_count(std::span<const Block> blocks) {
  return writing::count_paragraph_and_list_words(blocks, 0);
}

// Whether a short section may be folded into the one before it: not when
// each section is one question, list item, step or lesson part of its own.
enum class ThinSections { fold, keep };

// With ThinSections::fold, from the second section on, each section of
// fewer than 50 words is folded into the last section kept before it: its
// blocks, warnings and removals appended after that section's own, the end
// the later of both; its id, heading and start are dropped. The first
// section always stays. Then, over all sections,
// drop_repeated_article_sentences, and per section drop_loose_ends.
// Sentences are cut by the rules of `language`, the article's. What each
// step takes out is noted in the sections' removals (text/removals.hpp).
void merge_thin_sections(std::vector<writing::ArticleSection>& sections, const Language& language,
                         ThinSections thin);

// Whether the job hides faces (its hide_faces option is not "off").
enum class Faces { shown, hidden };

// In order:
// 1. strip_lead_in_label over the title, the meta title, the section
//    headings and the heading blocks;
// 2. per section only the first n figures stay: n is 1 below 50 words,
//    else words / 50, at most 4;
// 3. across the article a frame is shown once (first wins); captions are
//    cleaned and rid of meta sentences, the alt text taken from the frame's
//    own cleaned caption when it has a non-empty one and the article's
//    language is English or unset (a frame's caption may be older than the
//    article's language), else
//    the figure's own alt cleaned; a figure whose alt
//    nearly repeats an accepted one (word_set_overlap) goes; with faces
//    hidden, person parts are cut from caption and alt;
// 4. a paragraph of at most 30 words goes when each of its words (word_set)
//    is a word of the figure right before or after it (its caption and its
//    frame's cleaned caption);
// 5. variants of the name in the video title take one spelling (the one the
//    frames' visible texts show) in every text field;
// 6. with a title of two or more words, normalize_name_spelling with it
//    over the same fields.
// What steps 2 to 4 take out is noted in the sections' removals.
void polish_article_text(writing::Article& article, std::span<const media::FrameRecord> frames,
                         std::string_view video_title, Faces faces);

// The text written in lower-case ASCII (unicode::to_ascii_latin: "Łódź w
// trzy dni" is "lodz w trzy dni"), cut at every character that is not an
// ASCII letter or digit, empty pieces skipped, the first 8 pieces joined
// with "-". When that leaves nothing, the same cut of the text itself
// lower-cased (full mapping); a text without ASCII letters or digits either
// way gives "".
std::string article_slug(std::string_view text);

}  // namespace quillory::text
