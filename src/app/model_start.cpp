/*
 * Hands the model manager a function that reads the chosen mode from the database when called, so
 * a later call sees the settings of that moment.
 */
#include "app/model_start.hpp"

#include <algorithm>
#include <array>

#include "db/settings.hpp"
#include "models/manager.hpp"

namespace quillory::app {

void follow_chosen_ai_mode(const db::Pool& pool, models::ModelManager& models) {
  // The pool is captured by reference and must outlive every call of this function.
  models.follow_start_up_choice([&pool] {
    const std::optional<std::string> mode = db::read_chosen_ai_mode(pool);
    if (!mode) return models::StartUpChoice{};
    if (*mode == "cloud") return models::StartUpChoice{.mode = models::ChosenMode::cloud};
    // Any stored mode other than "cloud" ends here.
    return models::StartUpChoice{.mode = models::ChosenMode::local_models,
                                 .memory_cap_gb = db::read_model_tier_memory_gb(pool)};
  });
}

bool decides_start_up_downloads(std::string_view key) {
  // Must list every key the choice depends on.
  constexpr std::array<std::string_view, 4> kKeys = {db::kDefaultsKey, db::kSetupAiModeKey,
                                                     db::kSetupCompleteKey, db::kModelTierKey};
  return std::ranges::find(kKeys, key) != kKeys.end();
}

}  // namespace quillory::app
