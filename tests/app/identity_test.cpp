/*
 * Runs parse_semantic_version over a table of texts: three plain dot-separated numbers give a
 * version, while leading zeros, missing or extra parts, a suffix or a sign give nullopt.
 */
#include "app/identity.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace quillory::app {
namespace {

TEST(AppIdentityTest, SemanticVersionParsing) {
  struct Case {
    std::string_view text;
    std::optional<SemanticVersion> version;
  };
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold, so it must be refused and not
  // wrapped to 0.
  for (const auto& c : std::to_array<Case>({{"0.9.13", SemanticVersion{0, 9, 13}},
                                            {"10.0.1", SemanticVersion{10, 0, 1}},
                                            {"01.2.3", std::nullopt},
                                            {"1.2", std::nullopt},
                                            {"1.2.3.", std::nullopt},
                                            {"1.2.3-rc.1", std::nullopt},
                                            {"1..3", std::nullopt},
                                            {"", std::nullopt},
                                            {"+1.2.3", std::nullopt},
                                            {"4294967296.0.0", std::nullopt}})) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_semantic_version(c.text), c.version);
  }
  // The parts compare as numbers: 9 < 10, though as text "0.9" sorts after "0.10".
  EXPECT_LT((SemanticVersion{0, 9, 13}), (SemanticVersion{0, 10, 0}));
}

}  // namespace
}  // namespace quillory::app
