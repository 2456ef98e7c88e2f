/*
 * Checks generated ids against the layout of a version 4 UUID, and the validator against near
 * misses. Each generated id also goes through the validator, so the two must agree, and a set of
 * all ids drawn shows up any duplicate.
 */
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace quillory::util {
namespace {

TEST(Uuid, RandomIsLowerCaseVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = random_uuid();
    SCOPED_TRACE(id);
    // Stops on a wrong length, since the checks below index up to position 19.
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t k = 0; k < id.size(); ++k) {
      // Groups of 8, 4, 4, 4 and 12 digits put the hyphens here: 8, then 8 + 1 + 4 = 13, then 18
      // and 23.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-');
      } else {
        EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f'));
      }
    }
    EXPECT_EQ(id[14], '4');                                                    // version
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);  // RFC variant
    EXPECT_TRUE(is_uuid(id));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, IsUuidAcceptsOnlyTheHyphenatedForm) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Upper case and the all-zero id pass, so form alone is judged, not version or variant.
  for (auto c : std::to_array<Case>({
           {"3f2b8c1e-9d4a-4f6b-8e2a-5c7d9e1f3a4b", true},
           {"3F2B8C1E-9D4A-4F6B-8E2A-5C7D9E1F3A4B", true},
           {"00000000-0000-0000-0000-000000000000", true},
           {"", false},
           {"3f2b8c1e9d4a4f6b8e2a5c7d9e1f3a4b", false},
           {"{3f2b8c1e-9d4a-4f6b-8e2a-5c7d9e1f3a4b}", false},
           {" 3f2b8c1e-9d4a-4f6b-8e2a-5c7d9e1f3a4b", false},
           {"3f2b8c1e-9d4a-4f6b-8e2a-5c7d9e1f3a4", false},
           {"3f2b8c1e-9d4a-4f6b-8e2a-5c7d9e1f3a4bc", false},
           {"3f2b8c1e-9d4a-4f6b-8e2a5-c7d9e1f3a4b", false},
           {"3f2b8c1g-9d4a-4f6b-8e2a-5c7d9e1f3a4b", false},
           {"../../../../etc/passwd-aaaa-bbbb-cccc", false},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_uuid(c.text), c.ok);
  }
}

}  // namespace
}  // namespace quillory::util
