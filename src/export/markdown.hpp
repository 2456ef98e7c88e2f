// The Markdown text of an editor document, for the Markdown file export and
// website content.
//
// Blocks are joined with "\n\n" (empty ones included): "#" × level
// headings, paragraphs, "- " or "1. " list lines, "> " quote lines and
// "![alt](address)" pictures with an italic caption line. Marks wrap a
// run in order: bold "**", italic "*", code "`", link "[…](href)" only for
// an href beginning "http://" or "https://".
//
// Text that came from a model or an editor must not turn into HTML or a
// link the document did not hold, so every text, alt text and caption has
// "&" written "&amp;", "<" written "&lt;" and a backslash before "\", "["
// and "]" (readers show the same characters), and link and picture
// addresses percent-encode space, "<", ">", "(", ")", the double quote and
// control characters. Malformed nodes are read as empty or skipped (see
// render_common.hpp). Pure apart from the caller's ImageAddress; any
// thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "export/render_common.hpp"

namespace quillory::exports {

std::string render_markdown(const nlohmann::json& document, LevelOne level_one,
                            const ImageAddress& address);

// A text as Markdown shows it unchanged and never as markup of HTML or links.
std::string escape_markdown_text(std::string_view text);
// An address that cannot end its link or picture early or carry markup.
std::string encode_markdown_address(std::string_view address);

}  // namespace quillory::exports
