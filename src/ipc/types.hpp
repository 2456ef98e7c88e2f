// Typed descriptions of the types that cross the command boundary, from
// which the front end's type declarations are generated.
//
// Each described type comes from its existing field table (json::Record,
// json::EnumNames, json::TaggedUnion) with the names, documentation texts
// and may-be-absent marks stored there; AppError, a class, is described
// here. A TypeCollection holds one entry per type, ordered by exported name
// (byte order) then identity number. type_ref<T> registers T on first use:
// a placeholder goes in first, the builder then registers the types T's
// fields name (a type leading back to T finds the placeholder), and the
// finished description replaces the placeholder; a later call only returns
// the reference. Member types map to type expressions: std::string and
// paths are text, bool, int64_t i64, uint32_t u32, uint16_t u16, uint8_t u8,
// double f64, std::vector a list, std::map<string,string> the text map,
// std::optional nullable, and a described type a reference. Not thread-safe:
// one thread fills a collection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::ipc {

// A type's exported name and a number fixed for its declaration.
struct TypeId {
  std::string name;
  std::uint64_t number = 0;
  auto operator<=>(const TypeId&) const = default;
};

struct TypeExpr {
  enum class Kind {
    text,
    boolean,
    i64,
    u32,
    u16,
    u8,
    f64,
    list,
    text_map,
    nullable,
    reference,
    nothing
  };
  Kind kind = Kind::nothing;
  std::vector<TypeExpr> inner;  // the element of a list, the value of a nullable
  TypeId ref;                   // the referenced type
  bool operator==(const TypeExpr&) const = default;

  static TypeExpr of(Kind kind) { return {kind, {}, {}}; }
  static TypeExpr wrap(Kind kind, TypeExpr item) { return {kind, {std::move(item)}, {}}; }
  static TypeExpr reference(TypeId id) { return {Kind::reference, {}, std::move(id)}; }
};

struct FieldDescription {
  std::string name;  // empty for an unnamed field of a variant
  std::string doc;
  bool may_be_absent = false;
  TypeExpr type;
  bool operator==(const FieldDescription&) const = default;
};

struct VariantDescription {
  enum class Shape { unit, unnamed, named };
  std::string name;
  std::string doc;
  Shape shape = Shape::unit;
  std::vector<FieldDescription> fields;
  bool operator==(const VariantDescription&) const = default;
};

struct RecordBody {
  std::vector<FieldDescription> fields;
  bool operator==(const RecordBody&) const = default;
};

struct EnumBody {
  enum class Representation { plain, adjacently_tagged, internally_tagged };
  Representation representation = Representation::plain;
  std::string tag;      // tagged forms
  std::string content;  // adjacently tagged only
  std::vector<VariantDescription> variants;
  bool operator==(const EnumBody&) const = default;
};

struct SourcePosition {
  std::string file;  // from the source tree's root: "src/records/job.hpp"
  unsigned line = 0;
  unsigned column = 0;
  bool operator==(const SourcePosition&) const = default;
};

struct TypeDescription {
  std::string name;
  std::string doc;
  TypeId id;
  SourcePosition declared_at;
  std::variant<RecordBody, EnumBody> body;
  bool operator==(const TypeDescription&) const = default;
};

class TypeCollection {
 public:
  bool contains(const TypeId& id) const { return entries_.contains(id); }
  // The finished description; none for a placeholder or an unknown type.
  const TypeDescription* find(const TypeId& id) const;
  const TypeDescription* find(std::string_view name) const;
  void insert_placeholder(TypeId id);
  void finish(TypeDescription description);

  std::size_t size() const { return entries_.size(); }
  bool has_placeholder() const;
  // The finished descriptions in collection order.
  std::vector<const TypeDescription*> descriptions() const;
  std::vector<std::string> names() const;
  bool operator==(const TypeCollection&) const = default;

 private:
  std::map<TypeId, std::optional<TypeDescription>> entries_;
};

// The position relative to the source tree ("…/src/x.hpp" → "src/x.hpp").
SourcePosition source_position(const std::source_location& where);
// FNV-1a of the declaring file and the name: fixed per declaration.
std::uint64_t identity_number(std::string_view file, std::string_view name);

TypeExpr app_error_type_ref(TypeCollection& collection);

