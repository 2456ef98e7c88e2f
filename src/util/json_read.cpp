/*
 * Turns JSON text into a tree of nodes carrying byte offsets, and converts such trees to and from
 * nlohmann values. One cursor moves forward through the text while the parse methods call each
 * other, each filling a node its caller owns. A method that fails records a message and a byte
 * count and returns false, and its callers pass that false straight up, so the first failure is
 * the one reported. Byte counts become line and column only when an error is handed out. Text left
 * over after the value does not fail the tree parse, but the direct conversion to a generic value
 * refuses it.
 */
#include "util/json_read.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "util/parse_number.hpp"

namespace quillory::util {
namespace {

// Bounds the recursion, and so the stack use, of the parser. The root value has depth 0 and the
// outermost bracket depth 1, so 128 nested brackets pass and the 129th is refused.
constexpr int kMaxDepth = 128;

// The messages of text that is not valid Unicode.
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kNotUtf8 = "invalid unicode code point";

// Recursive-descent parser over the whole text. Errors carry the number of
// bytes consumed when reading stopped, turned into line and column at the
// end.
class Parser {
 public:
  // Keeps only a view, so the text must outlive the call to run(). The resulting tree does not
  // need it: keys and strings are copied into the nodes.
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<ParsedJson, JsonError> run() {
    ParsedJson out;
    skip_white();
    if (!parse_value(out.root, 0)) return std::unexpected(take_error());
    skip_white();
    if (pos_ < text_.size()) {
      // The extra 1 counts the offending byte as read. For "1 x" the cursor stops at offset 2,
      // giving column 3.
      out.trailing = JsonError("trailing characters", json_position(text_, pos_ + 1));
    }
    return out;
  }

 private:
  // json_position rescans the text from its start, so it is left until a failure is certain rather
  // than tracking lines for each byte parsed.
  JsonError take_error() { return JsonError(error_message_, json_position(text_, error_at_)); }

  // Records an error found while looking at the next byte (it counts as read).
  bool fail_peek(std::string message) {
    // For "[1 2]" the cursor stands at offset 3 when the '2' is refused, so the error lands on
    // column 4.
    return fail_at(std::move(message), std::min(pos_ + 1, text_.size()));
  }
  bool fail_eof(std::string message) { return fail_at(std::move(message), text_.size()); }
  // Returns false so that a caller can record and fail in one return statement. The new record
  // replaces an earlier one, so a caller that gets false must return it without failing again.
  bool fail_at(std::string message, size_t consumed) {
    error_message_ = std::move(message);
    error_at_ = consumed;
    return false;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Has no bounds check: at_end() must have been ruled out since the cursor last moved.
  char peek() const { return text_[pos_]; }

  // These four bytes are the only white space JSON allows. A locale-aware test such as isspace
  // would also let form feeds through.
  void skip_white() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++pos_;
    }
  }

  // White space must be skipped beforehand, because the cursor becomes node.begin. The depth is
  // the number of brackets open around this value; only arrays and objects add one, so a scalar
  // inside the deepest permitted bracket still parses.
  bool parse_value(JsonNode& node, int depth) {
    if (at_end()) return fail_eof("EOF while parsing a value");
    node.begin = pos_;
    char c = peek();
    bool ok = false;
    switch (c) {
      case 'n': ok = parse_literal("null", node, JsonNode::Kind::null, false); break;
      case 't': ok = parse_literal("true", node, JsonNode::Kind::boolean, true); break;
      case 'f': ok = parse_literal("false", node, JsonNode::Kind::boolean, false); break;
      case '"':
        node.kind = JsonNode::Kind::string;
        ok = parse_string(node.string);
        break;
      case '[': ok = parse_array(node, depth + 1); break;
      case '{': ok = parse_object(node, depth + 1); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = parse_number(node);
        } else {
          return fail_peek("expected value");
        }
    }
    node.end = pos_;
    return ok;
  }

