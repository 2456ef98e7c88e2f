# Writes a C++ source holding the drawn window icon (a PNG) byte for byte.
# Run as: cmake -DICON=<32x32.png> -DOUTPUT=<file.cpp> -P embed_icon.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/embed_bytes.cmake)
file_as_cpp_literal("${ICON}" escaped size)
set(content "// Generated from the drawn 32 x 32 icon by embed_icon.cmake; do not edit.
#include \"shell/context/generated_context.hpp\"

namespace quillory::shell {

namespace {

constexpr char kWindowIcon[${size} + 1] =
    \"${escaped}\";

}  // namespace

std::string_view window_icon_png() { return {kWindowIcon, ${size}}; }

}  // namespace quillory::shell
")
write_if_changed("${OUTPUT}" "${content}")
