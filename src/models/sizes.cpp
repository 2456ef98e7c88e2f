/*
 * Turns a model size into concrete catalogue rows. The size sets a memory cap, the lower of cap
 * and computer memory drives the recommendation for each role, and the views repeat this for every
 * size.
 */
#include "models/sizes.hpp"

#include <algorithm>

namespace quillory::models {

std::uint64_t size_memory_cap_gb(ModelSize size) {
  switch (size) {
    case ModelSize::lite: return 8;
    case ModelSize::standard: return 16;
    case ModelSize::pro: return 32;
  }
  return 8;
}

std::optional<ModelSize> model_size_named(std::string_view name) {
  const auto& names = util::json::EnumNames<ModelSize>::names;
  auto found = std::ranges::find(names, name);
  if (found == names.end()) return std::nullopt;
  // The position is shared between both lists, so the names must stand in the order of
  // kModelSizes.
  return kModelSizes[static_cast<std::size_t>(found - names.begin())];
}

std::vector<const CatalogModel*> size_picks(ModelSize size, std::uint64_t memory_gb,
                                            std::span<const CatalogModel> rows) {
  // On a 24 GB computer lite works with 8 and pro with 24, not 32.
  const std::uint64_t memory = std::min(memory_gb, size_memory_cap_gb(size));
  std::vector<const CatalogModel*> picks;
  for (ModelRole role : {ModelRole::writing, ModelRole::vision}) {
    if (const CatalogModel* row = recommended_model(role, memory, rows)) picks.push_back(row);
  }
  return picks;
}

std::vector<SizeView> size_views(std::uint64_t memory_gb, std::span<const CatalogModel> rows) {
  std::vector<SizeView> views;
  for (ModelSize size : kModelSizes) {
    SizeView view{.size = size};
    for (const CatalogModel* row : size_picks(size, memory_gb, rows)) {
      view.model_ids.emplace_back(row->id);
      view.total_bytes += static_cast<double>(row->size_bytes());
    }
    // Searched before this view is added, so it cannot match itself; the earliest size with equal
    // picks is found.
    auto same = std::ranges::find(views, view.model_ids, &SizeView::model_ids);
    if (same != views.end()) view.same_as = same->same_as.value_or(same->size);
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace quillory::models