  // The switch in parse_value has already matched the first letter, so checking starts at the
  // second. What follows the word is left to the caller: in "truex" the word parses and the 'x' is
  // then reported as trailing.
  bool parse_literal(std::string_view word, JsonNode& node, JsonNode::Kind kind, bool value) {
    ++pos_;
    for (char expected : word.substr(1)) {
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (peek() != expected) return fail_peek("expected ident");
      ++pos_;
    }
    node.kind = kind;
    node.boolean = value;
    return true;
  }

  // Checks the JSON grammar by hand first and converts the token afterwards, since from_chars
  // alone would accept forms JSON forbids, such as leading zeros.
  bool parse_number(JsonNode& node) {
    size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (at_end()) return fail_eof("EOF while parsing a value");
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone before any fraction or exponent: "0.5" passes, "01" fails
      // at column 2.
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail_peek("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return fail_peek("invalid number");
    }
    bool is_real = false;
    if (!at_end() && peek() == '.') {
      is_real = true;
      ++pos_;
      if (!digits_follow()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_real = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits_follow()) return false;
    }
    std::string_view token = text_.substr(start, pos_ - start);
    if (!is_real) {
      if (negative) {
        int64_t v = 0;
        auto r = std::from_chars(token.data(), token.data() + token.size(), v);
        // "-0" has no integer form: it reads as the real -0.0.
        if (r.ec == std::errc() && v != 0) {
          node.kind = JsonNode::Kind::signed_int;
          node.signed_int = v;
          return true;
        }
      } else {
        uint64_t v = 0;
        // 18446744073709551615 still fits here. One more sets an error code instead of failing the
        // parse, and control falls through to the real conversion.
        auto r = std::from_chars(token.data(), token.data() + token.size(), v);
        if (r.ec == std::errc()) {
          node.kind = JsonNode::Kind::unsigned_int;
          node.unsigned_int = v;
          return true;
        }
      }
    }
    // Fractions, exponents and integers beyond 64 bits become reals, read
    // without the process locale (its decimal point may be a comma).
    auto v = parse_real(token);
    // A missing result and an infinite one both count as out of range, so a parsed real is always
    // finite. The cursor is already past the token, hence fail_at with the bytes read so far.
    if (!v || !std::isfinite(*v)) return fail_at("number out of range", pos_);
    node.kind = JsonNode::Kind::real;
    node.real = *v;
    return true;
  }

  // Demands at least one digit after a decimal point or exponent mark: "1." ends too early, and
  // "1.e5" is an invalid number.
  bool digits_follow() {
    if (at_end()) return fail_eof("EOF while parsing a value");
    if (peek() < '0' || peek() > '9') return fail_peek("invalid number");
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    return true;
  }

