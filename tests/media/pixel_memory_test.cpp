// Pixel memory: small pictures from the heap, large ones mapped on their own
// on a 2 MiB boundary and unmapped when freed; pictures of either kind copy
// and compare as values.
#include "media/pixel_memory.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "media/image.hpp"

namespace quillory::media {
namespace pixel_memory_test {

// Whether the page holding `p` is mapped in this process.
bool mapped(const void* p) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char state = 0;
  void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) / page * page);
  return mincore(start, page, &state) == 0;
}

TEST(PixelMemory, LargeBlocksAreAlignedMappingsGoneOnceFreed) {
  for (std::size_t bytes :
       {std::size_t{1}, kPixelMappingFrom - 1, kPixelMappingFrom, kPixelMappingBytes,
        std::size_t{1280 * 720 * 3}, std::size_t{1280 * 720 * 4} + 1}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(allocate_pixels(bytes));
    std::memset(p, 0xA5, bytes);
    EXPECT_EQ(p[bytes - 1], 0xA5);
    const bool own_mapping = bytes >= kPixelMappingFrom;
    if (own_mapping) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kPixelMappingBytes, 0u);
    }
    free_pixels(p, bytes);
    if (own_mapping) {
      EXPECT_FALSE(mapped(p));
      EXPECT_FALSE(mapped(p + bytes - 1));
    }
  }
}

TEST(PixelMemory, PicturesOfEitherKindCopyAsValues) {
  for (std::uint32_t side : {8u, 1024u}) {  // 256 bytes and 4 MiB of RGBA
    SCOPED_TRACE(side);
    Picture picture(side, side, PixelFormat::rgba);
    for (std::size_t i = 0; i < picture.pixels().size(); ++i)
      picture.pixels()[i] = static_cast<std::uint8_t>(i * 7);
    Picture copy = picture;
    EXPECT_EQ(copy, picture);
    copy.pixels()[copy.pixels().size() - 1] ^= 1;
    EXPECT_NE(copy, picture);
    Picture moved = std::move(copy);
    EXPECT_EQ(moved.pixels()[0], picture.pixels()[0]);
  }
}

}  // namespace pixel_memory_test
}  // namespace quillory::media
