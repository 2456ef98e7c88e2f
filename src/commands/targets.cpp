/*
 * Lists the publishing targets and removes one, answering in both cases with a list read afresh
 * through export_target_list.
 */
#include "commands/targets.hpp"

#include "commands/publish_context.hpp"
#include "export/target_secrets.hpp"
#include "jobs/queue.hpp"

namespace quillory::commands {

std::expected<std::vector<db::ExportTarget>, AppError> list_export_targets(
    const app::CallEnv& env) {
  return export_target_list(*env.state);
}

std::expected<std::vector<db::ExportTarget>, AppError> remove_export_target(const app::CallEnv& env,
                                                                            std::string id) {
  const app::AppState& state = *env.state;
  auto deleted = db::delete_export_target(state.queue->db(), id);
  if (!deleted) return std::unexpected(deleted.error());
  // Reached only once the row deletion has succeeded, so a database failure leaves the secret in
  // place for another try.
  auto removed = state.target_secrets->remove(id);
  if (!removed) return std::unexpected(removed.error());
  return export_target_list(state);
}

}  // namespace quillory::commands
