# Writes a C++ source holding the schema scripts byte for byte.
# Run as: cmake -DNAMES=0001_init,... -DSCRIPT_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_migrations.cmake
# A name is <version>_<description words joined by "_">; the script is
# <SCRIPT_DIR>/<name>.sql. Every byte becomes a \x escape, so the CR LF line
# ends (and with them the stored checksums) reach the program unchanged.
string(REPLACE "," ";" names "${NAMES}")
set(body "")
set(table "")
foreach(name IN LISTS names)
  if(NOT name MATCHES "^([0-9]+)_(.+)$")
    message(FATAL_ERROR "migration name ${name} is not <version>_<description>")
  endif()
  math(EXPR version "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
  file(READ "${SCRIPT_DIR}/${name}.sql" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # 32 bytes per source line keeps the generated file readable.
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f]))"
         "\\1@" escaped "${escaped}")
  string(REGEX REPLACE "(([^@]*@)([^@]*@)([^@]*@)([^@]*@))" "\\1\"\n    \"" escaped "${escaped}")
  string(REPLACE "@" "" escaped "${escaped}")
  string(APPEND body "constexpr char k_${version}[${size} + 1] =\n    \"${escaped}\";\n\n")
  string(APPEND table "    {${version}, \"${description}\", {k_${version}, ${size}}},\n")
endforeach()
set(content "// Generated from migrations/*.sql by embed_migrations.cmake; do not edit.
#include \"db/migration_scripts.hpp\"

namespace quillory::db {

namespace {

${body}constexpr MigrationScript kScripts[] = {
${table}};

}  // namespace

std::span<const MigrationScript> migration_scripts() { return kScripts; }

}  // namespace quillory::db
")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
