# System libraries, all from Debian packages that scripts/setup installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
include(GoogleTest)
find_package(Freetype REQUIRED)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
find_package(ZLIB REQUIRED)
# Compact Language Detector 2 (libcld2-dev): no pkg-config file, so found by name.
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
find_library(CLD2_LIBRARY cld2 REQUIRED)
add_library(Cld2::Cld2 UNKNOWN IMPORTED)
set_target_properties(Cld2::Cld2 PROPERTIES IMPORTED_LOCATION "${CLD2_LIBRARY}"
                                            INTERFACE_INCLUDE_DIRECTORIES "${CLD2_INCLUDE_DIR}")

# The fonts the PDF export embeds: Lato 2.007 from Debian's fonts-lato. The
# sizes pin that version, whose metrics the layout is measured against.
foreach(face Regular:661592 Bold:683116 Italic:693228)
  string(REPLACE ":" ";" face "${face}")
  list(GET face 0 name)
  list(GET face 1 expected_size)
  find_file(QUILLORY_LATO_${name} Lato-${name}.ttf PATHS /usr/share/fonts/truetype/lato
            NO_DEFAULT_PATH REQUIRED)
  file(SIZE "${QUILLORY_LATO_${name}}" size)
  if(NOT size EQUAL expected_size)
    message(FATAL_ERROR "${QUILLORY_LATO_${name}} has ${size} bytes, not the ${expected_size} "
                        "of Lato 2.007 (Debian's fonts-lato)")
  endif()
endforeach()
# Their licence (SIL Open Font License 1.1 with the copyright line).
find_file(QUILLORY_LATO_NOTICE copyright PATHS /usr/share/doc/fonts-lato NO_DEFAULT_PATH REQUIRED)

# The fallback faces for scripts Lato does not cover, from Debian's
# fonts-noto-core (TrueType outlines) and fonts-droid-fallback (Han, Kana
# and Hangul in one TrueType face; its "Full" sibling lacks Hangul); then
# Noto Sans and Noto Sans Symbols 2 (fonts-noto-core) for signs no other
# face has, such as ₽ and ℃, ★, ✓ and ♥.
set(QUILLORY_FALLBACK_FACES
    arabic_regular:noto/NotoSansArabic-Regular.ttf arabic_bold:noto/NotoSansArabic-Bold.ttf
    hebrew_regular:noto/NotoSansHebrew-Regular.ttf hebrew_bold:noto/NotoSansHebrew-Bold.ttf
    devanagari_regular:noto/NotoSansDevanagari-Regular.ttf
    devanagari_bold:noto/NotoSansDevanagari-Bold.ttf thai_regular:noto/NotoSansThai-Regular.ttf
    thai_bold:noto/NotoSansThai-Bold.ttf sans_regular:noto/NotoSans-Regular.ttf
    sans_bold:noto/NotoSans-Bold.ttf symbols_regular:noto/NotoSansSymbols2-Regular.ttf)
foreach(face ${QUILLORY_FALLBACK_FACES})
  string(REPLACE ":" ";" face "${face}")
  list(GET face 0 name)
  list(GET face 1 file)
  find_file(QUILLORY_FONT_${name} ${file} PATHS /usr/share/fonts/truetype NO_DEFAULT_PATH REQUIRED)
endforeach()
find_file(QUILLORY_FONT_cjk DroidSansFallback.ttf PATHS /usr/share/fonts-droid-fallback/truetype
          NO_DEFAULT_PATH REQUIRED)
find_file(QUILLORY_NOTO_NOTICE copyright PATHS /usr/share/doc/fonts-noto-core NO_DEFAULT_PATH
          REQUIRED)
find_file(QUILLORY_DROID_NOTICE copyright PATHS /usr/share/doc/fonts-droid-fallback
          NO_DEFAULT_PATH REQUIRED)
