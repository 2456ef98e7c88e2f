// The publishing commands' view of the application: the one PublishContext
// over the state's database, projects folder, target secrets and clock, with
// the fixed time-outs of WordPress and website requests; and the list of
// targets every target command answers with; the typed texts of a form.
//
// The context borrows from the state, which must outlive it (a command's
// CallEnv keeps it alive for the call). Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "db/export.hpp"
#include "error.hpp"
#include "export/publish_context.hpp"

namespace quillory::commands {

exports::PublishContext publish_context(const app::AppState& state);

// Every target by name (db::fetch_export_targets).
std::expected<std::vector<db::ExportTarget>, AppError> export_target_list(
    const app::AppState& state);

// A typed secret or name: trimmed of white space; none when absent or blank.
std::optional<std::string> typed_text(const std::optional<std::string>& text);

}  // namespace quillory::commands
