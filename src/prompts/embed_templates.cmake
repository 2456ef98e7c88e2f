# Writes a C++ source holding the prompt templates byte for byte.
# Run as: cmake -DNAMES=a,b,... -DTEMPLATE_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_templates.cmake
# Every byte becomes a \x escape, so CR LF line ends and any other byte
# reach the program exactly as they are stored.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed_bytes.cmake)
string(REPLACE "," ";" names "${NAMES}")
set(body "")
set(table "")
foreach(name IN LISTS names)
  file_as_cpp_literal("${TEMPLATE_DIR}/${name}.txt" escaped size)
  string(APPEND body "constexpr char k_${name}[${size} + 1] =\n    \"${escaped}\";\n\n")
  string(APPEND table "    {\"${name}\", {k_${name}, ${size}}},\n")
endforeach()
set(content "// Generated from src/prompts/templates/*.txt by embed_templates.cmake; do not edit.
#include \"prompts/template_table.hpp\"

namespace quillory::prompts {

namespace {

${body}constexpr NamedTemplate kTable[] = {
${table}};

}  // namespace

std::span<const NamedTemplate> template_table() { return kTable; }

}  // namespace quillory::prompts
")
write_if_changed("${OUTPUT}" "${content}")
