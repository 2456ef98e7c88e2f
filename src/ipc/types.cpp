/*
 * Keeps type descriptions while they are being built and gives each declaration a stable identity.
 * An entry with no value marks a type whose description is still under construction. Both find()
 * overloads and descriptions() pass over such entries, while names() and size() still count them.
 */
#include "ipc/types.hpp"

#include <algorithm>

namespace quillory::ipc {

const TypeDescription* TypeCollection::find(const TypeId& id) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second) return nullptr;
  return &*it->second;
}

// Scans in collection order, so when two finished types share a name, the one with the lower
// identity number is returned.
const TypeDescription* TypeCollection::find(std::string_view name) const {
  for (const auto& [id, entry] : entries_) {
    if (id.name == name && entry) return &*entry;
  }
  return nullptr;
}

void TypeCollection::insert_placeholder(TypeId id) {
  // emplace leaves an existing entry alone, so a placeholder cannot wipe out a finished
  // description.
  entries_.emplace(std::move(id), std::nullopt);
}

void TypeCollection::finish(TypeDescription description) {
  // Copied first because the next call moves the description, whose own id must arrive intact
  // beside the key.
  TypeId id = description.id;
  entries_.insert_or_assign(std::move(id), std::move(description));
}

bool TypeCollection::has_placeholder() const {
  return std::ranges::any_of(entries_, [](const auto& entry) { return !entry.second; });
}

// The pointers lead into the map's nodes: adding other types keeps them valid, but they must not
// outlive the collection.
std::vector<const TypeDescription*> TypeCollection::descriptions() const {
  std::vector<const TypeDescription*> out;
  for (const auto& [id, entry] : entries_) {
    if (entry) out.push_back(&*entry);
  }
  return out;
}

std::vector<std::string> TypeCollection::names() const {
  std::vector<std::string> out;
  for (const auto& [id, entry] : entries_) out.push_back(id.name);
  return out;
}

// The last "/src/" counts: "/a/src/b/src/x.hpp" gives "src/x.hpp", and a path without one stays
// whole.
SourcePosition source_position(const std::source_location& where) {
  std::string_view file = where.file_name();
  // The compiler may be given absolute paths; keep what follows "src/".
  if (auto at = file.rfind("/src/"); at != std::string_view::npos) file.remove_prefix(at + 1);
  return {std::string(file), where.line(), where.column()};
}

std::uint64_t identity_number(std::string_view file, std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto mix = [&](std::string_view text) {
    // Read as unsigned, so a byte above 127 is not sign-extended into the hash's upper bits.
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 0x100000001b3ULL;
    }
  };
  mix(file);
  // The separator keeps "ab" with "c" from hashing the same bytes as "a" with "bc".
  mix("::");
  mix(name);
  return hash;
}

TypeExpr app_error_type_ref(TypeCollection& collection) {
  static constexpr std::string_view kName = "AppError";
  static constexpr std::string_view kFile = "src/error.hpp";
  TypeId id{std::string(kName), identity_number(kFile, kName)};
  // No placeholder is needed here, as the variants hold only text and cannot lead back to this
  // type.
  if (!collection.contains(id)) {
    EnumBody body{.representation = EnumBody::Representation::adjacently_tagged,
                  .tag = "kind",
                  .content = "message",
                  .variants = {}};
    for (std::string_view kind : kAppErrorKindNames) {
      body.variants.push_back({.name = std::string(kind),
                               .doc = {},
                               .shape = VariantDescription::Shape::unnamed,
                               .fields = {{{}, {}, false, TypeExpr::of(TypeExpr::Kind::text)}}});
    }
    collection.finish({.name = id.name,
                       .doc = " Error type returned by every command. Serialised as `{ kind, "
                              "message }` so the UI can branch on `kind`.",
                       .id = id,
                       .declared_at = {std::string(kFile), 0, 0},
                       .body = std::move(body)});
  }
  return TypeExpr::reference(std::move(id));
}

}  // namespace quillory::ipc
