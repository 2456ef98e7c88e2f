// The local model commands: thin bodies over the shared ModelManager, each
// turning the manager's message into an AppError unchanged. Downloads run
// in the background; the page sees their progress in list_local_models.
// Bodies of IPC commands: any command thread. Requires: env.state, for
// every command here.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "error.hpp"
#include "models/view.hpp"

namespace quillory::commands {

// The view with the wizard's chosen model size marking its picks. Never fails.
std::expected<models::LocalModels, AppError> list_local_models(const app::CallEnv& env);
// invalid_state with the manager's message ("Unknown model.", the free-space sentence, …).
std::expected<void, AppError> download_local_model(const app::CallEnv& env, const std::string& id);
// Never fails; nothing happens when no download runs.
std::expected<void, AppError> cancel_local_model_download(const app::CallEnv& env,
                                                          const std::string& id);
// invalid_state with the manager's message ("Stop the download first.", …).
std::expected<void, AppError> delete_local_model(const app::CallEnv& env, const std::string& id);
// invalid_input with the manager's message ("That model does not fit this task.", …).
std::expected<void, AppError> select_local_model(const app::CallEnv& env, models::ModelRole role,
                                                 const std::optional<std::string>& id);

}  // namespace quillory::commands
