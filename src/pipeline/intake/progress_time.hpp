// The position ffmpeg reports on its machine-readable progress lines
// ("-progress pipe:1"): "out_time_us=" and "out_time_ms=" both carry
// microseconds. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillory::pipeline {

// The position in milliseconds (truncated toward zero) of a line that
// starts exactly with "out_time_us=" or "out_time_ms=" and whose rest,
// trimmed of white space, is a signed 64-bit decimal integer (an optional
// "+" or "-", then one or more ASCII digits); none for any other line, an
// empty rest, a sign alone or a value out of range.
std::optional<int64_t> parse_progress_time(std::string_view line);

}  // namespace quillory::pipeline
