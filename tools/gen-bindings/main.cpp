// gen-bindings <output.ts>: writes the front end's command bindings and type
// declarations from the command table. A build tool; exits 1 with a sentence
// on standard error when the file cannot be written.
#include <cstdio>

#include "gen-bindings/typescript_writer.hpp"
#include "ipc/typed_commands.hpp"
#include "util/fsio.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen-bindings <output.ts>\n");
    return 2;
  }
  namespace ipc = quillory::ipc;
  ipc::TypeCollection collection;
  const auto commands = ipc::typed_command_list(collection);
  const auto events = ipc::typed_event_list(collection);
  auto written = quillory::util::write_file_atomic(
      argv[1], quillory::bindings::typescript_bindings(collection, commands, events));
  if (!written) {
    std::fprintf(stderr, "gen-bindings: %s\n", written.error().text().c_str());
    return 1;
  }
  return 0;
}
