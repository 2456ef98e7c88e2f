#include "util/parse_number.hpp"

#include <charconv>
#include <system_error>

namespace quillory::util {
namespace {

// The text without one leading "+", or none when a second sign follows.
std::optional<std::string_view> without_plus(std::string_view text) {
  if (!text.starts_with('+')) return text;
  text.remove_prefix(1);
  if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  return text;
}

// The exponent digits as a number, saturated far beyond any double's range.
std::int64_t exponent_of(std::string_view digits) {
  bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  constexpr std::int64_t kCap = 1'000'000'000'000;
  std::int64_t value = 0;
  for (char c : digits) value = value >= kCap ? kCap : value * 10 + (c - '0');
  return negative ? -value : value;
}

// Whether a non-zero decimal text that did not fit a double lies below one
// in magnitude (an underflow) rather than above (an overflow). Its decimal
// exponent is the number of digits before the point from the first non-zero
// one (negative for leading zeros after the point) plus the written exponent.
bool is_below_one(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  std::int64_t exponent = e == std::string_view::npos ? 0 : exponent_of(text.substr(e + 1));
  std::size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  std::int64_t lead = 0;
  if (std::size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
    lead = static_cast<std::int64_t>(whole.size() - first);
  } else {
    lead = -static_cast<std::int64_t>(fraction.find_first_not_of('0'));
  }
  return lead + exponent <= 0;
}

template <class T>
std::optional<T> whole_integer(std::string_view text) {
  T value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parse_real(std::string_view text) {
  auto body = without_plus(text);
  if (!body || body->empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(body->data(), body->data() + body->size(), value);
  if (end != body->data() + body->size()) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec == std::errc::result_out_of_range && is_below_one(*body)) {
    return body->starts_with('-') ? -0.0 : 0.0;
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  auto body = without_plus(text);
  if (!body) return std::nullopt;
  return whole_integer<std::int64_t>(*body);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  return whole_integer<std::uint64_t>(text);
}

}  // namespace quillory::util
