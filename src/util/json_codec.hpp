// Typed JSON reading and writing driven by one description per record.
//
// A record describes its fields once, in declared order:
//
//   template <> struct json::Record<Topic> {
//     static constexpr std::string_view name = "Topic";
//     static constexpr auto fields = std::tuple{
//         json::field("title", &Topic::title),
//         json::field("start_ms", &Topic::start_ms, json::kAbsentDefault)};
//   };
//
// and that description drives the strict reader and the writer. Enumerations
// describe their names (json::EnumNames), unions of records their tag
// (json::TaggedUnion). For the types that cross the command boundary the
// same description also gives the typed description the front end's
// bindings are generated from; those add, as optional members:
//   `name` (enumerations; records and unions have it already), `doc` (the
//   type's documentation), `docs` (enumerations and unions: one text per
//   value, in order) and `where` (std::source_location::current(), the
//   declaring header); a field's documentation is its last argument, and
//   kMayBeAbsent marks a key the front end may leave out of what it sends.
// Documentation texts keep the one space after the comment marker at the
// front of each line; lines are joined by a line feed. Reading rules, in
// the fixed wording every module shares:
// - keys match exactly; unknown keys are skipped unless the record sets
//   `deny_unknown`; read from text a repeated key fails ("duplicate field
//   `x`"), read from a parsed value the later one wins;
// - an absent field fails ("missing field `x`") unless it is a std::optional
//   (then none) or flagged kAbsentDefault (then the record's default member
//   value); kNullDefault lets null mean that default too;
// - numbers are checked against type and range ("invalid type: floating
//   point `1500.0`, expected i64", "invalid value: integer `300`, expected
//   u8"); a record may also be given as an array of its values in field
//   order (fields flagged kAbsentDefault may be left off the end);
// - an enumeration is its name, or a map whose single key is its name and
//   whose value is null; other names fail listing the accepted ones;
// - only white space may follow the value ("trailing characters").
// Errors read from text end with " at line L column C"; a missing field or
// a short array counts its closing bracket as read, like every parse error
// counts the byte it stopped at. Writers put record
// fields in declared order, none as null (unless kSkipNone).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/json_read.hpp"
#include "util/json_write.hpp"

namespace quillory::util::json {

// Where a value is read from: text (positions known, repeated keys refused)
// or an already-parsed value (no positions, the later repeated key wins).
class ReadContext {
 public:
  static ReadContext for_text(std::string_view text) { return ReadContext(text, true); }
  static ReadContext for_value() { return ReadContext({}, false); }

  bool from_text() const { return from_text_; }
  // An error that stopped after `consumed` bytes of the text.
  JsonError error(std::string message, size_t consumed) const {
    if (!from_text_) return JsonError(std::move(message));
    return JsonError(std::move(message), json_position(text_, consumed));
  }