namespace detail {

template <class T>
struct Describer;

template <class T>
constexpr std::string_view doc_of() {
  if constexpr (requires { T::doc; }) {
    return T::doc;
  } else {
    return {};
  }
}

template <class T>
SourcePosition position_of() {
  if constexpr (requires { T::where; }) {
    return source_position(T::where);
  } else {
    return {};
  }
}

template <class T, std::size_t N>
std::string variant_doc(std::size_t i) {
  if constexpr (requires { T::docs; }) {
    static_assert(T::docs.size() == N, "one documentation text per value");
    return std::string(T::docs[i]);
  } else {
    return {};
  }
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace detail

// The type expression of member type M; registers the described types it names.
template <class M>
TypeExpr describe_type(TypeCollection& collection);

// The reference to a described type T, registering T on first use.
template <class T>
TypeExpr type_ref(TypeCollection& collection) {
  using D = detail::Describer<T>;
  TypeId id{std::string(D::name()), identity_number(D::position().file, D::name())};
  if (!collection.contains(id)) {
    collection.insert_placeholder(id);
    TypeDescription description{.name = id.name,
                                .doc = std::string(D::doc()),
                                .id = id,
                                .declared_at = D::position(),
                                .body = D::body(collection)};
    collection.finish(std::move(description));
  }
  return TypeExpr::reference(std::move(id));
}

template <class M>
TypeExpr describe_type(TypeCollection& collection) {
  using K = TypeExpr::Kind;
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::filesystem::path>) {
    return TypeExpr::of(K::text);
  } else if constexpr (std::is_same_v<M, bool>) {
    return TypeExpr::of(K::boolean);
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return TypeExpr::of(K::i64);
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return TypeExpr::of(K::u32);
  } else if constexpr (std::is_same_v<M, std::uint16_t>) {
    return TypeExpr::of(K::u16);
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    return TypeExpr::of(K::u8);
  } else if constexpr (std::is_same_v<M, double>) {
    return TypeExpr::of(K::f64);
  } else if constexpr (std::is_same_v<M, std::map<std::string, std::string>>) {
    return TypeExpr::of(K::text_map);
  } else if constexpr (util::json::detail::IsOptional<M>::value) {
    return TypeExpr::wrap(K::nullable, describe_type<typename M::value_type>(collection));
  } else if constexpr (detail::IsVector<M>::value) {
    return TypeExpr::wrap(K::list, describe_type<typename M::value_type>(collection));
  } else if constexpr (std::is_same_v<M, AppError>) {
    return app_error_type_ref(collection);
  } else {
    return type_ref<M>(collection);
  }
}

namespace detail {

// A field with a codec of its own is described by the codec's value type.
template <class F>
struct DescribedMember {
  using type = typename F::member_type;
};
template <class F>
requires requires { typename F::codec::value_type; }
struct DescribedMember<F> {
  using type = typename F::codec::value_type;
};

// Fields of a record's table, in order; nested types registered in field order.
template <class T>
std::vector<FieldDescription> describe_fields(TypeCollection& collection) {
  std::vector<FieldDescription> out;
  util::json::detail::for_each_indexed(util::json::Record<T>::fields, [&](const auto& f, auto) {
    using M = typename DescribedMember<std::decay_t<decltype(f)>>::type;
    out.push_back(
        {std::string(f.name), std::string(f.doc), f.may_be_absent(), describe_type<M>(collection)});
  });
  return out;
}

template <util::json::DescribedRecord T>
struct Describer<T> {
  using R = util::json::Record<T>;
  static constexpr std::string_view name() { return R::name; }
  static constexpr std::string_view doc() { return doc_of<R>(); }
  static SourcePosition position() { return position_of<R>(); }
  static RecordBody body(TypeCollection& c) { return {describe_fields<T>(c)}; }
};

template <util::json::DescribedEnum T>
struct Describer<T> {
  using E = util::json::EnumNames<T>;
  static constexpr std::string_view name() { return E::name; }
  static constexpr std::string_view doc() { return doc_of<E>(); }
  static SourcePosition position() { return position_of<E>(); }
  static EnumBody body(TypeCollection&) {
    EnumBody out;
    for (std::size_t i = 0; i < E::names.size(); ++i) {
      out.variants.push_back({.name = std::string(E::names[i]),
                              .doc = variant_doc<E, E::names.size()>(i),
                              .shape = VariantDescription::Shape::unit,
                              .fields = {}});
    }
    return out;
  }
};

template <util::json::DescribedUnion T>
struct Describer<T> {
  using U = util::json::TaggedUnion<T>;
  static constexpr std::string_view name() { return U::name; }
  static constexpr std::string_view doc() { return doc_of<U>(); }
  static SourcePosition position() { return position_of<U>(); }
  static EnumBody body(TypeCollection& c) {
    EnumBody out{.representation = EnumBody::Representation::internally_tagged,
                 .tag = std::string(U::tag),
                 .content = {},
                 .variants = {}};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (out.variants.push_back(variant<I>(c)), ...);
    }
    (std::make_index_sequence<std::variant_size_v<T>>{});
    return out;
  }
  template <std::size_t I>
  static VariantDescription variant(TypeCollection& c) {
    auto fields = describe_fields<std::variant_alternative_t<I, T>>(c);
    auto shape =
        fields.empty() ? VariantDescription::Shape::unit : VariantDescription::Shape::named;
    return {std::string(U::names[I]), variant_doc<U, U::names.size()>(I), shape, std::move(fields)};
  }
};

}  // namespace detail

}  // namespace quillory::ipc
