// Small stateless helpers that other stages and the exporters share with
// the frame code: the HTML of editor-document list items and block quotes
// (with the inline HTML they are made of), the word count of a section's
// blocks, and the number of list items of a list article.
//
// Editor-document nodes are parsed JSON values; anything malformed (a
// missing or non-array "content", a "text" that is not a string, an unknown
// mark) is read as empty or skipped, never an error. Pure functions; any
// thread.
//
// Also here, for the stage bodies: the stop request of a stage run as a flag
// and as a cancel token for its network calls.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "jobs/stage.hpp"
#include "util/cancel.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

// "&" -> "&amp;" first, then "<", ">" and the double quote; the apostrophe
// and everything else stay.
std::string escape_html(std::string_view text);

// Appends the inline HTML of an array of text nodes: each node's escaped
// "text", wrapped by its "marks" in order ("bold" <strong>, "italic" <em>,
// "code" <code>, "link" <a href> only for an href beginning "http://" or
// "https://"); other marks change nothing. A value that is not an array
// appends nothing.
void render_inline_html(const nlohmann::json& nodes, std::string& out);

// For each list-item node: "<li>", the inline HTML of each of its children's
// "content" joined with one space, "</li>"; nothing between items.
void render_list_items_html(const nlohmann::json& items, std::string& out);

// For each child of a block quote: "<p>", the inline HTML of its "content",
// "</p>"; nothing between children.
void render_quote_paragraphs_html(const nlohmann::json& children, std::string& out);

// The paragraph-and-list word count lives with the article records, so
// that the text passes below the stages count the same way.
using writing::count_paragraph_and_list_words;

// The number of list items of a list article: the sections whose id does
// not begin with "x-", the prefix of the fixed extra sections (an id
// shorter than two characters, "-" included, counts).
std::uint64_t count_items_without_dash_prefix(std::span<const writing::ArticleSection> sections);

// Whether the job's control holds a pause or cancel request.
bool stop_requested(const jobs::StageContext& context);
// A token that reports that request; it ends a network call in flight.
// Requires: the context outlives the token.
util::CancelToken stage_cancel_token(const jobs::StageContext& context);

}  // namespace quillory::pipeline
