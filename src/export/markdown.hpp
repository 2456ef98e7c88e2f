// The Markdown text of an editor document, for the Markdown file export and
// website content.
//
// Blocks are joined with "\n\n" (empty ones included): "#" × level
// headings, paragraphs, "- " or "1. " list lines, "> " quote paragraphs and
// "![alt](address)" pictures with an italic caption line (none for an
// empty caption; the alt text kept also when the caption repeats it, as
// screen and feed readers read only it). A list right after a list of its
// kind (empty blocks between do not part them) takes the other marker, "* "
// or "1) ", so a reader keeps the two apart. A run is a code span or its
// text, in "**", "*" or "***" for bold, italic or both, inside a link
// "[…](href)" (only for an href beginning "http://" or "https://").
//
// A CommonMark reader must show the same text as the HTML export: text
// from a model or an editor never turns into markup, HTML or a link the
// document did not hold. So every text, alt text and caption goes through
// escape_markdown_text, the start of each block through
// guard_markdown_block (and a heading's closing "#" run is escaped), bold
// and italic go through emphasis_markdown with the characters beside the
// run, code keeps its text raw in a span fenced longer than any backtick
// run in it (its bold or italic left out where a neighbouring letter
// would keep the delimiters from working), and link and picture addresses
// percent-encode space, "<", ">", "(", ")", the double quote and control
// characters. Malformed nodes are read as empty or skipped (see
// render_common.hpp). Pure apart from the caller's ImageAddress; any
// thread. The editor page's Markdown copy (front end) follows the same
// rules with its own copy of these four functions, checked against the
// same table of cases.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "export/render_common.hpp"

namespace quillory::exports {

std::string render_markdown(const nlohmann::json& document, LevelOne level_one,
                            const ImageAddress& address);

// Inline text as Markdown shows it unchanged: a line break becomes a space
// (as HTML shows it), "&" and "<" become entities, and a backslash goes
// before "\", "`", "*", "_", "[", "]" and "~", and before a "!" that ends
// the text (a link after it would make it a picture).
std::string escape_markdown_text(std::string_view text);
// The text of a block, which must not open another block: leading spaces
// and tabs dropped (HTML does not show them), then a backslash before the
// marker it would start with: ">", one to six "#", "-" or "+" (each of
// the last three followed by a space, a tab, a form feed, a vertical tab
// or the end), a rule of "-" (only "-", spaces and tabs), or the "." or
// ")" after one to nine digits (followed likewise).
std::string guard_markdown_block(std::string text);
// Bold or italic `text` (not yet escaped) between two `delimiter`s, as a
// CommonMark reader shows it beside `before` and `after`, the characters
// just outside (each one character, or "" at the edge of a line). White
// space at its edges stays outside the delimiters. A delimiter next to
// punctuation or a symbol at the text's edge works only with white space
// or punctuation beside it, so beside anything else (a letter, a digit, a
// symbol) that edge's punctuation and symbols stay outside too. With
// nothing left between them, or no delimiter, the text alone. Every piece
// is escaped by escape_markdown_text.
std::string emphasis_markdown(std::string_view text, std::string_view delimiter,
                              std::string_view before, std::string_view after);
// A code span of `text` as it is (line breaks as spaces): fenced by one
// more backtick than its longest run, padded by a space when it starts or
// ends with a backtick or with spaces at both ends; "" for no text.
std::string markdown_code_span(std::string_view text);
// An address that cannot end its link or picture early or carry markup.
std::string encode_markdown_address(std::string_view address);

}  // namespace quillory::exports
