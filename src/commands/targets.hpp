// The commands on publishing targets of either kind: the list, and removing
// one target with its secret. Scheduled posts that name a removed target
// stay. Blocking; any thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "db/export.hpp"
#include "error.hpp"

namespace quillory::commands {

std::expected<std::vector<db::ExportTarget>, AppError> list_export_targets(const app::CallEnv& env);

// The row, then the secret ("wp-" + id; a missing one is no error), then the
// fresh list. An id that names no row changes nothing.
std::expected<std::vector<db::ExportTarget>, AppError> remove_export_target(const app::CallEnv& env,
                                                                            std::string id);

}  // namespace quillory::commands