  // Takes exactly four digits in either case, so a fifth is ordinary string text. "00e9" builds up
  // as 0, 0, 14, then 14 * 16 + 9 = 233.
  bool parse_hex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_eof("EOF while parsing a string");
      char c = peek();
      uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return fail_peek("invalid escape");
      }
      out = out * 16 + digit;
      ++pos_;
    }
    return true;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which parse_escape ensures before
  // calling. For example 0x20AC takes the three-byte branch and becomes E2 82 AC.
  static void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Entered just past the backslash. The escape letter is consumed before it is judged, so errors
  // use fail_at(pos_); fail_peek would count one byte too many.
  bool parse_escape(std::string& out) {
    if (at_end()) return fail_eof("EOF while parsing a string");
    char c = peek();
    ++pos_;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail_at("invalid escape", pos_);
    }
    uint32_t cp = 0;
    if (!parse_hex4(cp)) return false;
    // A valid pair has its second half consumed further down, so a second half met here has no
    // partner.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(std::string(kLoneSurrogate), pos_);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        if (pos_ + 1 >= text_.size()) return fail_eof("EOF while parsing a string");
        return fail_at(std::string(kEndOfHexEscape), pos_);
      }
      pos_ += 2;
      uint32_t low = 0;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail_at(std::string(kLoneSurrogate), pos_);
      // Each half supplies ten bits above 0x10000. D83D followed by DE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  // Length of the well-formed UTF-8 sequence at pos_, or 0.
  size_t utf8_length() const {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests below.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text_[pos_ + i]); };
    unsigned char b0 = byte(0);
    size_t len = 0;
    uint32_t cp = 0;
    // C0 and C1 could start only overlong two-byte forms, so excluding them here means the
    // overlong test below needs just lengths 3 and 4.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return 0;
    }
    // Must come before the loop, which reads all len bytes. A sequence cut off by the end of the
    // text counts as malformed.
    if (pos_ + len > text_.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // E0 80 80 decodes to 0 and is overlong, ED A0 80 decodes to the surrogate 0xD800, and F4 90
    // 80 80 decodes to 0x110000, past the last code point.
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF) return 0;
    return len;
  }

  // Serves both keys and string values, starting on the opening quote. It appends, so out must
  // arrive empty. Raw sequences are validated and escapes are encoded from checked code points, so
  // a finished string is valid UTF-8.
  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (at_end()) return fail_eof("EOF while parsing a string");
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        ++pos_;
        if (!parse_escape(out)) return false;
      } else if (c < 0x20) {
        return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
      } else {
        size_t len = utf8_length();
        if (len == 0) return fail_peek(std::string(kNotUtf8));
        out.append(text_.substr(pos_, len));
        pos_ += len;
      }
    }
  }

  bool parse_array(JsonNode& node, int depth) {
    // Tested before the bracket is consumed, so the bracket that goes too deep is the last byte
    // counted.
    if (depth > kMaxDepth) return fail_peek("recursion limit exceeded");
    node.kind = JsonNode::Kind::array;
    ++pos_;
    skip_white();
    if (at_end()) return fail_eof("EOF while parsing a list");
    if (peek() == ']') {
      node.close = pos_++;
      return true;
    }
    for (;;) {
      // The element is parsed in place. The reference from back() stays valid during the recursion
      // because nested values grow only their own vectors.
      node.items.emplace_back();
      if (!parse_value(node.items.back(), depth)) return false;
      skip_white();
      if (at_end()) return fail_eof("EOF while parsing a list");
      if (peek() == ']') {
        node.close = pos_++;
        return true;
      }
      if (peek() != ',') return fail_peek("expected `,` or `]`");
      ++pos_;
      skip_white();
      if (at_end()) return fail_eof("EOF while parsing a value");
      // Without this test the loop would go on to parse a value at the bracket and report
      // "expected value" instead.
      if (peek() == ']') return fail_peek("trailing comma");
    }
  }

  bool parse_object(JsonNode& node, int depth) {
    if (depth > kMaxDepth) return fail_peek("recursion limit exceeded");
    node.kind = JsonNode::Kind::object;
    ++pos_;
    skip_white();
    if (at_end()) return fail_eof("EOF while parsing an object");
    if (peek() == '}') {
      node.close = pos_++;
      return true;
    }
    for (;;) {
      // Each pass starts with white space skipped and at least one byte left; the checks before
      // the loop and at its end both guarantee this, so peek() is in bounds.
      if (peek() != '"') return fail_peek("key must be a string");
      JsonMember member;
      if (!parse_string(member.key)) return false;
      member.key_end = pos_;
      skip_white();
      if (at_end()) return fail_eof("EOF while parsing an object");
      if (peek() != ':') return fail_peek("expected `:`");
      ++pos_;
      skip_white();
      if (!parse_value(member.value, depth)) return false;
      // The member joins the object only once its value has parsed. No lookup for an equal key is
      // made, which is how repeats survive.
      node.members.push_back(std::move(member));
      skip_white();
      if (at_end()) return fail_eof("EOF while parsing an object");
      if (peek() == '}') {
        node.close = pos_++;
        return true;
      }
      if (peek() != ',') return fail_peek("expected `,` or `}`");
      ++pos_;
      skip_white();
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (peek() == '}') return fail_peek("trailing comma");
    }
  }

  std::string_view text_;
  // Bytes consumed so far, never more than the text size.
  size_t pos_ = 0;
  std::string error_message_;
  // Byte count belonging to error_message_; it means something only after a parse method has
  // returned false.
  size_t error_at_ = 0;
};

}  // namespace

