#include "platform/memory.hpp"

#include <malloc.h>

namespace quillory::platform {

bool return_large_blocks_to_system() {
  // A threshold that is set is no longer adjusted by glibc, and neither is
  // the trim threshold that follows it.
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes)) == 1;
}

}  // namespace quillory::platform
