# Writes a C++ source holding the schema scripts byte for byte.
# Run as: cmake -DNAMES=0001_init,... -DSCRIPT_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_migrations.cmake
# A name is <version>_<description words joined by "_">; the script is
# <SCRIPT_DIR>/<name>.sql. Every byte becomes a \x escape, so the CR LF line
# ends (and with them the stored checksums) reach the program unchanged.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed_bytes.cmake)
string(REPLACE "," ";" names "${NAMES}")
set(body "")
set(table "")
foreach(name IN LISTS names)
  if(NOT name MATCHES "^([0-9]+)_(.+)$")
    message(FATAL_ERROR "migration name ${name} is not <version>_<description>")
  endif()
  math(EXPR version "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
  file_as_cpp_literal("${SCRIPT_DIR}/${name}.sql" escaped size)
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
write_if_changed("${OUTPUT}" "${content}")
