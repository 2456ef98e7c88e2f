// embed-assets <export folder> <output.cpp> <output.d>: embeds every file of
// a static front-end export into a generated C++ source, with the script
// hashes its pages' security policy needs, and writes a depfile naming the
// files and folders read. A build tool; exits 1 with a sentence on standard
// error when the folder cannot be read or an output cannot be written.
#include <cstdio>
#include <filesystem>

#include "embed-assets/cpp_writer.hpp"
#include "embed-assets/export_table.hpp"
#include "util/fsio.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed-assets <export folder> <output.cpp> <output.d>\n");
    return 2;
  }
  namespace embed = quillory::embed;
  auto table = embed::scan_export(argv[1]);
  if (!table) {
    std::fprintf(stderr, "embed-assets: %s\n", table.error().c_str());
    return 1;
  }
  for (auto [path, text] : {std::pair{argv[2], embed::generated_source(*table)},
                            std::pair{argv[3], embed::depfile_text(argv[2], *table)}}) {
    auto written = quillory::util::write_file_atomic(path, text);
    if (!written) {
      std::fprintf(stderr, "embed-assets: %s\n", written.error().text().c_str());
      return 1;
    }
  }
  return 0;
}
