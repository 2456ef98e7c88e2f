// JSON text writing: string escaping, real formatting and a streaming writer.
//
// Strings are written as raw UTF-8; only the quotation mark, the backslash
// and characters below U+0020 are escaped (\b \t \n \f \r, else \u00xx in
// lowercase hex); "/" is not escaped. Each ill-formed UTF-8 sequence (a
// maximal ill-formed subsequence) is written as U+FFFD, so the strict reader
// always reads back what was written. Reals use the shortest text that reads
// back to the same double ("0.0", "1500.0", "1e300", "1.5e-7"); non-finite
// reals are written as null. Pretty output indents by two spaces, writes an
// empty list as "[]" and an empty object as "{}", and ends without a line
// break. Pure functions and a writer object owned by one thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util {

enum class JsonStyle { compact, pretty };

void append_json_string(std::string& out, std::string_view utf8);
std::string format_json_real(double value);

// The shortest decimal digits that read back to a finite, non-zero `value`:
// value = ±0.DIGITS × 10^point.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int point = 0;  // digits before the decimal point (may be <= 0)
};
ShortestDigits shortest_digits(double value);

// A text quoted as a debug print shows it: backslash escapes for the quote,
// the backslash and common controls, \u{..} for other controls.
std::string debug_quoted(std::string_view text);

// Writes one JSON value as tokens arrive. Keys and values must alternate
// inside objects; the caller keeps the nesting balanced.
class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style = JsonStyle::compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view value);
  void boolean(bool value);
  void null();
  void i64(int64_t value);
  void u64(uint64_t value);
  void real(double value);
  // A generic value: object members in ascending byte order of the key.
  void value(const nlohmann::json& value);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();

  struct Level {
    bool empty = true;
    bool is_object = false;
  };
  JsonStyle style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// A generic JSON value as text, keys in ascending byte order.
std::string write_json(const nlohmann::json& value, JsonStyle style = JsonStyle::compact);

}  // namespace quillory::util
