// The model sizes the setup wizard offers (lite, standard, pro) and what
// each picks on this computer: the recommended writing and vision models
// for the smaller of the computer's memory and the size's memory cap, the
// same rule the start-up downloads follow, with their total download size
// and the smaller size that picks the same models, if any.
//
// Pure functions over the catalogue; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/catalog.hpp"
#include "util/json_codec.hpp"

namespace quillory::models {

enum class ModelSize { lite, standard, pro };

inline constexpr std::array<ModelSize, 3> kModelSizes = {ModelSize::lite, ModelSize::standard,
                                                         ModelSize::pro};

// The most memory a model of the size may need: 8, 16 or 32 GiB.
std::uint64_t size_memory_cap_gb(ModelSize size);

// The size of the name "lite", "standard" or "pro"; none for anything else.
std::optional<ModelSize> model_size_named(std::string_view name);

// The writing model, then the vision model, the size picks for a computer
// with `memory_gb`; a role with no model that fits has none.
std::vector<const CatalogModel*> size_picks(ModelSize size, std::uint64_t memory_gb,
                                            std::span<const CatalogModel> rows = catalog());

struct SizeView {
  ModelSize size = ModelSize::lite;
  std::vector<std::string> model_ids;  // the picks, writing first
  double total_bytes = 0;              // sum of the picks' sizes
  std::optional<ModelSize> same_as;    // the smallest size with the same picks

  bool operator==(const SizeView&) const = default;
};

// One view per size, smallest first.
std::vector<SizeView> size_views(std::uint64_t memory_gb,
                                 std::span<const CatalogModel> rows = catalog());

}  // namespace quillory::models

namespace quillory::util::json {

template <>
struct EnumNames<models::ModelSize> {
  static constexpr std::string_view name = "ModelSize";
  static constexpr std::array<std::string_view, 3> docs = {"", "", ""};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 3> names = {"lite", "standard", "pro"};
};

template <>
struct Record<models::SizeView> {
  static constexpr auto where = std::source_location::current();
  using V = models::SizeView;
  static constexpr std::string_view name = "SizeView";
  static constexpr auto fields =
      std::tuple{field("size", &V::size),
                 field("model_ids", &V::model_ids, " The writing and the vision model it picks."),
                 field("total_bytes", &V::total_bytes),
                 field("same_as", &V::same_as, " The smallest size that picks the same models.")};
};

}  // namespace quillory::util::json
