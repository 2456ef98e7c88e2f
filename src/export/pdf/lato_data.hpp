// The embedded Lato font files, byte for byte; defined in the source that
// embed_fonts.cmake generates at build time. Static data; any thread.
#pragma once

#include <string_view>

namespace quillory::exports::pdf {

std::string_view lato_regular_ttf();
std::string_view lato_bold_ttf();
std::string_view lato_italic_ttf();

}  // namespace quillory::exports::pdf
