// Sentence filters: remove, without a model, sentences that talk about the
// screen, the video, the speaker or the article, stock phrases, presenter
// references, pointers at quotes, restatements of quoted or on-screen text,
// repeated word pairs, framing repeats, and first sentences that point back
// at nothing; plus three report-only tests.
//
// The text forms cut with split_sentences, test each sentence on its own
// (phrase lists against the lower-cased sentence, plain substring search)
// and join the sentences that pass with one space, so a text whose sentences
// all fail becomes "". The filters of English phrases and words cut by the
// English rules (a text in another language holds none of them and comes
// back re-joined); the others take the text's language. Pure functions;
// any thread.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/blocks.hpp"
#include "text/sentences.hpp"

namespace quillory::text {

// The phrase list every caller hands to drop_overused_phrase_sentences.
inline constexpr std::array<std::string_view, 9> kOverusedPhrases = {
    "game-changer", "game changer", "unlock",   "dive into",      "delve",
    "tapestry",     "in today's",   "nowadays", "in this article"};

// A list of names, each a list of words ("Anna", or "Open", "Data").
using NameLists = std::vector<std::vector<std::string>>;

// Drops sentences holding a phrase about the screen, the video, the speaker
// or the article, a hype phrase, or beginning with a summary opener. A meta
// aside set off by commas ("As you can see here, the glue has to set.",
// "The glue, as shown in the video, sets.") goes alone: the rest of the
// sentence carries a fact or a step, and is then tested as above.
std::string drop_meta_sentences(std::string_view text);

// True when drop_meta_sentences would change a sentence of the text (drop
// it or take an aside out), beyond re-joining the sentences.
bool holds_meta_sentence(std::string_view text);

// True when some sentence holds one of the meta phrases.
bool mentions_meta_phrase(std::string_view text);

// Drops sentences whose lower-cased form holds one of the (lower-case)
// phrases. With no phrases the text is only re-joined.
std::string drop_overused_phrase_sentences(std::string_view text,
                                           std::span<const std::string_view> phrases);
std::string drop_overused_phrase_sentences(std::string_view text,
                                           const std::vector<std::string>& phrases);

// Drops sentences naming "the presenter", "the reviewer" or "the speaker",
// or naming one of the names. Words are maximal runs of word letters
// (word_core.hpp), compared case included: a one-word name is named by that
// word, a longer one by its words in sequence or by its first word alone
// ("Anna" of "Anna Berg"), never by a later word alone. Names and sentences
// compare in NFC ("Zoe" with a combining diaeresis names "Zoë").
std::string drop_presenter_references(std::string_view text, const NameLists& names,
                                      const Language& language);

// Drop sentences that point at a quote ("this quote", "the quoted", ...).
std::vector<std::string> drop_quote_references(const std::vector<std::string>& sentences);
std::string drop_quote_reference_sentences(std::string_view text);

// Drop sentences that restate what is shown or quoted: a sentence of six or
// more words with at least 0.8 of its trigrams in `screen`, or a sentence
// with a quoted passage of four or more words half of whose trigrams are in
// `transcript` or in `screen`.
std::vector<std::string> drop_sentences_repeating_quotes(const std::vector<std::string>& sentences,
                                                         const WordSet& screen,
                                                         const WordSet& transcript);
std::string drop_quote_restatements(std::string_view text, const WordSet& screen,
                                    const WordSet& transcript, const Language& language);

// Drops sentences sharing two consecutive three-letter word stems with one
// of the phrases (each a list of words). No phrases: the text unchanged.
std::string drop_repeated_ngram_sentences(std::string_view text, const NameLists& phrases,
                                          const Language& language);

// Drops sentences of five or more words half of whose trigrams (relative to
// the smaller set) repeat a sentence of five or more words of the other
// texts or a sentence kept earlier; a repeat stays when the next sentence
// opens with a back-pointing pronoun.
std::string drop_repeated_framing_sentences(std::string_view text,
                                            const std::vector<std::string>& other_texts,
                                            const Language& language);

// Paragraphs whose first sentence points back at nothing: after a paragraph
// (figures between them ignored) such a paragraph is merged into it; after
// a list or a quote it points at that and stays; after a heading or at the
// start its first sentence is dropped (and the paragraph with it when
// nothing is left). Other blocks are unchanged.
// "such as" never points back, nor does a demonstrative followed by a noun
// of its own ("In this wall the studs are 40 cm apart."); one standing
// alone or before a noun such as "reason" does ("For this reason …"). The
// words are English: other languages have none of them.
std::vector<Block> drop_dangling_references(std::vector<Block> blocks);

// True when two or more parts of the screen text (cut at "|" and ";", of at
// least eight characters after squashing) occur in the squashed text and
// make up a third of its characters at least: a text that names what the
// screen shows and says more is no echo.
bool echoes_screen_text(std::string_view text, std::string_view screen_text);

// True when the text repeats wording of the writing prompts or holds a
// frame line such as "f00012000 at 12000 ms".
bool is_prompt_leak(std::string_view text);

}  // namespace quillory::text
