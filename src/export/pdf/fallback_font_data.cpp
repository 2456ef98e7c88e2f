// The files are several megabytes, too large for a string literal: the
// assembler's .incbin copies them into read-only data. Their paths and
// SHA-256 sums come in as definitions from CMake, so a changed file
// changes the preprocessed source (and with it every compiler cache key).
#include "export/pdf/fallback_font_data.hpp"

#include <cstddef>

// clang-format off
#define QUILLORY_EMBED_FONT(name)                       \
  extern "C" const char quillory_font_##name[];         \
  extern "C" const char quillory_font_##name##_end[];   \
  __asm__(".section .rodata\n"                          \
          ".balign 16\n"                                \
          "quillory_font_" #name ":\n"                  \
          ".incbin \"" QUILLORY_FONT_FILE_##name "\"\n" \
          "quillory_font_" #name "_end:\n"              \
          ".previous\n"                                 \
          "# sha256 " QUILLORY_FONT_SHA256_##name "\n");
// clang-format on

QUILLORY_EMBED_FONT(arabic_regular)
QUILLORY_EMBED_FONT(arabic_bold)
QUILLORY_EMBED_FONT(hebrew_regular)
QUILLORY_EMBED_FONT(hebrew_bold)
QUILLORY_EMBED_FONT(devanagari_regular)
QUILLORY_EMBED_FONT(devanagari_bold)
QUILLORY_EMBED_FONT(thai_regular)
QUILLORY_EMBED_FONT(thai_bold)
QUILLORY_EMBED_FONT(cjk)
QUILLORY_EMBED_FONT(sans_regular)
QUILLORY_EMBED_FONT(sans_bold)
QUILLORY_EMBED_FONT(symbols_regular)

namespace quillory::exports::pdf {
namespace {

// The assembler puts one label before the first byte of a file and one after its last, so their
// distance is the file's size: labels at 0x1000 and 0x1400 give 1024 bytes. The end label is one
// past the data and must not be read through. Nothing is copied and no terminator follows the
// bytes, so use the view's length. The view stays valid for the whole run of the program, so a
// reader may keep pointing into it.
std::string_view bytes(const char* start, const char* end) {
  return {start, static_cast<std::size_t>(end - start)};
}

}  // namespace

// Each of these functions must name the two labels of the same file: a mixed pair would still
// compile but span the wrong bytes. A further font needs its QUILLORY_EMBED_FONT line, its path
// and checksum definitions from CMake, a function here and its declaration in the header.
std::string_view noto_arabic_regular_ttf() {
  return bytes(quillory_font_arabic_regular, quillory_font_arabic_regular_end);
}
std::string_view noto_arabic_bold_ttf() {
  return bytes(quillory_font_arabic_bold, quillory_font_arabic_bold_end);
}
std::string_view noto_hebrew_regular_ttf() {
  return bytes(quillory_font_hebrew_regular, quillory_font_hebrew_regular_end);
}
std::string_view noto_hebrew_bold_ttf() {
  return bytes(quillory_font_hebrew_bold, quillory_font_hebrew_bold_end);
}
std::string_view noto_devanagari_regular_ttf() {
  return bytes(quillory_font_devanagari_regular, quillory_font_devanagari_regular_end);
}
std::string_view noto_devanagari_bold_ttf() {
  return bytes(quillory_font_devanagari_bold, quillory_font_devanagari_bold_end);
}
std::string_view noto_thai_regular_ttf() {
  return bytes(quillory_font_thai_regular, quillory_font_thai_regular_end);
}
std::string_view noto_thai_bold_ttf() {
  return bytes(quillory_font_thai_bold, quillory_font_thai_bold_end);
}
// The labels say cjk here, which is also the ending of the CMake definitions for this file. It has
// no bold partner.
std::string_view droid_sans_fallback_ttf() {
  return bytes(quillory_font_cjk, quillory_font_cjk_end);
}
std::string_view noto_sans_regular_ttf() {
  return bytes(quillory_font_sans_regular, quillory_font_sans_regular_end);
}
std::string_view noto_sans_bold_ttf() {
  return bytes(quillory_font_sans_bold, quillory_font_sans_bold_end);
}
std::string_view noto_symbols2_regular_ttf() {
  return bytes(quillory_font_symbols_regular, quillory_font_symbols_regular_end);
}

}  // namespace quillory::exports::pdf
