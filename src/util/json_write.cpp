/*
 * Turns values into JSON text in memory, plus a separate quoting for debug prints. write_json
 * makes a JsonWriter, which walks the nlohmann tree and emits tokens into one output string;
 * strings go through append_json_string and reals through format_json_real, which lays out the
 * digits from shortest_digits. Each token first calls before_value, which decides on comma and
 * line break from the stack of open levels and the after-key flag. Every begin call therefore
 * needs its matching end call, and a key must be followed by exactly one value.
 */
#include "util/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "util/parse_number.hpp"
#include "util/unicode.hpp"

namespace quillory::util {

void append_json_string(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char ch = utf8[i];
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // A well-formed character is copied; ill-formed bytes become U+FFFD.
      unicode::Scalar s = unicode::decode_at(utf8, i);
      unicode::append_utf8(out, s.value);
      // The loop's own ++i steps over the last byte, so a three-byte character adds 2 here.
      i += s.size - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

ShortestDigits shortest_digits(double value) {
  char buf[64];
  // The longest shortest-form double takes 24 characters, such as -1.7976931348623157e+308, so the
  // buffer cannot run out.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr);
  ShortestDigits out;
  out.negative = sci.front() == '-';
  if (out.negative) sci.remove_prefix(1);
  auto e_at = sci.find('e');
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') out.digits += c;
  }
  // Scientific form has one digit before its point, hence the + 1. For 1500 the text is 1.5e+03,
  // giving digits 15 and point 4, that is 0.15 × 10^4; parse_i64 accepts the plus sign and leading
  // zero.
  out.point = static_cast<int>(parse_i64(sci.substr(e_at + 1)).value_or(0)) + 1;
  return out;
}

// Shortest round-trip digits laid out as decimal for exponents that keep the
// text short, else as d.ddde±x: the layout common JSON writers use.
std::string format_json_real(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  auto [negative, digits, point] = shortest_digits(value);
  int length = static_cast<int>(digits.size());
  int exponent = point - 1;
  std::string out = negative ? "-" : "";
  // All digits are whole: 1500 has digits 15 and point 4, so two zeros are padded to give 1500.0.
  // At 1e16 the point is 17, and the exponent form takes over.
  if (point >= length && point <= 16) {
    out += digits + std::string(point - length, '0') + ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: 125 with point 2 gives 12.5.
    out += digits.substr(0, point) + "." + digits.substr(point);
  } else if (point > -5 && point <= 0) {
    // 0.00015 has point -3, so three zeros precede 15. The smallest exponent written this way is
    // -5; 1.5e-6 has point -5 and falls through.
    out += "0." + std::string(-point, '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exponent);
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  out_.append(levels_.size() * 2, ' ');
}

// A value right after its key takes no comma or line break, because key() already placed them
// before the name. A top-level value gets none either.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (style_ == JsonStyle::pretty) newline_indent();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  // Pushed only after before_value, so the bracket is indented at the parent's depth.
  levels_.push_back({.empty = true, .is_object = bracket == '{'});
}

void JsonWriter::close(char bracket) {
  bool was_empty = levels_.back().empty;
  // Popped before the line break so the closing bracket lines up with the parent's level; the
  // empty flag has to be read first.
  levels_.pop_back();
  if (style_ == JsonStyle::pretty && !was_empty) newline_indent();
  out_ += bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += style_ == JsonStyle::pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::i64(int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::u64(uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::real(double value) {
  before_value();
  out_ += format_json_real(value);
}

void JsonWriter::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded: null(); break;
    case T::boolean: boolean(v.get<bool>()); break;
    case T::number_integer: i64(v.get<int64_t>()); break;
    case T::number_unsigned: u64(v.get<uint64_t>()); break;
    case T::number_float: real(v.get<double>()); break;
    case T::string: string(v.get_ref<const std::string&>()); break;
    // JSON has no binary type, so the bytes are dropped and null keeps the member or element in
    // place.
    case T::binary: null(); break;
    case T::array:
      begin_array();
      for (const auto& item : v) value(item);
      end_array();
      break;
    case T::object:
      // nlohmann keeps members in a std::map: iteration is byte order.
      begin_object();
      for (const auto& [k, item] : v.items()) {
        key(k);
        value(item);
      }
      end_object();
      break;
  }
}

std::string write_json(const nlohmann::json& value, JsonStyle style) {
  JsonWriter writer(style);
  writer.value(value);
  return writer.take();
}

}  // namespace quillory::util