 private:
  ReadContext(std::string_view text, bool from_text) : text_(text), from_text_(from_text) {}
  std::string_view text_;
  bool from_text_;
};

// How a value found is named in messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe_found(const JsonNode& node);
// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_one_of(std::span<const std::string_view> names);
// A real as a decimal without exponent, with ".0" when it has no point.
std::string float_display(double value);

JsonError invalid_type(const JsonNode& node, std::string_view expected, const ReadContext& ctx);
JsonError invalid_value(const JsonNode& node, std::string_view expected, const ReadContext& ctx);
JsonError unknown_variant(const JsonNode& node, std::span<const std::string_view> names,
                          const ReadContext& ctx);
// The same message for a variant name found as `name`, stopping after `consumed` bytes.
JsonError unknown_variant_name(std::string_view name, std::span<const std::string_view> names,
                               const ReadContext& ctx, size_t consumed);

template <class T>
using Read = std::expected<T, JsonError>;

// Specialise for each type read or written. Members:
//   static Read<T> read(const JsonNode&, const ReadContext&);
//   static void write(JsonWriter&, const T&);
//   static std::string expecting();  // what a type error says was wanted
template <class T, class Enable = void>
struct Codec;

// ---- records, enumerations, tagged unions: described by the owner ----

template <class T>
struct Record;  // name, fields; optionally `static constexpr bool deny_unknown = true;`

template <class E>
struct EnumNames;  // static constexpr std::array<std::string_view, N> names; in value order

template <class V>
struct TaggedUnion;  // name, tag, names (one per std::variant alternative, in order)

enum FieldFlags : unsigned {
  kRequired = 0,
  kAbsentDefault = 1,  // an absent key keeps the record's default member value
  kNullDefault = 2,    // null keeps the default too
  kSkipNone = 4,       // an empty optional is left out when writing
  // Described as a key the sender may leave out; implied by kAbsentDefault.
  // Reading is unchanged (an optional reads an absent key as none anyway).
  kMayBeAbsent = 8,
};

// One field: JSON name, member, flags, documentation, and optionally its own
// codec.
template <class R, class M, class C = Codec<M>>
struct Field {
  using record_type = R;
  using member_type = M;
  using codec = C;
  std::string_view name;
  M R::*member;
  unsigned flags;
  std::string_view doc = {};
  constexpr bool may_be_absent() const { return (flags & (kAbsentDefault | kMayBeAbsent)) != 0; }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member, unsigned flags = kRequired,
                            std::string_view doc = {}) {
  return {name, member, flags, doc};
}
template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member, std::string_view doc) {
  return {name, member, kRequired, doc};
}

// A field read and written by a codec of its own.
template <class C, class R, class M>
constexpr Field<R, M, C> field_with(std::string_view name, M R::*member, unsigned flags = kRequired,
                                    std::string_view doc = {}) {
  return {name, member, flags, doc};
}

template <class T>
concept DescribedRecord = requires {
  Record<T>::fields;
};
template <class T>
concept DescribedEnum = requires {
  EnumNames<T>::names;
};
template <class T>
concept DescribedUnion = requires {
  TaggedUnion<T>::tag;
};

// ---- entry points ----

// Reads a T from the whole text: syntax, then the value, then trailing text.
template <class T>
Read<T> read_json(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed) return std::unexpected(parsed.error());
  auto value = Codec<T>::read(parsed->root, ReadContext::for_text(text));
  if (!value) return value;
  if (parsed->trailing) return std::unexpected(*parsed->trailing);
  return value;
}

// Reads a T from a tree converted from a generic value (no positions).
template <class T>
Read<T> read_json_node(const JsonNode& node) {
  return Codec<T>::read(node, ReadContext::for_value());
}

template <class T>
Read<T> read_json_value(const nlohmann::json& value) {
  return read_json_node<T>(value_to_node(value));
}

template <class T>
void write_value(JsonWriter& writer, const T& value) {
  Codec<T>::write(writer, value);
}

template <class T>
std::string to_json(const T& value, JsonStyle style = JsonStyle::compact) {
  JsonWriter writer(style);
  Codec<T>::write(writer, value);
  return writer.take();
}

// ---- scalar codecs ----

template <>
struct Codec<bool> {
  static Read<bool> read(const JsonNode& node, const ReadContext& ctx) {
    if (node.kind != JsonNode::Kind::boolean)
      return std::unexpected(invalid_type(node, expecting(), ctx));
    return node.boolean;
  }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
  static std::string expecting() { return "a boolean"; }
};

