// The local server's context size and argument list, on sparse files.
#include <gtest/gtest.h>

#include <filesystem>

#include "ai/local.hpp"
#include "support/temp_dir.hpp"

namespace quillory::ai {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(LocalContext, SizeAgainstMemoryTable) {
  testing::TempDir dir;
  struct Case {
    uint64_t file_bytes;
    uint64_t memory_bytes;
    uint32_t context;
  };
  const Case cases[] = {
      {4 * kGiB, 16 * kGiB, 16384},        // 0.25
      {7 * kGiB, 16 * kGiB, 12288},        // 0.4375
      {10 * kGiB, 16 * kGiB, 6144},        // 0.625
      {12 * kGiB, 16 * kGiB, 4096},        // 0.75
      {7 * kGiB, 156 * kGiB / 10, 12288},  // 15.6 GiB counts as 16
      {3 * kGiB, 10 * kGiB, 16384},        // exactly 0.3
      {kGiB / 4, kGiB / 4, 16384},         // memory below half a GiB counts as 1 GiB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_bytes);
    auto path = dir / "model.gguf";
    testing::write_file(path, "");
    std::filesystem::resize_file(path, c.file_bytes);  // sparse: nothing is written
    EXPECT_EQ(local_context_size(path, c.memory_bytes), c.context);
  }
  EXPECT_EQ(local_context_size(dir / "missing.gguf", 16 * kGiB), 16384u);
}

// As many slots as fit beside the file in three quarters of the memory,
// each holding the cache of its context (file × context / 32768).
TEST(LocalContext, SlotsAgainstMemoryTable) {
  testing::TempDir dir;
  struct Case {
    uint64_t file_bytes;
    uint32_t context;
    uint64_t memory_bytes;
    uint32_t slots;
  };
  const Case cases[] = {
      {47 * kGiB / 10, 16384, 16 * kGiB, 3},  // 7.3 GiB of room, 2.35 a slot
      {2 * kGiB, 16384, 8 * kGiB, 4},         // 4 of room, 1 a slot
      {kGiB, 16384, 64 * kGiB, 4},            // never more than four
      {10 * kGiB, 6144, 16 * kGiB, 1},        // 2 of room, 1.875 a slot
      {12 * kGiB, 4096, 16 * kGiB, 1},        // no room at all
      {2 * kGiB, 16384, 0, 1},                // memory unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_bytes);
    auto path = dir / "model.gguf";
    testing::write_file(path, "");
    std::filesystem::resize_file(path, c.file_bytes);
    EXPECT_EQ(local_server_slots(path, c.context, c.memory_bytes), c.slots);
  }
  EXPECT_EQ(local_server_slots(dir / "missing.gguf", 16384, 16 * kGiB), 1u);
}

// The context is shared out among the slots, so it is the slot's times the slots.
TEST(LocalContext, ArgumentListOrder) {
  EXPECT_EQ(local_server_args({"/m/w.gguf", std::nullopt}, 12288, 1),
            (std::vector<std::string>{"-m", "/m/w.gguf", "-c", "12288", "-ngl", "999", "-np", "1",
                                      "--cont-batching", "--no-webui"}));
  EXPECT_EQ(
      local_server_args({"/m/v.gguf", "/m/mmproj-v.gguf"}, 4096, 3),
      (std::vector<std::string>{"-m", "/m/v.gguf", "-c", "12288", "-ngl", "999", "-np", "3",
                                "--cont-batching", "--no-webui", "--mmproj", "/m/mmproj-v.gguf"}));
}

}  // namespace
}  // namespace quillory::ai
