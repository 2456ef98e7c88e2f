/*
 * Words the errors of the typed JSON readers and picks the offset each one reports. The functions
 * for a wrong type or value combine describe_found with the caller's expectation; those for an
 * unknown name list the accepted ones through expected_one_of. All of them end in
 * ReadContext::error, which adds a position when the source is text.
 */
#include "util/json_codec.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace quillory::util::json {
namespace {

bool is_container(const JsonNode& node) {
  return node.kind == JsonNode::Kind::array || node.kind == JsonNode::Kind::object;
}

// A scalar is reported after it was read; a container before its bracket.
size_t report_offset(const JsonNode& node) { return is_container(node) ? node.begin : node.end; }

}  // namespace

std::string float_display(double value) {
  // NaN and the infinities return early, since the last step would otherwise append ".0" to them.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out;
  if (value == 0) {
    // Negative zero compares equal to zero, so the sign bit is what tells "-0.0" from "0.0".
    out = std::signbit(value) ? "-0" : "0";
  } else {
    auto [negative, digits, point] = shortest_digits(value);
    int length = static_cast<int>(digits.size());
    out = negative ? "-" : "";
    // `point` is where the decimal point falls relative to the first digit. Digits "15" give
    // "0.0015" for -2, "1.5" for 1 and "150" for 3, which then gains ".0".
    if (point <= 0) {
      out += "0." + std::string(-point, '0') + digits;
    } else if (point >= length) {
      out += digits + std::string(point - length, '0');
    } else {
      out += digits.substr(0, point) + "." + digits.substr(point);
    }
  }
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string describe_found(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::null: return "null";
    case JsonNode::Kind::boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
    case JsonNode::Kind::unsigned_int: return fmt::format("integer `{}`", node.unsigned_int);
    case JsonNode::Kind::signed_int: return fmt::format("integer `{}`", node.signed_int);
    case JsonNode::Kind::real: return "floating point `" + float_display(node.real) + "`";
    case JsonNode::Kind::string: return "string " + debug_quoted(node.string);
    case JsonNode::Kind::array: return "sequence";
    case JsonNode::Kind::object: return "map";
  }
  // Reached only if `kind` holds a value outside the enumeration.
  return "null";
}

std::string expected_one_of(std::span<const std::string_view> names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return fmt::format("expected `{}`", names[0]);
  if (names.size() == 2) return fmt::format("expected `{}` or `{}`", names[0], names[1]);
  std::string out = "expected one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

JsonError invalid_type(const JsonNode& node, std::string_view expected, const ReadContext& ctx) {
  return ctx.error(fmt::format("invalid type: {}, expected {}", describe_found(node), expected),
                   report_offset(node));
}

// For a node of an acceptable kind whose content does not fit, such as 300 for a u8; invalid_type
// is for the wrong kind.
JsonError invalid_value(const JsonNode& node, std::string_view expected, const ReadContext& ctx) {
  return ctx.error(fmt::format("invalid value: {}, expected {}", describe_found(node), expected),
                   report_offset(node));
}

// Requires a string node, because `node.string` is read without checking the kind.
JsonError unknown_variant(const JsonNode& node, std::span<const std::string_view> names,
                          const ReadContext& ctx) {
  return unknown_variant_name(node.string, names, ctx, node.end);
}

// Takes the name and offset separately because the name may be an object key, as in
// {"local":null}, where the error belongs at the key's end.
JsonError unknown_variant_name(std::string_view name, std::span<const std::string_view> names,
                               const ReadContext& ctx, size_t consumed) {
  return ctx.error(fmt::format("unknown variant `{}`, {}", name, expected_one_of(names)), consumed);
}

}  // namespace quillory::util::json
