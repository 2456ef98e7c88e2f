// Numbers read from text: program output (ffprobe, yt-dlp, ffmpeg's
// showinfo and progress lines), caption times, the JSON reader, HTTP
// headers and small files of our own.
//
// Reading never depends on the process locale: the decimal point is always
// ".", whatever LC_NUMERIC says (the desktop start-up sets the user's
// locale, and a comma-decimal one would otherwise read "0.75" as 0). The
// whole text must be the number: no white space, nothing before or after.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillory::util {

// A decimal real: one optional sign ("+" or "-"), digits with an optional
// fraction and exponent, or "inf", "infinity" and "nan" in any letter case.
// A magnitude too small for a double reads as zero with its sign; one too
// large, and anything else, gives none.
std::optional<double> parse_real(std::string_view text);

// A signed decimal integer: one optional sign, then digits only. None when
// it does not fit 64 bits.
std::optional<std::int64_t> parse_i64(std::string_view text);

// An unsigned decimal integer: digits only, no sign. None when it does not
// fit 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace quillory::util
