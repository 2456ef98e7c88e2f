// The plain text of an editor document, the article text of a social-post
// request: headings (each after an empty line), paragraphs and "- " list
// entries, one per line; quotes, pictures, marks and link addresses leave
// no trace.
//
// Pure functions; any thread. Malformed nodes are read as empty.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace quillory::exports {

// All text under one node: for each element of its "content" array, its
// "text" when that is a string, otherwise node_text of the element, with
// nothing between them; "" without a "content" array.
std::string node_text(const nlohmann::json& node);

// The document's top-level entries joined with "\n": a heading as "\n"
// and its text, a paragraph as its text, each child of a bulletList or
// orderedList as "- " and node_text of the child's first block (ordered
// lists are not numbered). Other nodes are left out; nothing is trimmed
// or added at the end.
std::string article_plain_text(const nlohmann::json& document);

}  // namespace quillory::exports
