// The desktop program's entry: no arguments, no configuration of its own.
#include "lib.hpp"
#include "platform/memory.hpp"

int main() {
  // Before any thread starts: frames are decoded on several threads at once.
  (void)quillory::platform::return_large_blocks_to_system();
  return quillory::run();
}
