// The fallback font files, byte for byte, built into the program by the
// assembler from Debian's font packages (see fallback_font_data.cpp).
// Static data; any thread.
#pragma once

#include <string_view>

namespace quillory::exports::pdf {

std::string_view noto_arabic_regular_ttf();
std::string_view noto_arabic_bold_ttf();
std::string_view noto_hebrew_regular_ttf();
std::string_view noto_hebrew_bold_ttf();
std::string_view noto_devanagari_regular_ttf();
std::string_view noto_devanagari_bold_ttf();
std::string_view noto_thai_regular_ttf();
std::string_view noto_thai_bold_ttf();
std::string_view droid_sans_fallback_ttf();
std::string_view noto_sans_regular_ttf();
std::string_view noto_sans_bold_ttf();
std::string_view noto_symbols2_regular_ttf();

}  // namespace quillory::exports::pdf
