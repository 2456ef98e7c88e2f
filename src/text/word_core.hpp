// The word characters of the text passes and the word core that the name,
// term and mechanics passes compare.
//
// A word character is alphanumeric (Unicode Alphabetic or a numeric
// category) or a combining mark (Mn, Mc), so a decomposed "cafe\u0301" or
// "Zoe\u0308" stays one word; a word letter is Alphabetic or a combining
// mark. The word core is a piece of text without the characters at either
// end that are not word characters. Inner characters stay: "(Flowbase,"
// gives "Flowbase", "e-mail." gives "e-mail", "I'm" stays. Pure functions;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillory::text {

bool is_word_char(char32_t c);
bool is_word_letter(char32_t c);

// A view into `word`; "" when it holds no word character.
std::string_view word_core(std::string_view word);

// The word core, lower-cased (full mapping, root locale).
std::string lower_core(std::string_view word);

}  // namespace quillory::text