std::string JsonError::text() const {
  if (!pos_) return message_;
  return fmt::format("{} at line {} column {}", message_, pos_->line, pos_->column);
}

// Classifies by exact message text, so a new kind of Unicode failure needs its own constant added
// to this comparison, and rewording a message must go through the constant.
bool is_invalid_unicode(const JsonError& error) {
  const std::string& message = error.message();
  return message == kLoneSurrogate || message == kEndOfHexEscape || message == kNotUtf8;
}

JsonPos json_position(std::string_view text, size_t consumed) {
  consumed = std::min(consumed, text.size());
  JsonPos pos;
  size_t line_start = 0;
  for (size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++pos.line;
      line_start = i + 1;
    }
  }
  pos.column = static_cast<uint32_t>(consumed - line_start);
  return pos;
}

std::expected<ParsedJson, JsonError> parse_json_text(std::string_view text) {
  return Parser(text).run();
}

nlohmann::json node_to_value(const JsonNode& node) {
  using Kind = JsonNode::Kind;
  switch (node.kind) {
    case Kind::null: return nullptr;
    case Kind::boolean: return node.boolean;
    case Kind::unsigned_int: return node.unsigned_int;
    case Kind::signed_int: return node.signed_int;
    case Kind::real: return node.real;
    case Kind::string: return node.string;
    case Kind::array: {
      // Starts from an explicit array so that an empty list stays [] instead of becoming null; the
      // object case does the same.
      auto out = nlohmann::json::array();
      for (const auto& item : node.items) out.push_back(node_to_value(item));
      return out;
    }
    case Kind::object: {
      auto out = nlohmann::json::object();
      // Assigning through the key is what lets a later repeat overwrite an earlier one. The
      // default nlohmann object sorts its keys, so text order is lost here.
      for (const auto& m : node.members) out[m.key] = node_to_value(m.value);
      return out;
    }
  }
  return nullptr;
}

JsonNode value_to_node(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  JsonNode node;
  switch (value.type()) {
    case T::null:
    case T::discarded:
    // Binary and discarded values have no JSON form, so they become null.
    case T::binary: node.kind = JsonNode::Kind::null; break;
    case T::boolean:
      node.kind = JsonNode::Kind::boolean;
      node.boolean = value.get<bool>();
      break;
    case T::number_unsigned:
      node.kind = JsonNode::Kind::unsigned_int;
      node.unsigned_int = value.get<uint64_t>();
      break;
    case T::number_integer: {
      auto v = value.get<int64_t>();
      // A generic value may hold a non-negative number in its signed type, as one built from the
      // int 5 does. Moving it to unsigned_int keeps the parser's rule that signed_int nodes are
      // negative, so readers see one kind for 5 whatever its source.
      if (v >= 0) {
        node.kind = JsonNode::Kind::unsigned_int;
        node.unsigned_int = static_cast<uint64_t>(v);
      } else {
        node.kind = JsonNode::Kind::signed_int;
        node.signed_int = v;
      }
      break;
    }
    case T::number_float:
      node.kind = JsonNode::Kind::real;
      node.real = value.get<double>();
      break;
    case T::string:
      node.kind = JsonNode::Kind::string;
      node.string = value.get<std::string>();
      break;
    case T::array:
      node.kind = JsonNode::Kind::array;
      for (const auto& item : value) node.items.push_back(value_to_node(item));
      break;
    case T::object:
      node.kind = JsonNode::Kind::object;
      // Members follow the generic value's iteration order, and key_end is 0 because no text
      // stands behind them.
      for (const auto& [k, v] : value.items()) node.members.push_back({k, 0, value_to_node(v)});
      break;
  }
  return node;
}

std::expected<nlohmann::json, JsonError> parse_json_value(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed) return std::unexpected(parsed.error());
  // Checked before converting, so refused text costs no conversion. For "[1] x" the array parses
  // and the result is still an error, at column 5.
  if (parsed->trailing) return std::unexpected(*parsed->trailing);
  return node_to_value(parsed->root);
}

}  // namespace quillory::util
