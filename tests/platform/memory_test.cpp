#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

namespace quillory::platform {
namespace {

// Whether a block of `bytes` is mapped on its own while it is held.
bool mapped_on_its_own(std::size_t bytes) {
  const std::size_t before = mallinfo2().hblkhd;
  void* volatile block = std::malloc(bytes);  // volatile: the pair is not optimised away
  const std::size_t held = mallinfo2().hblkhd;
  std::free(block);
  return held >= before + bytes;
}

// By default freeing a mapped block of 8 MB raises the size from which
// blocks are mapped to 8 MB, and the next picture of 1 MB would stay in
// the heap's pools.
TEST(LargeBlocks, StayMappedOnTheirOwnAfterALargerOneIsFreed) {
  ASSERT_TRUE(return_large_blocks_to_system());
  EXPECT_TRUE(mapped_on_its_own(std::size_t{8} << 20));
  EXPECT_TRUE(mapped_on_its_own(std::size_t{1} << 20));
  EXPECT_TRUE(mapped_on_its_own(kOwnMappingBytes));
  EXPECT_FALSE(mapped_on_its_own(kOwnMappingBytes / 4));
}

}  // namespace
}  // namespace quillory::platform
