/*
 * Tests decimal numbers held as text, which keeps them exact where a double would round. Input is
 * first brought to one canonical form, without needless zeros, sign or exponent; the other helpers
 * take and return that form, so results can be compared as plain strings.
 */
#include "util/decimal_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::util {
namespace {

// Equal values must give equal texts whichever way they were written.
TEST(DecimalText, CanonicalFormIsOnePerValue) {
  struct Case {
    std::string_view text;
    std::optional<std::string> value;
  };
  // An exponent is worked into the digits: 125E-4 moves the point four places left and gives
  // 0.0125. 1e-401 is well formed but refused for its size, while 1E+20 is still written out in
  // full.
  for (const Case& c : std::to_array<Case>({
           {"007", "7"},
           {"0", "0"},
           {"000.000", "0"},
           {"12.50", "12.5"},
           {".5", "0.5"},
           {"12.", "12"},
           {"-3.49", "3.49"},
           {"1.25E+3", "1250"},
           {"1E+20", "100000000000000000000"},
           {"125E-4", "0.0125"},
           {"1e-401", std::nullopt},
           {"1.2.3", std::nullopt},
           {"12a", std::nullopt},
           {".", std::nullopt},
           {"", std::nullopt},
       })) {
    EXPECT_EQ(canonical_decimal(c.text), c.value) << c.text;
  }
}

TEST(DecimalText, ArithmeticOnCanonicalValues) {
  EXPECT_EQ(decimal_from_parts("", ""), "0");
  EXPECT_EQ(decimal_from_parts("0012", "500"), "12.5");
  // Dividing by 100 moves the point two places left, filling with zeros where digits run out: "7"
  // becomes "0.07".
  EXPECT_EQ(hundredth("50"), "0.5");
  EXPECT_EQ(hundredth("12.5"), "0.125");
  EXPECT_EQ(hundredth("7"), "0.07");
  EXPECT_EQ(hundredth("1250"), "12.5");
  EXPECT_EQ(with_cents("3", 49), "3.49");
  EXPECT_EQ(with_cents("4", 50), "4.5");
  // Cents fill two places, so 5 means .05 and 50 means .50, which is then shortened to .5.
  EXPECT_EQ(with_cents("4", 5), "4.05");
  EXPECT_EQ(with_cents("4", 0), "4");
  EXPECT_TRUE(is_whole("12"));
  EXPECT_FALSE(is_whole("0.5"));
  EXPECT_EQ(whole_value("2019"), 2019u);
  EXPECT_EQ(whole_value("2.5"), std::nullopt);
  // 10^20 is whole but does not fit in 64 bits, so it gives nullopt and not a wrapped number.
  EXPECT_EQ(whole_value("100000000000000000000"), std::nullopt);
}

}  // namespace
}  // namespace quillory::util
