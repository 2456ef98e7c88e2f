// Numbers written in digits: where a text writes one, and the values it
// can be read as.
//
// A run is digits of any script ("7", "٧", "७", "７") with single
// separators between them: "." or "," (a decimal mark or a grouping, as
// the language writes them), the Arabic decimal mark "٫", the Arabic
// thousands mark "٬", an apostrophe ("12'500"), and a no-break, narrow
// no-break or thin space before exactly three digits; a plain space only
// where asked (SpaceGroups::join). A sign is not part of it. Pure
// functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/language.hpp"

namespace quillory::text {

struct DigitRun {
  std::size_t begin = 0;  // byte offsets of the run in its text
  std::size_t end = 0;
  // The run with ASCII digits and its separators by class: "." and ","
  // as written (either meaning), "d" a mark that is only decimal, "g" one
  // that only groups, "s" a space that groups: "12 500" is "12s500".
  std::string shape;
  bool operator==(const DigitRun&) const = default;
};

// Whether a plain space between digit groups joins them ("12 500"), as in
// a language that groups digits with spaces, or parts two numbers.
enum class SpaceGroups { join, apart };

// The runs of the text, in order.
std::vector<DigitRun> digit_runs(std::string_view text, SpaceGroups spaces);

// The value the separators alone give (canonical, util/decimal_text.hpp):
// "d" is a decimal mark, "g" and "s" group; a "." or "," that repeats, or
// that is the only one and has exactly three digits after it, groups;
// otherwise the last separator is the decimal mark ("3,5" is 3.5,
// "1.234,56" 1234.56, "1,000" 1000).
std::string separator_value(const DigitRun& run);

// The run's value as a reader of `language` reads it: ICU's reading with
// the language's grouping and decimal mark when it reads the whole run,
// else separator_value ("3.49" in a German text is 3.49).
std::string run_value(std::string_view text, const DigitRun& run, const Language& language);

// Every value the run may mean: run_value, separator_value, the other
// meaning of a lone "." or "," before three digits ("1.500": 1500 and
// 1.5), and each part between grouping spaces on its own ("12 500": also
// 12 and 500). The first is run_value; none repeats.
std::vector<std::string> run_values(std::string_view text, const DigitRun& run,
                                    const Language& language);

}  // namespace quillory::text
