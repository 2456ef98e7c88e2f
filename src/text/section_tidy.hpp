// The deterministic steps a written section passes through between the
// model calls that write it: the check of a section reply before it is
// kept, the trim to its word allowance, figures put back after a rewrite,
// the plain text the reviewing models read, the stand-in section when
// writing failed for good, and the merge of a model's transcript fix.
//
// Words are counted by util::count_words (white-space pieces, a piece of a
// script without spaces counting its ICU words); the words of a list are
// those of its items. Text blocks are paragraphs and lists. None of these
// fails. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "text/blocks.hpp"
#include "text/numbers.hpp"
#include "text/term_context.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::text {

// Whether a reply's quotes count: the write stage leaves them out while it
// translates, as a quote must stand in the video's own words.
enum class QuoteRule { keep_quotes, without_quotes };

// What is wrong with a section reply, empty when it may be kept: the
// problems repair_article finds in the reply with its quote moved into the
// blocks (quote blocks left out under without_quotes), then the never-use
// problem over the heading and every block text (figure captions
// included). Numbers are read as `language`, the article's, writes them.
// The reply is not changed.
std::vector<std::string> section_output_problems(
    const writing::SectionOutput& reply, std::span<const std::string> never_use_words,
    const std::unordered_set<std::string>& known_frame_ids, const TextIndex& index,
    QuoteRule quotes, const Language& language);

// The texts of the blocks in block order: paragraph, heading and quote
// texts, every list item, figure captions (never ids or alt texts).
std::vector<std::string_view> flatten_text_lists(std::span<const Block> blocks);

// The blocks within the allowance of target × 1.2 words (truncated):
// going through the text blocks in order, one that would take the running
// count past the limit is dropped unless no text block was kept yet (the
// first always stays, and later shorter ones may still fit); other blocks
// stay. Only for a writer that was told the section's length and has no
// later pass that shortens (the fast article); a section of the thorough
// path is shortened by its review, never here.
std::vector<Block> keep_within_allowance(std::vector<Block> blocks, uint32_t target);

// Loose ends after any rewrite, nothing dropped for length: without a
// quote block, sentences pointing at a quote go (emptied paragraphs, items
// and lists with them); with one, the paragraph right after a quote loses
// the sentences that say the quote again (near_duplicate), emptied, it
// goes; then drop_loose_ends. Sentences are cut by the rules of
// `language`, the article's.
std::vector<Block> tidy_section(std::vector<Block> blocks, const Language& language);

// drop_dangling_references, drop_thin_subheadings, and a heading block
// left first removed (the section heading already stands above it).
std::vector<Block> drop_loose_ends(std::vector<Block> blocks);

// The figure of a frame: its caption when it has one (even an empty one),
// else "Video frame at m:ss" from its time (minutes not padded); the alt
// text the same.
Figure figure_for_frame(const media::FrameRecord& frame);

// Appends figure_for_frame of each frame, in order, that no figure of the
// blocks shows yet (by frame id); a frame listed twice gets one figure.
// Existing blocks are left as they are.
void append_missing_figures(std::vector<Block>& blocks, std::span<const media::FrameRecord> frames);

// "Heading: {heading}\n", then one line per block, each ending in "\n":
// "Paragraph: {text}", "Figure {frameId}: {caption}", "List: {items joined
// with " | "}", "Sub-heading: {text}", "Quote (at {timestampMs} ms): {text}".
std::string section_prompt_text(const writing::ArticleSection& section);

// The text without the labels section_prompt_text prints ("Heading: ",
// "Paragraph: ", "Sub-heading: ", "List: ", "Figure {id}: " with an id of
// ASCII letters, digits, "_" or "-", "Quote (at {ms} ms): " with a
// decimal time), however many stand at its very start.
std::string_view strip_review_labels(std::string_view text);

// A rewrite of a section's prompt text with those labels taken off its
// heading, every block's texts (figure captions and alt texts, list items)
// and its quote: a model copies them back, and each pass would add a layer.
writing::SectionOutput strip_review_labels(writing::SectionOutput reply);

// The job's material the section clean-up reads beside the run's terms.
struct SectionSources {
  std::string_view screen_text;                // the section's screen text, echoes of it go
  std::span<const media::FrameRecord> frames;  // all of the job's frames
  std::span<const media::Segment> segments;    // all of the transcript's segments
};

// The section shown when writing it failed for good: the outline section's
// id, heading and range, one list of its key points followed by the figure
// of each of its frames, cleaned with clean_section_blocks for its range
// widened by 10,000 ms on each side and tidied (tidy_section); a heading that
// is only a structure word is replaced by one made from the first
// paragraph when that gives one. Its one warning names `error`. Sentences
// are cut by the rules of `language`, the article's.
writing::ArticleSection key_point_fallback_section(
    const writing::OutlineSection& outline, std::span<const media::FrameRecord> section_frames,
    std::string_view error, const TermContext& context, const SectionSources& sources,
    const Language& language);

// The transcript text with each line replaced by accept_fixed_line of it
// and the corrected line at the same position. Lines are the pieces
// between "\n" (a final "\n" leaves an empty last line); when the two texts
// have different numbers of lines the text comes back unchanged.
std::string merge_transcript_fix(std::string_view text, std::string_view corrected,
                                 std::span<const media::FrameRecord> frames);

}  // namespace quillory::text
