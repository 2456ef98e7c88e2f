# Writes a C++ source holding the Lato font files byte for byte.
# Run as: cmake -DREGULAR=<ttf> -DBOLD=<ttf> -DITALIC=<ttf> -DOUTPUT=<file.cpp> -P embed_fonts.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/embed_bytes.cmake)
set(body "")
foreach(face regular bold italic)
  string(TOUPPER ${face} var)
  file_as_cpp_literal("${${var}}" escaped size)
  string(APPEND body "namespace {
constexpr char k_${face}[${size} + 1] =
    \"${escaped}\";
}  // namespace

std::string_view lato_${face}_ttf() { return {k_${face}, ${size}}; }

")
endforeach()
write_if_changed("${OUTPUT}" "// Generated from the fonts-lato files by embed_fonts.cmake; do not edit.
#include \"export/pdf/lato_data.hpp\"

namespace quillory::exports::pdf {

${body}}  // namespace quillory::exports::pdf
")
