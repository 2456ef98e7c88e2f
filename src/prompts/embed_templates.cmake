# Writes a C++ source holding the prompt templates byte for byte.
# Run as: cmake -DNAMES=a,b,... -DTEMPLATE_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_templates.cmake
# Every byte becomes a \x escape, so CR LF line ends and any other byte
# reach the program exactly as they are stored.
string(REPLACE "," ";" names "${NAMES}")
set(body "")
set(table "")
foreach(name IN LISTS names)
  file(READ "${TEMPLATE_DIR}/${name}.txt" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # 32 bytes per source line keeps the generated file readable in a diff.
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f]))"
         "\\1@" escaped "${escaped}")
  string(REGEX REPLACE "(([^@]*@)([^@]*@)([^@]*@)([^@]*@))" "\\1\"\n    \"" escaped "${escaped}")
  string(REPLACE "@" "" escaped "${escaped}")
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
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
