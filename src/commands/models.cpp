/*
 * Forwards the commands to the ModelManager in the application state and folds its string errors
 * into AppError through one helper, where the caller picks the error kind. Listing first reads the
 * model tier from the database; cancelling has no result to convert.
 */
#include "commands/models.hpp"

#include "db/settings.hpp"
#include "jobs/queue.hpp"
#include "models/manager.hpp"

namespace quillory::commands {
namespace {

// kind is a factory such as AppError::invalid_state. The message is moved into it, and success
// passes through as an empty result.
std::expected<void, AppError> as_app_error(std::expected<void, std::string> done,
                                           AppError (*kind)(std::string)) {
  if (!done) return std::unexpected(kind(std::move(done.error())));
  return {};
}

}  // namespace

std::expected<models::LocalModels, AppError> list_local_models(const app::CallEnv& env) {
  return env.state->models->local_models_view(db::read_model_tier(env.state->queue->db()));
}

std::expected<void, AppError> download_local_model(const app::CallEnv& env, const std::string& id) {
  return as_app_error(env.state->models->start_model_download(id), AppError::invalid_state);
}

std::expected<void, AppError> cancel_local_model_download(const app::CallEnv& env,
                                                          const std::string& id) {
  env.state->models->cancel_model_download(id);
  return {};
}

std::expected<void, AppError> delete_local_model(const app::CallEnv& env, const std::string& id) {
  return as_app_error(env.state->models->delete_local_model(id), AppError::invalid_state);
}

std::expected<void, AppError> select_local_model(const app::CallEnv& env, models::ModelRole role,
                                                 const std::optional<std::string>& id) {
  // Views the caller's string without copying it, so it is valid only while id lives. An absent id
  // reaches the manager as none.
  std::optional<std::string_view> chosen;
  if (id) chosen = *id;
  return as_app_error(env.state->models->select_local_model(role, chosen), AppError::invalid_input);
}

}  // namespace quillory::commands
