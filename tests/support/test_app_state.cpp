/*
 * Builds an application state for a test from the program's own services over fake surroundings.
 * The holder comes first, because its folder, clock, event sink and credentials feed the services;
 * then the database opens inside that folder, and the services are wired around it. The state is
 * the holder's last member, so its share is released before the credentials and the folder go.
 */
#include "support/test_app_state.hpp"

#include <stdexcept>

#include "ai/keys.hpp"
#include "ai/router.hpp"
#include "ai/settings_store.hpp"
#include "ai/usage.hpp"
#include "db/database.hpp"
#include "jobs/queue.hpp"
#include "models/manager.hpp"
#include "platform/disks.hpp"
#include "platform/sysinfo.hpp"
#include "support/ai_fakes.hpp"

namespace quillory::testing {

std::unique_ptr<TestAppState> make_test_app_state() {
  auto t = std::make_unique<TestAppState>();
  const std::filesystem::path data_dir = t->dir.path() / "com.quillory.app";
  auto pool = db::open_database(data_dir / "quillory.db", {.clock = t->clock});
  if (!pool) throw std::runtime_error(pool.error().text());

  auto state = std::make_shared<app::AppState>();
  state->data_dir = data_dir;
  state->clock = t->clock;
  // 16 shifted by 30 bits is 17,179,869,184 bytes; ull keeps the shift in 64 bits, where an int
  // would overflow.
  state->system = std::make_shared<platform::FixedSystemInfo>(16ull << 30);
  state->disks = std::make_shared<platform::FixedDiskList>(
      std::vector<platform::DiskInfo>{{.path = "/", .free_bytes = 5e11, .total_bytes = 1e12}});
  state->probe_cache = std::make_shared<sidecar::ProbeCache>();
  state->sidecar_folders = {.data_dir = data_dir, .program_dir = t->dir.path() / "bin"};
  state->keys = std::make_shared<ai::CredentialKeyStore>(t->credentials);
  state->router = std::make_shared<ai::AiRouter>(
      ai::RouterDeps{.settings = std::make_shared<ai::DbAiSettingsSource>(*pool),
                     .keys = state->keys,
                     .local = std::make_shared<UnusedLocal>(),
                     .usage = std::make_shared<ai::UsageTable>()},
      *t->clock);
  state->queue = std::make_shared<jobs::JobQueue>(*pool, data_dir / "projects", t->events);
  // Dereferences system and disks, so both must be set above first.
  state->models = std::make_shared<models::ModelManager>(
      data_dir, *state->system, *state->disks,
      models::ModelManagerOptions{.hub = "http://127.0.0.1:9"});
  t->state = std::move(state);
  return t;
}

}  // namespace quillory::testing