template <>
struct Codec<std::string> {
  static Read<std::string> read(const JsonNode& node, const ReadContext& ctx) {
    if (node.kind != JsonNode::Kind::string)
      return std::unexpected(invalid_type(node, expecting(), ctx));
    return node.string;
  }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
  static std::string expecting() { return "a string"; }
};

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Read<T> read(const JsonNode& node, const ReadContext& ctx) {
    using Lim = std::numeric_limits<T>;
    if (node.kind == JsonNode::Kind::unsigned_int) {
      if (node.unsigned_int > static_cast<uint64_t>(Lim::max()))
        return std::unexpected(invalid_value(node, expecting(), ctx));
      return static_cast<T>(node.unsigned_int);
    }
    if (node.kind == JsonNode::Kind::signed_int) {
      if constexpr (std::is_unsigned_v<T>) {
        return std::unexpected(invalid_value(node, expecting(), ctx));
      } else {
        if (node.signed_int < static_cast<int64_t>(Lim::min()))
          return std::unexpected(invalid_value(node, expecting(), ctx));
        return static_cast<T>(node.signed_int);
      }
    }
    return std::unexpected(invalid_type(node, expecting(), ctx));
  }
  static void write(JsonWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.i64(static_cast<int64_t>(v));
    } else {
      w.u64(static_cast<uint64_t>(v));
    }
  }
  static std::string expecting() { return std::string(integer_name<T>()); }
};

template <>
struct Codec<double> {
  static Read<double> read(const JsonNode& node, const ReadContext& ctx) {
    switch (node.kind) {
      case JsonNode::Kind::real: return node.real;
      case JsonNode::Kind::unsigned_int: return static_cast<double>(node.unsigned_int);
      case JsonNode::Kind::signed_int: return static_cast<double>(node.signed_int);
      default: return std::unexpected(invalid_type(node, expecting(), ctx));
    }
  }
  static void write(JsonWriter& w, double v) { w.real(v); }
  static std::string expecting() { return "f64"; }
};

// ---- containers ----

template <class T>
struct Codec<std::optional<T>> {
  static Read<std::optional<T>> read(const JsonNode& node, const ReadContext& ctx) {
    if (node.kind == JsonNode::Kind::null) return std::optional<T>();
    auto v = Codec<T>::read(node, ctx);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static std::string expecting() { return Codec<T>::expecting(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static Read<std::vector<T>> read(const JsonNode& node, const ReadContext& ctx) {
    if (node.kind != JsonNode::Kind::array)
      return std::unexpected(invalid_type(node, expecting(), ctx));
    std::vector<T> out;
    out.reserve(node.items.size());
    for (const auto& item : node.items) {
      auto v = Codec<T>::read(item, ctx);
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
    return out;
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
  static std::string expecting() { return "a sequence"; }
};

// Maps keep their keys in byte order; a repeated key keeps the later value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static Read<std::map<std::string, T>> read(const JsonNode& node, const ReadContext& ctx) {
    if (node.kind != JsonNode::Kind::object)
      return std::unexpected(invalid_type(node, expecting(), ctx));
    std::map<std::string, T> out;
    for (const auto& m : node.members) {
      auto v = Codec<T>::read(m.value, ctx);
      if (!v) return std::unexpected(v.error());
      out.insert_or_assign(m.key, std::move(*v));
    }
    return out;
  }
  static void write(JsonWriter& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, item] : v) {
      w.key(k);
      Codec<T>::write(w, item);
    }
    w.end_object();
  }
  static std::string expecting() { return "a map"; }
};

// ---- enumerations by name ----

template <class E>
std::string_view enum_name(E value) {
  const auto& names = EnumNames<E>::names;
  auto index = static_cast<size_t>(value);
  return index < names.size() ? names[index] : std::string_view();
}

template <class E>
std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// An enumeration reads from its name, or from a map whose single key is the
// name and whose value is null ({"local":null}); anything else fails naming
// what was found.
template <DescribedEnum E>
struct Codec<E> {
  static Read<E> read(const JsonNode& node, const ReadContext& ctx) {
    if (node.kind == JsonNode::Kind::object) return read_unit_map(node, ctx);
    if (node.kind != JsonNode::Kind::string)
      return std::unexpected(invalid_type(node, expecting(), ctx));
    if (auto v = enum_from_name<E>(node.string)) return *v;
    return std::unexpected(unknown_variant(node, EnumNames<E>::names, ctx));
  }
  static void write(JsonWriter& w, E v) { w.string(enum_name(v)); }
  static std::string expecting() { return "string or map"; }

