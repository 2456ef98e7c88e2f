// The word core that the name, term and mechanics passes compare: a piece
// of text without the characters at either end that are not alphanumeric
// (Unicode Alphabetic or a numeric category). Inner characters stay:
// "(Flowbase," gives "Flowbase", "e-mail." gives "e-mail", "I'm" stays.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillory::text {

// A view into `word`; "" when it holds no alphanumeric character.
std::string_view word_core(std::string_view word);

// The word core, lower-cased (full mapping, root locale).
std::string lower_core(std::string_view word);

}  // namespace quillory::text
