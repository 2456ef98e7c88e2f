/*
 * Turns a usage table into aligned text, one line per record and a total. usage_report formats
 * each record through usage_report_line and adds up the same records, so the totals come from the
 * numbers, not from the text.
 */
#include "eval/usage_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "util/unicode.hpp"

namespace quillory::eval {
namespace {

// `text` with spaces after it up to `width` characters.
std::string pad_right(std::string_view text, std::size_t width) {
  // Width is counted in characters, since a byte count would pad non-ASCII names too little.
  // "light" at width 8 gets three spaces.
  std::string out(text);
  const std::size_t chars = util::unicode::char_count(text);
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

}  // namespace

std::string usage_report_line(const ai::UsageRecord& record) {
  const ai::TokenUsage& t = record.tokens;
  return fmt::format(
      "  {} {} {} calls {:>4}  input {:>8}  cache read {:>8}  cache write {:>7}  output {:>7}",
      pad_right(record.model, 10), pad_right(record.step, 16),
      pad_right(record.light ? "light" : "normal", 8), record.calls, t.input, t.cache_read,
      t.cache_write, t.output);
}

std::string usage_report(const ai::UsageTable& table) {
  const std::vector<ai::UsageRecord> records = table.records();
  std::vector<std::string> lines;
  std::uint64_t calls = 0;
  ai::TokenUsage total;
  for (const ai::UsageRecord& record : records) {
    lines.push_back(usage_report_line(record));
    calls += record.calls;
    total += record.tokens;
  }
  // Sorting the finished lines orders them by model, then step, then tier, because the columns
  // stand in that order.
  std::ranges::stable_sort(lines);
  std::string report;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) report += '\n';
    report += lines[i];
  }
  report += fmt::format("\n  TOTAL calls {}  input {}  cache read {}  cache write {}  output {}",
                        calls, total.input, total.cache_read, total.cache_write, total.output);
  return report;
}

}  // namespace quillory::eval