 private:
  static Read<E> read_unit_map(const JsonNode& node, const ReadContext& ctx) {
    if (node.members.size() != 1)
      return std::unexpected(invalid_value(node, "map with a single key", ctx));
    const JsonMember& member = node.members.front();
    auto v = enum_from_name<E>(member.key);
    if (!v) {
      return std::unexpected(
          unknown_variant_name(member.key, EnumNames<E>::names, ctx, member.key_end));
    }
    if (member.value.kind != JsonNode::Kind::null)
      return std::unexpected(invalid_type(member.value, "unit variant", ctx));
    return *v;
  }
};

// ---- records ----

namespace detail {

template <class Tuple, class Fn>
constexpr void for_each_indexed(const Tuple& t, Fn&& fn) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (fn(std::get<I>(t), std::integral_constant<size_t, I>{}), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
constexpr bool denies_unknown() {
  if constexpr (requires { Record<T>::deny_unknown; }) {
    return Record<T>::deny_unknown;
  } else {
    return false;
  }
}

template <class T>
constexpr auto field_names() {
  constexpr auto& fields = Record<T>::fields;
  std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(fields)>>> names{};
  for_each_indexed(fields, [&](const auto& f, auto i) { names[i] = f.name; });
  return names;
}

// Reads one member value into its field; null may keep the default.
template <class F, class T>
std::optional<JsonError> read_field(const F& f, const JsonNode& value, const ReadContext& ctx,
                                    T& out) {
  if (value.kind == JsonNode::Kind::null && (f.flags & kNullDefault)) return std::nullopt;
  auto v = F::codec::read(value, ctx);
  if (!v) return v.error();
  out.*(f.member) = std::move(*v);
  return std::nullopt;
}

}  // namespace detail

template <DescribedRecord T>
struct Codec<T> {
  static constexpr auto& fields() { return Record<T>::fields; }
  static constexpr size_t kCount = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;

  static Read<T> read(const JsonNode& node, const ReadContext& ctx) {
    if (node.kind == JsonNode::Kind::object) return read_object(node, ctx);
    if (node.kind == JsonNode::Kind::array) return read_array(node, ctx);
    return std::unexpected(invalid_type(node, expecting(), ctx));
  }

  static Read<T> read_object(const JsonNode& node, const ReadContext& ctx) {
    static constexpr auto names = detail::field_names<T>();
    T out{};
    std::array<bool, kCount> seen{};
    for (const auto& member : node.members) {
      size_t index = kCount;
      for (size_t i = 0; i < kCount; ++i) {
        if (names[i] == member.key) index = i;
      }
      if (index == kCount) {
        if constexpr (detail::denies_unknown<T>()) {
          return std::unexpected(ctx.error(
              "unknown field `" + member.key + "`, " + expected_one_of(names), member.key_end));
        }
        continue;
      }
      if (seen[index] && ctx.from_text())
        return std::unexpected(ctx.error("duplicate field `" + member.key + "`", member.key_end));
      seen[index] = true;
      std::optional<JsonError> failed;
      detail::for_each_indexed(fields(), [&](const auto& f, auto i) {
        if (i == index) failed = detail::read_field(f, member.value, ctx, out);
      });
      if (failed) return std::unexpected(*failed);
    }
    std::optional<JsonError> missing;
    detail::for_each_indexed(fields(), [&](const auto& f, auto i) {
      using M = typename std::decay_t<decltype(f)>::member_type;
      if (seen[i] || missing || detail::IsOptional<M>::value || (f.flags & kAbsentDefault)) return;
      missing = ctx.error("missing field `" + std::string(f.name) + "`", node.close + 1);
    });
    if (missing) return std::unexpected(*missing);
    return out;
  }

