#include "commands/settings.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "ai/settings_store.hpp"
#include "app/model_start.hpp"
#include "brand/store.hpp"
#include "db/settings.hpp"
#include "jobs/queue.hpp"
#include "util/json_read.hpp"

namespace quillory::commands {
namespace {

// Their commands check every change, so a raw write must not go around them.
constexpr std::array<std::string_view, 3> kOwnedKeys = {ai::kAiSettingKey, ai::kKeyHintsSettingKey,
                                                        brand::kBrandVoicesKey};

}  // namespace

std::expected<void, AppError> set_setting(const app::CallEnv& env, const std::string& key,
                                          const std::string& value_json) {
  auto parsed = util::parse_json_text(value_json);
  if (!parsed)
    return std::unexpected(
        AppError::invalid_input("value is not valid JSON: " + parsed.error().text()));
  if (parsed->trailing)
    return std::unexpected(
        AppError::invalid_input("value is not valid JSON: " + parsed->trailing->text()));
  if (std::ranges::find(kOwnedKeys, key) != kOwnedKeys.end())
    return std::unexpected(
        AppError::invalid_input("This setting can only be changed on its own settings page."));
  auto written = db::write_setting(env.state->queue->db(), key, value_json);
  // The start-up downloads wait for an AI mode, and stop when it turns to the cloud.
  if (written && env.state->models && app::decides_start_up_downloads(key))
    app::follow_chosen_ai_mode(env.state->queue->db(), *env.state->models);
  return written;
}

std::expected<std::optional<std::string>, AppError> get_setting(const app::CallEnv& env,
                                                                const std::string& key) {
  return db::read_setting(env.state->queue->db(), key);
}

}  // namespace quillory::commands
