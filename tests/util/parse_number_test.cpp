/*
 * Checks number parsing that must consume the whole text and ignore the process locale. Each
 * parser returns an optional: a value on success, nullopt for stray characters, bad signs or a
 * number too large for the type. Reals and signed integers take one leading plus, unsigned
 * integers take none.
 */
#include "util/parse_number.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "support/comma_locale.hpp"

namespace quillory::util {
namespace {

// Every case runs under a decimal-comma locale: "0.75" must still be 0.75.
TEST(ParseNumber, RealsWholeTextOnlyWithoutTheLocale) {
  testing::CommaDecimalLocale german;
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  for (const Case& c : std::to_array<Case>({
           {"0.75", 0.75},
           {"12.5", 12.5},
           {"+63.500000", 63.5},
           {"-2.5e2", -250.0},
           {"1E3", 1000.0},
           {"7", 7.0},
           {"1e-400", 0.0},  // too small: zero
           {"0,75", std::nullopt},
           {"1e400", std::nullopt},
           {"", std::nullopt},
           {"+", std::nullopt},
           {"+-1", std::nullopt},
           {"++1", std::nullopt},
           {" 1", std::nullopt},
           {"1 ", std::nullopt},
           {"1.5s", std::nullopt},
           {"0x10", std::nullopt},
           {"N/A", std::nullopt},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_real(c.text), c.value);
  }
  // -0.0 == 0.0 holds, so a plain comparison could not show that the sign survives the underflow.
  EXPECT_TRUE(std::signbit(parse_real("-1e-400").value()));
  EXPECT_EQ(parse_real("0.5e-320").value(), 5e-321);  // subnormal, not zero
  EXPECT_EQ(parse_real("Infinity"), std::numeric_limits<double>::infinity());
  // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
  EXPECT_TRUE(std::isnan(parse_real("nan").value()));
}

TEST(ParseNumber, Integers) {
  testing::CommaDecimalLocale german;
  EXPECT_EQ(parse_i64("-42"), -42);
  EXPECT_EQ(parse_i64("+7"), 7);
  EXPECT_EQ(parse_i64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  // 9223372036854775808 is one above the largest int64 and must be refused, not wrapped or
  // clamped.
  for (std::string_view bad : {"", "+", "+-1", "9223372036854775808", "1.0", "1_000", " 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_i64(bad), std::nullopt);
  }
  EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  for (std::string_view bad : {"", "+1", "-1", "18446744073709551616", "1.000"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_u64(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace quillory::util
