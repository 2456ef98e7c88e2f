// Decimal numbers as texts: the one canonical form in which every number
// the program compares is held, and the little arithmetic the number
// reader needs on it.
//
// A canonical decimal is ASCII digits without a leading zero ("0" alone
// excepted) and, when the value has a fraction, "." and the fraction's
// digits without a trailing zero: "12500", "3.49", "0.5". It has no sign.
// Two values are equal exactly when their canonical texts are. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::util {

// The canonical form of a decimal text of ASCII digits with an optional
// "." and fraction and an optional exponent ("007", "12.50", "1.25E+3",
// "1E-6", as ICU's decimal numbers are written); an optional leading sign
// is dropped. None for anything else, or an exponent beyond ±400.
std::optional<std::string> canonical_decimal(std::string_view text);

// The canonical value of a whole part and a fraction part, each ASCII
// digits (either may be empty: "" and "" is "0").
std::string decimal_from_parts(std::string_view whole, std::string_view fraction);

// The canonical value divided by 100: "50" gives "0.5", "12.5" "0.125".
// Requires: `value` is canonical.
std::string hundredth(std::string_view value);

// The amount of `whole` units and `cents` hundredths ("3" and 49 give
// "3.49", "4" and 50 "4.5"). Requires: `whole` is canonical and has no
// fraction; cents < 100.
std::string with_cents(std::string_view whole, unsigned cents);

// Whether the canonical value has no fraction.
bool is_whole(std::string_view value);

// The canonical whole value as a number; none when it has a fraction or
// does not fit.
std::optional<std::uint64_t> whole_value(std::string_view value);

}  // namespace quillory::util
