// The usage report's exact text: columns, sorting and totals.
#include "eval/usage_report.hpp"

#include <gtest/gtest.h>

namespace quillory::eval {
namespace {

// Calls record_usage r.calls times for one record and puts the record's tokens on the first call,
// with empty usage on the rest. A token figure in a test is therefore the sum for its row, not a
// figure per call, and a record with 0 calls would add nothing to the table.
std::string report_of(const std::vector<ai::UsageRecord>& records) {
  ai::UsageTable table;
  for (const auto& r : records) {
    for (std::uint64_t i = 0; i < r.calls; ++i) {
      table.record_usage(r.model, r.step, r.light, i == 0 ? r.tokens : ai::TokenUsage{});
    }
  }
  return usage_report(table);
}

TEST(UsageReport, AnEmptyTableGivesAnEmptyLineAndZeroTotals) {
  // With no rows the report itself begins with a newline, so a heading put before it is followed
  // by an empty line and then the totals.
  EXPECT_EQ("USAGE\n" + report_of({}),
            "USAGE\n\n  TOTAL calls 0  input 0  cache read 0  cache write 0  output 0");
}

TEST(UsageReport, OneLinePerModelStepAndTierInByteOrder) {
  // The rows go in unsorted. The light row of "scripted write" is printed before the normal one:
  // the order is that of the printed words, not of false before true.
  const std::string report = report_of({
      {"scripted",
       "write",
       false,
       2,
       {.input = 1200, .output = 340, .cache_read = 5, .cache_write = 0}},
      {"scripted", "write", true, 1, {.input = 80, .output = 9}},
      {"local-b", "segment", false, 1, {.input = 7, .output = 1}},
      {"local", "describe_frames", false, 3, {.input = 123456789, .output = 22, .cache_write = 1}},
      {"a-long-model", "outline", false, 1, {.input = 1, .output = 2}},
  });
  // A value wider than its column pushes the rest of its line along and is not cut, as
  // "a-long-model" and 123456789 show. The totals have no padding.
  EXPECT_EQ(
      report,
      "  a-long-model outline          normal   calls    1  input        1  cache read        "
      "0  cache write       0  output       2\n"
      "  local      describe_frames  normal   calls    3  input 123456789  cache read        "
      "0  cache write       1  output      22\n"
      "  local-b    segment          normal   calls    1  input        7  cache read        "
      "0  cache write       0  output       1\n"
      "  scripted   write            light    calls    1  input       80  cache read        "
      "0  cache write       0  output       9\n"
      "  scripted   write            normal   calls    2  input     1200  cache read        "
      "5  cache write       0  output     340\n"
      "  TOTAL calls 8  input 123458077  cache read 5  cache write 1  output 374");
}

}  // namespace
}  // namespace quillory::eval
