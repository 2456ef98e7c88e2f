/*
 * Checks which progress lines of ffmpeg count as a position and how microseconds become
 * milliseconds. One table holds a line and its expected result, and a single loop feeds each line
 * to parse_progress_time and compares the two optionals, so a refused line (nullopt) stays
 * distinct from position 0.
 */
#include "pipeline/intake/progress_time.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillory::pipeline {
namespace {

TEST(ParseProgressTime, PositionLinesOnly) {
  struct Case {
    std::string_view line;
    std::optional<int64_t> ms;
  };
  // Division by 1000 drops the fraction towards zero: 2999 gives 2, -999 gives 0 and -1500 gives
  // -1. Values just past either end of int64_t are refused rather than clamped, while leading
  // zeros do not count as overflow.
  for (const auto& c : std::to_array<Case>({
           {"out_time_us=2000", 2},
           {"out_time_ms=2000", 2},  // microseconds under both keys
           {"out_time_us= 2999 ", 2},
           {"out_time_us=\t2999\xE2\x80\x83", 2},  // Unicode white space (em space)
           {"out_time_us=+5000", 5},
           {"out_time_us=-999", 0},
           {"out_time_us=-1500", -1},
           {"out_time_us=0", 0},
           {"out_time_us=N/A", std::nullopt},
           {"out_time_us=1/2", std::nullopt},
           {"out_time_us=00:00:01.5", std::nullopt},
           {"out_time_us=1.5", std::nullopt},
           {"out_time_us=1 2", std::nullopt},
           {"out_time_us=", std::nullopt},
           {"out_time_us=+", std::nullopt},
           {"out_time_us=-", std::nullopt},
           {"out_time_us=+-5", std::nullopt},
           {"out_time_us=--5", std::nullopt},
           {"out_time_us=\xD9\xA5", std::nullopt},  // an Arabic-Indic digit
           {" out_time_us=5", std::nullopt},
           {"OUT_TIME_US=5", std::nullopt},
           {"out_time=00:00:05.000000", std::nullopt},
           {"progress=end", std::nullopt},
           {"out_time_u", std::nullopt},
           {"", std::nullopt},
           {"out_time_us=9223372036854775808", std::nullopt},
           {"out_time_us=-9223372036854775809", std::nullopt},
           {"out_time_us=0009223372036854775807", 9223372036854775},
           {"out_time_us=-9223372036854775808", -9223372036854775},
       })) {
    // The trace names the failing line, since all cases share one assertion.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_progress_time(c.line), c.ms);
  }
}

}  // namespace
}  // namespace quillory::pipeline
