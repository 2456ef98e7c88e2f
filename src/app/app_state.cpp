/*
 * Fills the state from the services, copying plain values and shared pointers and wrapping
 * references to members in pointers that share ownership of the whole.
 */
#include "app/app_state.hpp"

#include "app/services.hpp"

namespace quillory::app {

std::shared_ptr<AppState> app_state_over(const std::shared_ptr<AppServices>& services) {
  // Members point into the services and share their lifetime.
  const auto into = [&services]<typename T>(T* member) {
    // The aliasing constructor points at the member but counts references to the services. A null
    // member, as when there is no model manager, yields an empty pointer.
    return member ? std::shared_ptr<T>(services, member) : std::shared_ptr<T>();
  };
  auto state = std::make_shared<AppState>();
  state->data_dir = services->data_dir();
  state->clock = services->clock();
  state->system = services->system();
  state->disks = into(&services->disks());
  state->probe_cache = into(&services->probe_cache());
  state->sidecar_folders = services->folders();
  state->keys = into(&services->keys());
  state->target_secrets = into(&services->secrets());
  state->router = into(&services->router());
  state->queue = into(&services->queue());
  state->models = into(services->models());
  return state;
}

}  // namespace quillory::app
