/*
 * Checks the ordering helpers: a total order over doubles, a stable sort by key, and a frame
 * picker. The picker ranks by usefulness and then by distance from the section's midpoint, cuts to
 * the limit, and returns what is left in time order. Frames are passed as pointers, so the tests
 * keep the owning vectors in named locals.
 */
#include "util/order.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillory::util {
namespace {

struct Frame {
  std::string id;
  int64_t timestamp_ms = 0;
  double sharpness = 0;
  std::optional<double> usefulness;
};

// The pointers aim into the caller's vector, which must outlive them and must not reallocate while
// they are in use.
std::vector<const Frame*> refs(const std::vector<Frame>& frames) {
  std::vector<const Frame*> out;
  for (const auto& f : frames) out.push_back(&f);
  return out;
}

std::vector<std::string> ids(const std::vector<const Frame*>& frames) {
  std::vector<std::string> out;
  for (const auto* f : frames) out.push_back(f->id);
  return out;
}

TEST(TotalOrder, FixedPlaceForEveryReal) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Ascending under totalOrder.
  const std::array<double, 9> ascending = {
      -kNaN, -kInf, -1.5, -std::numeric_limits<double>::denorm_min(), -0.0, 0.0, 1.0, kInf, kNaN};
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(::testing::Message() << i << " vs " << j);
      // The indexes give the expected places. At 4 and 5, -0.0 must come before 0.0 although ==
      // calls them equal, and each NaN must equal itself although == says otherwise.
      EXPECT_EQ(total_order(ascending[i], ascending[j]), i <=> j);
    }
  }
  EXPECT_EQ(usefulness_key(std::nullopt), 0.5);
  EXPECT_EQ(usefulness_key(0.25), 0.25);
}

TEST(StableSorts, EqualKeysKeepInputOrder) {
  struct Section {
    int64_t start_ms;
    char tag;
  };
  std::vector<Section> sections = {{500, 'a'}, {-1, 'b'}, {500, 'c'}, {0, 'd'}, {500, 'e'}};
  stable_sort_by(sections, [](const Section& s) { return s.start_ms; });
  std::string order;
  for (const auto& s : sections) order += s.tag;
  EXPECT_EQ(order, "bdace");
}

TEST(FastSectionFrames, UsefulnessThenDistanceFromMidpoint) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Section 0..1000, midpoint 500.
  std::vector<Frame> frames = {
      {"far", 900, 0, 0.5},  {"absent", 450, 0, std::nullopt}, {"one", 100, 0, 1.0},
      {"nan", 950, 0, kNaN}, {"neg_zero", 500, 0, -0.0},       {"pos_zero", 520, 0, 0.0},
  };
  EXPECT_EQ(ids(pick_fast_section_frames(refs(frames), 0, 1000, 2)),
            (std::vector<std::string>{"one", "nan"}));
  // nan, one, absent (0.5 at 50 ms), far (0.5 at 400 ms), +0.0, -0.0.
  EXPECT_EQ(ids(pick_fast_section_frames(refs(frames), 0, 1000, 6)),
            (std::vector<std::string>{"one", "absent", "neg_zero", "pos_zero", "far", "nan"}));
  // One short of six drops neg_zero, although it sits exactly on the midpoint: 0.0 outranks -0.0
  // before distance is looked at.
  EXPECT_EQ(ids(pick_fast_section_frames(refs(frames), 0, 1000, 5)),
            (std::vector<std::string>{"one", "absent", "pos_zero", "far", "nan"}));
  EXPECT_TRUE(pick_fast_section_frames(refs(frames), 0, 1000, 0).empty());

  // Midpoint truncates toward zero: (-3 + 0) / 2 is -1, so -1 is nearer than -2.
  std::vector<Frame> ties = {{"m2", -2, 0, std::nullopt}, {"m1", -1, 0, std::nullopt}};
  // Neither frame has a usefulness, so distance decides: m1 is 0 ms away and m2 is 1 ms. Rounding
  // the midpoint down to -2 would pick m2.
  EXPECT_EQ(ids(pick_fast_section_frames(refs(ties), -3, 0, 1)), (std::vector<std::string>{"m1"}));
}

}  // namespace
}  // namespace quillory::util
