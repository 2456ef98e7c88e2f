// Memory for picture pixels.
//
// A picture of 512 KiB or more gets a mapping of its own, a whole number of
// 2 MiB blocks starting on a 2 MiB boundary and offered to the kernel's
// transparent huge pages, so filling a fresh 1280 × 720 frame takes two page
// faults instead of some seven hundred (on a virtual machine each costs
// microseconds, more than the work done on the pixels). The mapping goes
// back to the system when the picture is freed, as the heap returns large
// blocks; the price is up to one block of memory per picture beyond its
// pixels. Where huge pages are off the mapping has ordinary pages. Smaller
// pictures come from the heap. Any thread.
#pragma once

#include <cstddef>
#include <new>

namespace quillory::media {

inline constexpr std::size_t kPixelMappingFrom = std::size_t{512} << 10;  // mapped from this size
inline constexpr std::size_t kPixelMappingBytes = std::size_t{2} << 20;   // the block and boundary

// Throws std::bad_alloc when there is no memory.
void* allocate_pixels(std::size_t bytes);
// Requires: `p` came from allocate_pixels(bytes) with the same `bytes`.
void free_pixels(void* p, std::size_t bytes) noexcept;

// The allocator of a picture's pixel vector.
template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators are
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_pixels(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_pixels(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace quillory::media