  static Read<T> read_array(const JsonNode& node, const ReadContext& ctx) {
    T out{};
    std::optional<JsonError> failed;
    detail::for_each_indexed(fields(), [&](const auto& f, auto i) {
      if (failed) return;
      if (i < node.items.size()) {
        failed = detail::read_field(f, node.items[i], ctx, out);
      } else if (!(f.flags & kAbsentDefault)) {
        failed = ctx.error("invalid length " + std::to_string(node.items.size()) + ", expected " +
                               expecting() + " with " + std::to_string(kCount) + " elements",
                           node.close + 1);
      }
    });
    if (failed) return std::unexpected(*failed);
    if (node.items.size() > kCount) {
      if (ctx.from_text())
        return std::unexpected(ctx.error("trailing characters", node.items[kCount].begin + 1));
      return std::unexpected(JsonError("invalid length " + std::to_string(node.items.size()) +
                                       ", expected fewer elements in array"));
    }
    return out;
  }

  static void write_fields(JsonWriter& w, const T& value) {
    detail::for_each_indexed(fields(), [&](const auto& f, auto) {
      using M = typename std::decay_t<decltype(f)>::member_type;
      if constexpr (detail::IsOptional<M>::value) {
        if ((f.flags & kSkipNone) && !(value.*(f.member))) return;
      }
      w.key(f.name);
      std::decay_t<decltype(f)>::codec::write(w, value.*(f.member));
    });
  }

  static void write(JsonWriter& w, const T& value) {
    w.begin_object();
    write_fields(w, value);
    w.end_object();
  }

  static std::string expecting() { return "struct " + std::string(Record<T>::name); }
};

// ---- unions of records tagged by one key inside the object ----

template <DescribedUnion V>
struct Codec<V> {
  using Union = TaggedUnion<V>;
  static constexpr size_t kCount = std::variant_size_v<V>;

  static Read<V> read(const JsonNode& node, const ReadContext& ctx) {
    if (node.kind != JsonNode::Kind::object)
      return std::unexpected(invalid_type(node, expecting(), ctx));
    const JsonMember* tag = nullptr;
    for (const auto& member : node.members) {
      if (member.key != Union::tag) continue;
      if (tag && ctx.from_text())
        return std::unexpected(ctx.error("duplicate field `" + member.key + "`", member.key_end));
      tag = &member;
    }
    if (!tag) {
      return std::unexpected(
          ctx.error("missing field `" + std::string(Union::tag) + "`", node.close + 1));
    }
    if (tag->value.kind != JsonNode::Kind::string)
      return std::unexpected(invalid_type(tag->value, "variant identifier", ctx));
    return read_alternative(node, tag->value, ctx, std::make_index_sequence<kCount>{});
  }

  template <size_t... I>
  static Read<V> read_alternative(const JsonNode& node, const JsonNode& tag, const ReadContext& ctx,
                                  std::index_sequence<I...>) {
    std::optional<Read<V>> result;
    auto try_one = [&]<size_t J>(std::integral_constant<size_t, J>) {
      if (!result && Union::names[J] == tag.string) result = read_as<J>(node, ctx);
    };
    (try_one(std::integral_constant<size_t, I>{}), ...);
    if (result) return std::move(*result);
    return std::unexpected(unknown_variant(tag, Union::names, ctx));
  }

  template <size_t I>
  static Read<V> read_as(const JsonNode& node, const ReadContext& ctx) {
    using Alt = std::variant_alternative_t<I, V>;
    auto v = Codec<Alt>::read_object(node, ctx);
    if (!v) return std::unexpected(v.error());
    return V(std::in_place_index<I>, std::move(*v));
  }

  static void write(JsonWriter& w, const V& value) {
    w.begin_object();
    w.key(Union::tag);
    w.string(Union::names[value.index()]);
    std::visit([&](const auto& alt) { Codec<std::decay_t<decltype(alt)>>::write_fields(w, alt); },
               value);
    w.end_object();
  }

  static std::string expecting() { return "internally tagged enum " + std::string(Union::name); }
};

}  // namespace quillory::util::json
