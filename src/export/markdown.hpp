// The Markdown text of an editor document, for the Markdown file export and
// website content.
//
// Blocks are joined with "\n\n" (empty ones included): "#" × level
// headings, paragraphs, "- " or "1. " list lines, "> " quote paragraphs and
// "![alt](address)" pictures with an italic caption line (none for an
// empty caption; an alt text equal to the caption, both trimmed, is left
// empty, so the sentence is shown once). Marks wrap a run in order: bold
// "**", italic "*", a code span, link "[…](href)" only for an href
// beginning "http://" or "https://".
//
// A CommonMark reader must show the same text as the HTML export: text
// from a model or an editor never turns into markup, HTML or a link the
// document did not hold. So every text, alt text and caption goes through
// escape_markdown_text, the start of each block through
// guard_markdown_block (and a heading's closing "#" run is escaped), bold
// and italic delimiters sit inside the white space of their run (and are
// left out for a run of none), code keeps its text raw in a span fenced
// longer than any backtick run in it, and link and picture addresses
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
// before "\", "`", "*", "_", "[", "]" and "~".
std::string escape_markdown_text(std::string_view text);
// The text of a block, which must not open another block: leading spaces
// and tabs dropped (HTML does not show them), then a backslash before the
// marker it would start with: ">", one to six "#", "-" or "+" (each of
// the last three followed by a space, a tab or the end), a rule of "-"
// (only "-", spaces and tabs), or the "." or ")" after one to nine digits
// (followed likewise).
std::string guard_markdown_block(std::string text);
// `inner` between two `delimiter`s placed inside its leading and trailing
// spaces and tabs; `inner` unchanged when it holds nothing else.
std::string delimit_markdown(std::string_view inner, std::string_view delimiter);
// A code span of `text` as it is (line breaks as spaces): fenced by one
// more backtick than its longest run, padded by a space when it starts or
// ends with a backtick or with spaces at both ends; "" for no text.
std::string markdown_code_span(std::string_view text);
// An address that cannot end its link or picture early or carry markup.
std::string encode_markdown_address(std::string_view address);

}  // namespace quillory::exports
