// How the process's heap gives memory back. By default glibc raises the size
// from which a block is mapped on its own each time such a block is freed,
// so after the first decoded picture every later one comes from the
// allocator's per-thread pools, which keep the pages once they are freed:
// four pictures handled at once on four threads stay resident for the rest
// of the run. Fixing the size keeps large blocks (audio pieces, request
// bodies) mapped on their own and returned when freed; picture pixels have
// mappings of their own (media/pixel_memory.hpp).
//
// Call once at the start of a program, before it starts other threads.
#pragma once

#include <cstddef>

namespace quillory::platform {

// Blocks of at least this many bytes are mapped on their own.
inline constexpr std::size_t kOwnMappingBytes = 256 * 1024;

// Sets the allocator's mapping size to kOwnMappingBytes, for good. False
// when the allocator refused it (nothing changed then).
bool return_large_blocks_to_system();

}  // namespace quillory::platform
