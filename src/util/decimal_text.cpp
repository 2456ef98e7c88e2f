/*
 * Normalises decimal numbers by working on their digits as text, so no binary floating point
 * rounds them. canonical_decimal splits its input into whole digits, fraction digits and an
 * exponent, then moves the point. It, hundredth and with_cents all finish in decimal_from_parts,
 * which strips the redundant zeros and so keeps equal values equal as texts. The functions share
 * no state.
 */
#include "util/decimal_text.hpp"

#include <algorithm>
#include <cstdlib>

#include "util/parse_number.hpp"

namespace quillory::util {
namespace {

// Bounds the zeros an exponent can add, and keeps the narrowing to int in canonical_decimal
// lossless.
constexpr int kLargestExponent = 400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

// The leading digits of `text`, which is advanced past them.
std::string_view take_digits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  std::string_view digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

}  // namespace

// The last whole digit survives even when it is zero, so "000" becomes "0". A fraction of zeros
// vanishes together with its point: "12" and "00" give "12".
std::string decimal_from_parts(std::string_view whole, std::string_view fraction) {
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out = whole.empty() ? std::string("0") : std::string(whole);
  if (!fraction.empty()) out.append(".").append(fraction);
  return out;
}

std::optional<std::string> canonical_decimal(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::string_view whole = take_digits(text);
  std::string_view fraction;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    fraction = take_digits(text);
  }
  // One side of the point is enough: "5." and ".5" pass, a lone "." or sign does not.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  int exponent = 0;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    const std::string_view digits = take_digits(text);
    const auto magnitude = parse_u64(digits);
    if (!magnitude || *magnitude > kLargestExponent) return std::nullopt;
    exponent = static_cast<int>(*magnitude) * (negative ? -1 : 1);
  }
  if (!text.empty()) return std::nullopt;
  // The exponent moves the point within the digits, padding with zeros.
  std::string digits = std::string(whole) + std::string(fraction);
  // Counts the digits left of the point. "1.25E+3" has digits "125" and point 4, so a zero is
  // appended: "1250". "1E-6" has point -5, so five zeros go in front and the result is "0.000001".
  long point = static_cast<long>(whole.size()) + exponent;
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  if (static_cast<std::size_t>(point) > digits.size())
    digits.resize(static_cast<std::size_t>(point), '0');
  const auto at = static_cast<std::size_t>(point);
  return decimal_from_parts(std::string_view(digits).substr(0, at),
                            std::string_view(digits).substr(at));
}

std::string hundredth(std::string_view value) {
  const std::size_t point = value.find('.');
  const std::string_view whole = value.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
  // Two zeros in front, so the point always has two digits to move over.
  const std::string padded = "00" + std::string(whole);
  // "5" is padded to "005" and cut after one digit, giving "0" and "05", hence "0.05".
  const std::size_t cut = padded.size() - 2;
  return decimal_from_parts(std::string_view(padded).substr(0, cut),
                            padded.substr(cut) + std::string(fraction));
}

std::string with_cents(std::string_view whole, unsigned cents) {
  // Both digits are written, so 5 cents give "05" and not "5", which would mean fifty.
  const char tens = static_cast<char>('0' + cents / 10 % 10);
  const char units = static_cast<char>('0' + cents % 10);
  return decimal_from_parts(whole, std::string{tens, units});
}

bool is_whole(std::string_view value) { return value.find('.') == std::string_view::npos; }

std::optional<std::uint64_t> whole_value(std::string_view value) {
  // The digit check also refuses a sign.
  if (!is_whole(value) || !all_digits(value)) return std::nullopt;
  return parse_u64(value);
}

}  // namespace quillory::util
