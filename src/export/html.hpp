// The HTML fragment of an editor document (no page head, no body element)
// for the HTML export, websites and WordPress, and the pieces it is made
// of: escaping, the inline HTML of text nodes, list items and quote
// paragraphs.
//
// Every text, attribute value and address is escaped; a link is written
// only for an href beginning "http://" or "https://" (exact, so no
// "javascript:" or capitalised scheme). Malformed nodes are read as empty
// or skipped (see render_common.hpp), never an error. Pure apart from the
// caller's ImageAddress; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "export/render_common.hpp"

namespace quillory::exports {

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

// The top-level nodes as h1..h6, p, ul / ol, blockquote and figure
// elements, joined with "\n". A picture is
// <figure><img src="…" alt="…" loading="lazy" /><figcaption>…</figcaption></figure>,
// the figcaption written also when empty; one whose address is nothing
// leaves no trace.
std::string render_html(const nlohmann::json& document, LevelOne level_one,
                        const ImageAddress& address);

// A rendered fragment inside the article's element, marked with the
// article's language and, when that is written right to left, its
// direction, so a page shows an Arabic or Hebrew article from the right
// whatever its first letter: <article lang="ar" dir="rtl">, "\n", the
// fragment, "\n", </article>. No lang without a language; the fragment
// empty, nothing between the tags.
std::string article_element_html(std::string_view fragment, std::string_view language);

}  // namespace quillory::exports
