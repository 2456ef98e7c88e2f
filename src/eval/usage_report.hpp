// The token usage report printed at the end of an evaluation run: one line
// per model, step and tier of the process's usage table, sorted as bytes,
// then the totals.
//
// A line is two spaces, the model padded right to 10 characters, the step
// to 16 and the tier ("light" or "normal") to 8, then the calls, input,
// cache-read, cache-write and output counts padded left to 4, 8, 8, 7 and 7;
// a value longer than its width is written whole. Pure functions over a copy
// of the table; any thread.
#pragma once

#include <string>

#include "ai/usage.hpp"

namespace quillory::eval {

// One line, without a line feed.
std::string usage_report_line(const ai::UsageRecord& record);

// The sorted lines joined with line feeds, a line feed, then
// "  TOTAL calls N  input N  cache read N  cache write N  output N".
std::string usage_report(const ai::UsageTable& table);

}  // namespace quillory::eval
