// The end checks of a finished article that both write paths run before
// "article.json" is written: repeated and empty parts taken out, and the
// quality gate that refuses an article too thin for its video.
//
// Words are counted by util::count_words (white-space pieces, a piece of a
// script without spaces counting its ICU words), the transcript's too. The
// near-repeat test is word_set_overlap. Sections whose id begins with the
// two bytes "x-" are the fixed lists beside the body; the gate does not
// count them. Pure functions except drop_empty_and_repeated_parts, which writes one log
// line; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "writing/article.hpp"

namespace quillory::text {

// True when a paragraph or quote has a word, or a list has an item (an
// empty item counts); headings and figures never count.
bool section_has_text(std::span<const writing::Block> blocks);

// Three passes, changing the article in place:
// 1. a section whose heading key (letters and digits of the lower-cased
//    heading) equals an earlier kept one is absorbed by the first such
//    section: its blocks are appended except those that repeat what the
//    absorber holds by then (a figure of the same frame, a list with the
//    same items in order, a paragraph nearly repeating one of more than 5
//    words), and the absorber's end grows to the later end;
// 2. a section without text goes, its figures moving to the end of the
//    last section kept before it (lost when there is none);
// 3. an FAQ item goes when its trimmed answer equals an earlier kept one,
//    or its answer has more than 5 words and nearly repeats one.
// Returns the number of sections absorbed, sections removed and items
// dropped.
uint64_t clean_article_sections(writing::Article& article);

// Which write path logs: the target of its log line.
enum class WritePath { thorough, fast };

// clean_article_sections, then, when it took anything out, the info line
// "gate: {n} empty or repeated part(s) taken out" on the path's target.
void drop_empty_and_repeated_parts(writing::Article& article, WritePath path);

// Where the model a step used runs, so a sentence to the user names what
// they can change: a free model on this computer, or a cloud provider's.
enum class ModelPlace { local, cloud };

// Transcripts this long hold plenty of speech: the gate below applies, and
// a short facts list is the model's failing, not the video's.
inline constexpr uint64_t kFullOfSpeechWords = 600;

// The sentence an article with nothing to show fails with when the video
// held little speech.
inline constexpr std::string_view kTooFewFacts =
    "Too few facts could be taken from this video to write an article from it.";

// An article without a counted section (id not beginning "x-", with text)
// fails with too_few_facts_message, however short the video (an article
// that has sections but lost its intro and conclusion to the framing
// fallback is not empty). Otherwise success below kFullOfSpeechWords
// transcript words; from there on the counted sections and their paragraph
// and list words must reach 2 and 80 (600 to 647 words), 2 and T / 8 (648
// to 1499), or 3 and 200 (1500 and more); else the user's sentence naming
// what was left and where to choose a larger model (or, for the cloud,
// another provider).
std::expected<void, std::string> check_article_quality(const writing::Article& article,
                                                       uint64_t transcript_words,
                                                       ModelPlace writer);

// Why an article could not be written from the facts the model took out:
// for a transcript of kFullOfSpeechWords words or more, that the model gave
// too few and where to choose a larger model (or another provider);
// otherwise that the video held too few.
std::string too_few_facts_message(uint64_t transcript_words, ModelPlace model);

}  // namespace quillory::text
