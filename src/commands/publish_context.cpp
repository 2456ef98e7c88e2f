/*
 * Gathers what publishing needs from the application state, reads the target list from that same
 * database, and normalises typed form text before a command uses it.
 */
#include "commands/publish_context.hpp"

#include "export/website_send.hpp"
#include "export/wordpress.hpp"
#include "jobs/queue.hpp"
#include "util/unicode.hpp"

namespace quillory::commands {

exports::PublishContext publish_context(const app::AppState& state) {
  return {.pool = state.queue->db(),
          .projects = state.queue->projects(),
          .secrets = *state.target_secrets,
          .clock = *state.clock,
          .website_limits = exports::website_http_limits(),
          .wordpress_limits = exports::wordpress_http_limits()};
}

std::expected<std::vector<db::ExportTarget>, AppError> export_target_list(
    const app::AppState& state) {
  return db::fetch_export_targets(state.queue->db());
}

std::optional<std::string> typed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = util::unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  // The trimmed view points into the caller's text, so an owned copy is returned. " abc " gives
  // "abc".
  return std::string(trimmed);
}

}  // namespace quillory::commands
