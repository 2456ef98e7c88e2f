// The plain text of a section that the reviewing and editing models read,
// one labelled line per block, and those labels taken off again where a
// model copied them back. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "writing/article.hpp"
#include "writing/replies.hpp"

namespace quillory::text {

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

}  // namespace quillory::text
