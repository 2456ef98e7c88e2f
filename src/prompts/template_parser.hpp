// Parser of the prompt template language: text with output tags in double
// braces and if/elif/else/endif and for/endfor blocks in brace-percent tags.
//
// What the parser settles once, so rendering never has to: one line end at
// the very end of the source is dropped; white space (not line ends) between
// the start of a line and a block tag is removed; the first line end right
// after a block tag is removed (CR LF counts as one). Output tags keep the
// text around them. Blocks nest at most 64 deep, so neither parsing nor
// rendering can exhaust the stack. Pure function; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "prompts/template_syntax.hpp"

namespace quillory::prompts {

// Error: "syntax error (line N): <what>", among them "blocks are nested more
// than 64 deep" at the 65th open block; nothing is kept of the source.
std::expected<ParsedTemplate, std::string> parse_template(std::string_view source);

}  // namespace quillory::prompts
