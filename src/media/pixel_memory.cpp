#include "media/pixel_memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace quillory::media {
namespace {

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void* allocate_pixels(std::size_t bytes) {
  if (bytes < kPixelMappingFrom) return ::operator new(bytes);
  const std::size_t length = round_up(bytes, kPixelMappingBytes);
  // One boundary's worth more, then the unaligned head and tail cut off.
  const std::size_t mapped = length + kPixelMappingBytes;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start, kPixelMappingBytes);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + length;
  if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
  // A kernel without huge pages refuses; the mapping then keeps small pages.
  (void)madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_pixels(void* p, std::size_t bytes) noexcept {
  if (bytes < kPixelMappingFrom) {
    ::operator delete(p);
    return;
  }
  munmap(p, round_up(bytes, kPixelMappingBytes));
}

}  // namespace quillory::media
