// The start-up downloads of the recommended local models follow the AI
// mode the user chose, read from the settings: nothing is downloaded before
// a choice (the wizard finished or defaults saved, db::read_chosen_ai_mode),
// local and hybrid get the models for the chosen size
// (db::read_model_tier_memory_gb), and leaving for the cloud stops them.
// Called by the set-up once the manager exists, and by the settings command
// after a write of one of the keys the choice is read from. Any thread.
#pragma once

#include <string_view>

namespace quillory::db {
class Pool;
}
namespace quillory::models {
class ModelManager;
}

namespace quillory::app {

void follow_chosen_ai_mode(const db::Pool& pool, models::ModelManager& models);

// Whether the settings key is one the choice is read from.
bool decides_start_up_downloads(std::string_view key);

}  // namespace quillory::app
