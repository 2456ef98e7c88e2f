#include "pipeline/frames/frame_select.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace quillory::pipeline {
namespace {

using Indices = std::vector<std::size_t>;

// Hashes that differ pairwise in at least 16 bits: byte j all ones.
std::uint64_t distinct_hash(int j) { return std::uint64_t{0xFF} << (8 * (j % 8)); }

// The lowest `bits` bits set: differs from 0 in exactly that many bits.
std::uint64_t low_bits(int bits) { return (std::uint64_t{1} << bits) - 1; }

constexpr std::int64_t kHour = 3'600'000;

TEST(FrameSelect, NearDuplicateIsSixBitsOrFewer) {
  EXPECT_TRUE(is_near_duplicate(0, 0));
  EXPECT_TRUE(is_near_duplicate(0, low_bits(6)));
  EXPECT_FALSE(is_near_duplicate(0, low_bits(7)));
  EXPECT_TRUE(is_near_duplicate(0xF0F0, 0xF0F0 ^ 0b100101));
}

TEST(FrameSelect, MinimumAndCapFollowTheDuration) {
  struct Case {
    std::int64_t duration_ms;
    std::size_t minimum, cap;
  };
  for (const auto c : std::to_array<Case>({{600'000, 10, 20},
                                           {59'999, 1, 2},
                                           {61'000, 1, 3},
                                           {0, 1, 1},
                                           {-5'000, 1, 1},
                                           {kHour, 60, 120},
                                           {kHour + 1, 60, 121}})) {
    SCOPED_TRACE(c.duration_ms);
    EXPECT_EQ(minimum_frame_count(c.duration_ms), c.minimum);
    EXPECT_EQ(frame_cap(c.duration_ms, minimum_frame_count(c.duration_ms)), c.cap);
  }
  EXPECT_EQ(frame_cap(60'000, 5), 5u);  // never below the minimum
  EXPECT_EQ(frame_cap(-kHour, 0), 0u);
}

TEST(FrameSelect, FirstPassDropsNearDuplicatesOfTheLastSixKept) {
  struct Case {
    const char* name;
    std::vector<FrameSample> samples;
    Indices kept;
  };
  const auto sharp = [](std::int64_t t, std::uint64_t hash) { return FrameSample{t, 50.0, hash}; };
  const std::array cases = {
      Case{"6 bits is the same", {sharp(0, 0), sharp(1, low_bits(6))}, {0}},
      Case{"7 bits is new", {sharp(0, 0), sharp(1, low_bits(7))}, {0, 1}},
      // The first still is the 6th kept before the repeat: still compared.
      Case{"repeat 6 back",
           {sharp(0, 0), sharp(1, distinct_hash(0)), sharp(2, distinct_hash(1)),
            sharp(3, distinct_hash(2)), sharp(4, distinct_hash(3)), sharp(5, distinct_hash(4)),
            sharp(6, 0)},
           {0, 1, 2, 3, 4, 5}},
      // 7 back it is out of sight, so the scene is taken again.
      Case{"repeat 7 back",
           {sharp(0, 0), sharp(1, distinct_hash(0)), sharp(2, distinct_hash(1)),
            sharp(3, distinct_hash(2)), sharp(4, distinct_hash(3)), sharp(5, distinct_hash(4)),
            sharp(6, distinct_hash(5)), sharp(7, 0)},
           {0, 1, 2, 3, 4, 5, 6, 7}},
      // Dropped stills do not count as kept.
      Case{"only kept ones count",
           {sharp(0, 0), sharp(1, 0), sharp(2, 0), sharp(3, 0), sharp(4, 0), sharp(5, 0),
            sharp(6, 0), sharp(7, 0)},
           {0}},
      Case{"sharpness threshold",
           {{0, 11.99, distinct_hash(0)},
            {1, 12.0, distinct_hash(1)},
            {2, std::nan(""), distinct_hash(2)},
            {3, 1e9, distinct_hash(3)}},
           {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(select_frames(c.samples, kHour, 1), c.kept);
  }
}

TEST(FrameSelect, SecondPassFillsUpToTheMinimumWithSharpestDistinctStills) {
  // All blurred: the first pass keeps nothing.
  const std::vector<FrameSample> blurry = {
      {0, 3.0, distinct_hash(0)},  {10, 9.0, distinct_hash(1)},
      {20, 5.0, distinct_hash(2)}, {30, 9.0, distinct_hash(1)},  // a copy of the 9.0 still
      {40, 1.0, distinct_hash(3)},
  };
  EXPECT_EQ(select_frames(blurry, kHour, 2), (Indices{1, 2}));
  EXPECT_EQ(select_frames(blurry, kHour, 4), (Indices{0, 1, 2, 4}));
  EXPECT_EQ(select_frames(blurry, kHour, 10), (Indices{0, 1, 2, 4}));  // no more distinct ones

  // Seven sharp stills are kept; the second pass compares with all of them,
  // so a blurred copy of the first (seven back) stays out.
  std::vector<FrameSample> mixed;
  for (int j = 0; j < 7; ++j) mixed.push_back({j * 10, 40.0, distinct_hash(j)});
  mixed.push_back({70, 8.0, distinct_hash(0)});
  mixed.push_back({80, 2.0, distinct_hash(7)});
  EXPECT_EQ(select_frames(mixed, kHour, 9), (Indices{0, 1, 2, 3, 4, 5, 6, 8}));
}

TEST(FrameSelect, CapKeepsTheSharpestInTimeOrder) {
  // 40 distinct sharp stills over ten minutes: the cap is 20.
  std::vector<FrameSample> samples;
  std::uint64_t hash = 0x9E3779B97F4A7C15;
  for (int j = 0; j < 40; ++j) {
    hash = std::rotl(hash * 0xBF58476D1CE4E5B9, 17) ^ static_cast<std::uint64_t>(j);
    samples.push_back({j * 15'000, 12.0 + (j * 7) % 40, hash});
  }
  for (std::size_t a = 0; a < samples.size(); ++a) {
    for (std::size_t b = 0; b < a; ++b)
      ASSERT_FALSE(is_near_duplicate(samples[a].dhash, samples[b].dhash));
  }
  const Indices kept = select_frames(samples, 600'000, 10);
  ASSERT_EQ(kept.size(), 20u);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    EXPECT_GE(samples[kept[k]].sharpness, 32.0);
    if (k > 0) {
      EXPECT_LT(kept[k - 1], kept[k]);
    }
  }
  // 61 s: cap 3.
  EXPECT_EQ(select_frames(std::span(samples).first(5), 61'000, 1), (Indices{2, 3, 4}));
}

TEST(FrameSelect, TiesKeepTheirOrder) {
  // Equal sharpness in the second pass: sample order decides.
  const std::vector<FrameSample> same = {
      {0, 5.0, distinct_hash(0)}, {10, 5.0, distinct_hash(1)}, {20, 5.0, distinct_hash(2)}};
  EXPECT_EQ(select_frames(same, kHour, 2), (Indices{0, 1}));
  // Equal sharpness at the cap (1 for a zero duration): the first kept stays.
  const std::vector<FrameSample> sharp_ties = {
      {0, 30.0, distinct_hash(0)}, {10, 30.0, distinct_hash(1)}, {20, 30.0, distinct_hash(2)}};
  EXPECT_EQ(select_frames(sharp_ties, 0, 1), (Indices{0}));
  // Equal times: the kept order (sharpest first here) survives the time sort.
  const std::vector<FrameSample> same_time = {{500, 5.0, distinct_hash(0)},
                                              {500, 9.0, distinct_hash(1)}};
  EXPECT_EQ(select_frames(same_time, kHour, 2), (Indices{1, 0}));
}

TEST(OneFramePerSlice, SharpestOfEachSliceInTimeOrder) {
  // Eleven stills in the first tenth of a ten-minute video.
  std::vector<FrameSample> early;
  Indices all;
  for (int j = 0; j < 11; ++j) {
    early.push_back({j * 5'000, j == 6 ? 90.0 : 20.0 + j, distinct_hash(j)});
    all.push_back(static_cast<std::size_t>(j));
  }
  EXPECT_EQ(one_frame_per_slice(early, all, 600'000, 10), (Indices{6}));

  const std::vector<FrameSample> spread = {
      {-100, 20.0, 0},     // before the start: slice 0
      {30'000, 20.0, 0},   // slice 0 too, not sharper: the earlier one stays
      {60'000, 15.0, 0},   // slice 1
      {119'999, 16.0, 0},  // slice 1, sharper
      {700'000, 30.0, 0},  // past the end: the last slice
  };
  EXPECT_EQ(one_frame_per_slice(spread, Indices{0, 1, 2, 3, 4}, 600'000, 10), (Indices{0, 3, 4}));
  // Only the selected indices take part.
  EXPECT_EQ(one_frame_per_slice(spread, Indices{1, 2}, 600'000, 10), (Indices{1, 2}));
  // A zero duration counts as 1 ms: everything from 1 ms on is in the last slice.
  EXPECT_EQ(one_frame_per_slice(spread, Indices{2, 3}, 0, 10), (Indices{3}));
  EXPECT_TRUE(one_frame_per_slice(spread, Indices{0, 1}, 600'000, 0).empty());
}

}  // namespace
}  // namespace quillory::pipeline
