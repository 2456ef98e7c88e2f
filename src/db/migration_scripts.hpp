// The schema scripts compiled into the program, in version order. The texts
// are the CR LF files of migrations/, embedded byte for byte when the program
// is built (embed_migrations.cmake); nothing is read at run time. Constant
// data; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillory::db {

struct MigrationScript {
  std::int64_t version;          // from the file name's leading number
  std::string_view description;  // the rest of the file name, "_" read as " "
  std::string_view script;       // the file's exact bytes
};

std::span<const MigrationScript> migration_scripts();

}  // namespace quillory::db
