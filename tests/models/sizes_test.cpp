/*
 * Checks how the three model sizes turn into concrete picks for a given amount of memory, and the
 * lookup of sizes by name with their memory caps. Each size view is compared by position with a
 * table row, so the order lite, standard, pro matters.
 */
#include "models/sizes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quillory::models {
namespace sizes_test {

using Ids = std::vector<std::string>;

// What each size picks on a computer, its total in GB to one decimal (as
// the wizard's cards print it) and the size it repeats.
TEST(ModelSizes, PicksTotalsAndRepeatsOnEachComputer) {
  struct Expect {
    Ids ids;
    double gb;
    std::optional<ModelSize> same_as;
  };
  struct Case {
    std::uint64_t memory;
    std::array<Expect, 3> sizes;  // lite, standard, pro
  };
  const Ids lite = {"qwen2.5-7b-instruct", "gemma-3-4b-it"};
  const Ids standard = {"qwen2.5-14b-instruct", "qwen2.5-vl-7b-instruct"};
  const Ids pro = {"qwen2.5-32b-instruct", "qwen2.5-vl-7b-instruct"};
  // At 24 GB pro has no larger pick that fits and points back to standard. At 8 GB both larger
  // sizes point to lite, the first size with those picks. Empty picks at 4 GB count as repeats
  // too.
  for (const Case& c : std::to_array<Case>({
           {24, {{{lite, 8.0, {}}, {standard, 14.5, {}}, {standard, 14.5, ModelSize::standard}}}},
           {64, {{{lite, 8.0, {}}, {standard, 14.5, {}}, {pro, 25.4, {}}}}},
           {8, {{{lite, 8.0, {}}, {lite, 8.0, ModelSize::lite}, {lite, 8.0, ModelSize::lite}}}},
           {4, {{{{}, 0.0, {}}, {{}, 0.0, ModelSize::lite}, {{}, 0.0, ModelSize::lite}}}},
       })) {
    SCOPED_TRACE(c.memory);
    const std::vector<SizeView> views = size_views(c.memory);
    ASSERT_EQ(views.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(views[i].size, kModelSizes[i]);
      EXPECT_EQ(views[i].model_ids, c.sizes[i].ids);
      // Rounds to tenths of a gigabyte: a total of 14'520'000'000 would give 145.2, then 145, then
      // 14.5.
      EXPECT_EQ(std::round(views[i].total_bytes / 1e8) / 10, c.sizes[i].gb);
      EXPECT_EQ(views[i].same_as, c.sizes[i].same_as);
    }
  }
}

TEST(ModelSizes, NamesAndMemoryCaps) {
  EXPECT_EQ(model_size_named("lite"), ModelSize::lite);
  EXPECT_EQ(model_size_named("pro"), ModelSize::pro);
  // Names match with case, and an unknown name gives no size instead of a default.
  EXPECT_EQ(model_size_named("Pro"), std::nullopt);
  EXPECT_EQ(model_size_named(""), std::nullopt);
  EXPECT_EQ(size_memory_cap_gb(ModelSize::lite), 8u);
  EXPECT_EQ(size_memory_cap_gb(ModelSize::standard), 16u);
  EXPECT_EQ(size_memory_cap_gb(ModelSize::pro), 32u);
}

}  // namespace sizes_test
}  // namespace quillory::models
