// Strict JSON text parsing into a tree that remembers where each value
// stood, and the error value every typed JSON read returns.
//
// The parser accepts exactly RFC 8259 JSON in UTF-8, keeps object members in
// text order (repeated keys included, so typed readers can refuse them),
// nests at most 128 levels and reports problems in fixed wording:
// "EOF while parsing a value at line 1 column 0", "trailing characters at
// line 1 column 3", "recursion limit exceeded at …". Lines count from 1;
// the column is the number of bytes read on that line. Pure functions; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util {

struct JsonPos {
  uint32_t line = 1;
  uint32_t column = 0;
  bool operator==(const JsonPos&) const = default;
};

// One reading failure: a message in the fixed wording and, when read from
// text, where reading stopped.
class JsonError {
 public:
  explicit JsonError(std::string message, std::optional<JsonPos> pos = std::nullopt)
      : message_(std::move(message)), pos_(pos) {}

  const std::string& message() const { return message_; }
  std::optional<JsonPos> position() const { return pos_; }
  // The message, followed by " at line L column C" when the place is known.
  std::string text() const;

 private:
  std::string message_;
  std::optional<JsonPos> pos_;
};

// Whether reading stopped at text that is not valid Unicode: bytes that are
// not UTF-8, or a "\u" escape of a lone surrogate.
bool is_invalid_unicode(const JsonError& error);

struct JsonMember;

// A parsed value. Offsets are byte offsets into the parsed text (zero for
// trees converted from a generic value).
struct JsonNode {
  enum class Kind : uint8_t {
    null,
    boolean,
    unsigned_int,
    signed_int,
    real,
    string,
    array,
    object
  };

  Kind kind = Kind::null;
  bool boolean = false;
  uint64_t unsigned_int = 0;  // non-negative integers
  int64_t signed_int = 0;     // negative integers
  double real = 0;            // numbers with a fraction or exponent, or beyond 64 bits
  std::string string;
  std::vector<JsonNode> items;
  std::vector<JsonMember> members;  // text order, repeats kept
  size_t begin = 0;                 // offset of the first byte
  size_t end = 0;                   // offset just past the last byte
  size_t close = 0;                 // arrays and objects: offset of the closing bracket
};

struct JsonMember {
  std::string key;
  size_t key_end = 0;  // offset just past the key's closing quote
  JsonNode value;
};

struct ParsedJson {
  JsonNode root;
  // Set when something other than white space follows the value; typed
  // readers report it only after the value itself has read.
  std::optional<JsonError> trailing;
};

// Parses one value; a syntax error fails. Requires nothing.
std::expected<ParsedJson, JsonError> parse_json_text(std::string_view text);

// Line and column after `consumed` bytes of `text`.
JsonPos json_position(std::string_view text, size_t consumed);

// Conversions to and from the generic value type. Converting a tree with
// repeated keys keeps the later value.
nlohmann::json node_to_value(const JsonNode& node);
JsonNode value_to_node(const nlohmann::json& value);

// Parses text into a generic value: syntax as parse_json_text, repeated
// keys keep the later value, only white space may follow.
std::expected<nlohmann::json, JsonError> parse_json_value(std::string_view text);

}  // namespace quillory::util
