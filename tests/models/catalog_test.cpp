/*
 * Pins down how a model is recommended for a role and an amount of memory, how memory is rounded
 * to whole GiB before that choice, and what the built-in catalogue rows must look like. The
 * recommendation runs both on the real catalogue, at the values around each threshold, and on a
 * small table passed in to isolate the tie rules. One test joins the steps, from a byte count to a
 * model id.
 */
#include "models/catalog.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/sysinfo.hpp"

namespace quillory::models {
namespace catalog_test {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// The memory values sit on both sides of each step: speech at 5 GB still gets whisper-small, at 6
// the turbo model. Changing a row's memory need or quality can move these steps.
TEST(Catalog, RecommendationByRoleAndMemory) {
  struct Case {
    ModelRole role;
    std::uint64_t memory;
    std::string_view expected;  // empty: none
  };
  for (auto c : std::to_array<Case>({
           {ModelRole::speech, 1, ""},
           {ModelRole::speech, 2, "whisper-base"},
           {ModelRole::speech, 3, "whisper-base"},
           {ModelRole::speech, 4, "whisper-small"},
           {ModelRole::speech, 5, "whisper-small"},
           {ModelRole::speech, 6, "whisper-large-v3-turbo"},
           {ModelRole::speech, 64, "whisper-large-v3-turbo"},
           {ModelRole::writing, 5, ""},
           {ModelRole::writing, 6, "qwen2.5-3b-instruct"},
           {ModelRole::writing, 7, "qwen2.5-3b-instruct"},
           {ModelRole::writing, 8, "qwen2.5-7b-instruct"},  // beats llama-3.1-8b at 8 GB
           {ModelRole::writing, 15, "qwen2.5-7b-instruct"},
           {ModelRole::writing, 16, "qwen2.5-14b-instruct"},
           {ModelRole::writing, 31, "qwen2.5-14b-instruct"},
           {ModelRole::writing, 32, "qwen2.5-32b-instruct"},
           {ModelRole::vision, 7, ""},
           {ModelRole::vision, 8, "gemma-3-4b-it"},
           {ModelRole::vision, 11, "gemma-3-4b-it"},
           {ModelRole::vision, 12, "qwen2.5-vl-7b-instruct"},
       })) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.role) << " " << c.memory);
    const CatalogModel* row = recommended_model(c.role, c.memory);
    // No recommendation is a null pointer, mapped to an empty view so that it can be compared with
    // `expected`.
    EXPECT_EQ(row ? row->id : std::string_view(), c.expected);
  }
}

// All rows share the quality 3 and fit into 16 GB. The need of 4 beats 8, which leaves the two
// small rows, and the later one wins. Neither the first nor the last row of the table is the
// answer, so plain position cannot pass.
TEST(Catalog, EqualQualityGoesToSmallerNeedThenLaterRow) {
  static constexpr ModelFile kFile[] = {{"m.gguf", "/m.gguf", 1}};
  static constexpr CatalogModel kRows[] = {
      {"big", "Big", "", kFile, 8, 3, ModelRole::writing},
      {"small", "Small", "", kFile, 4, 3, ModelRole::writing},
      {"small-later", "Small later", "", kFile, 4, 3, ModelRole::writing},
      {"big-later", "Big later", "", kFile, 8, 3, ModelRole::writing},
  };
  EXPECT_EQ(recommended_model(ModelRole::writing, 16, kRows)->id, "small-later");
}

TEST(Catalog, MemoryRoundsToTheNearestGiB) {
  struct Case {
    double gib;
    std::uint64_t expected;
  };
  // Halves round up: 15.5 is exact in binary and gives 16, while 15.49 gives 15.
  for (auto c : std::to_array<Case>({{15.6, 16}, {15.5, 16}, {15.49, 15}, {15.4, 15}, {0, 0}})) {
    SCOPED_TRACE(c.gib);
    auto bytes = static_cast<std::uint64_t>(c.gib * static_cast<double>(kGiB));
    EXPECT_EQ(memory_gb(platform::FixedSystemInfo(bytes)), c.expected);
  }
  // Unknown memory counts as 0.
  EXPECT_EQ(memory_gb(platform::FixedSystemInfo(std::nullopt)), 0u);
  // About 15.4 GiB rounds to 15, one short of the 16 the 14B model needs.
  EXPECT_EQ(
      recommended_model(ModelRole::writing, memory_gb_from_bytes(15 * kGiB + kGiB / 10 * 4))->id,
      "qwen2.5-7b-instruct");
  // This reads the real machine, so only a lower bound can be expected.
  EXPECT_GT(memory_gb(platform::LinuxSystemInfo()), 0u);
}

TEST(Catalog, RowsAndLookup) {
  ASSERT_EQ(catalog().size(), 10u);
  // The lookup returns the address of the catalogue row itself; ids match exactly, including case.
  EXPECT_EQ(find_catalog_model("whisper-base"), &catalog()[0]);
  EXPECT_EQ(find_catalog_model("Whisper-Base"), nullptr);
  EXPECT_EQ(find_catalog_model(""), nullptr);
  const CatalogModel* vl = find_catalog_model("qwen2.5-vl-7b-instruct");
  ASSERT_NE(vl, nullptr);
  // The size covers both files, model and projector.
  EXPECT_EQ(vl->size_bytes(), 4'683'072'032u + 853'119'712u);
  for (const CatalogModel& row : catalog()) {
    SCOPED_TRACE(row.id);
    int projectors = 0;
    for (const ModelFile& file : row.files) {
      if (file.file_name.starts_with("mmproj")) ++projectors;
      EXPECT_TRUE(file.url_path.ends_with(file.file_name));
    }
    // A vision row has exactly one projector and other rows have none. It must not come first,
    // since the first file is the main model.
    EXPECT_EQ(projectors, row.role == ModelRole::vision ? 1 : 0);
    EXPECT_FALSE(row.files.front().file_name.starts_with("mmproj"));
  }
  // The slash ending the hub address must not be doubled in the result.
  EXPECT_EQ(model_file_url("https://hub.example/", catalog()[0].files[0]),
            "https://hub.example/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");
}

}  // namespace catalog_test
}  // namespace quillory::models
