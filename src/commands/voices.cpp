/*
 * Reads and edits the list of brand voices and its default. Each changing command passes a lambda
 * to change_voices, which holds the setting's lock while update_brand_voices applies it; an error
 * from the lambda ends the change. Reading takes no lock here.
 */
#include "commands/voices.hpp"

#include <algorithm>

#include "brand/store.hpp"
#include "commands/list_edits.hpp"
#include "jobs/queue.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace quillory::commands {
namespace {

using brand::BrandVoice;
using brand::BrandVoices;

// One change under the setting's lock, so overlapping changes keep each other's work.
std::expected<BrandVoices, AppError> change_voices(const app::CallEnv& env,
                                                   const brand::BrandVoicesChange& change) {
  // Named so that the lock lasts until the update has returned; a discarded temporary would end
  // before it.
  auto hold = env.state->setting_locks->hold(brand::kBrandVoicesKey);
  return brand::update_brand_voices(env.state->queue->db(), change);
}

bool has_voice(const BrandVoices& voices, std::string_view id) {
  return std::ranges::any_of(voices.voices, [&](const BrandVoice& v) { return v.id == id; });
}

}  // namespace

std::expected<BrandVoices, AppError> list_brand_voices(const app::CallEnv& env) {
  return brand::load_brand_voices(env.state->queue->db());
}

std::expected<BrandVoices, AppError> save_brand_voice(const app::CallEnv& env, BrandVoice voice) {
  auto normal = brand::normalize_brand_voice(std::move(voice));
  if (!normal) return std::unexpected(normal.error());
  // Settled before the lambda is built, so the search, the stored voice and the default all use
  // the same id.
  if (util::unicode::trim(normal->id).empty()) normal->id = util::random_uuid_hex();
  return change_voices(env, [&](BrandVoices& voices) -> std::expected<void, AppError> {
    auto it = std::ranges::find_if(voices.voices,
                                   [&](const BrandVoice& v) { return v.id == normal->id; });
    if (it != voices.voices.end()) {
      *it = *normal;
    } else {
      voices.voices.push_back(*normal);
    }
    // Applies to edits too: after the default was cleared, the next voice saved becomes the
    // default, even one already in the list.
    if (!voices.default_id) voices.default_id = normal->id;
    return {};
  });
}

std::expected<BrandVoices, AppError> delete_brand_voice(const app::CallEnv& env,
                                                        const std::string& id) {
  return change_voices(env, [&](BrandVoices& voices) -> std::expected<void, AppError> {
    remove_brand_voice(voices.voices, id);
    auto& chosen = voices.default_id;
    // Runs after the removal, so the front is a voice that remains. With a, b, c and default a,
    // deleting a makes b the default, while deleting c leaves a.
    if (chosen && *chosen == id)
      chosen = voices.voices.empty() ? std::nullopt : std::optional(voices.voices.front().id);
    return {};
  });
}

std::expected<BrandVoices, AppError> set_default_brand_voice(const app::CallEnv& env,
                                                             const std::optional<std::string>& id) {
  return change_voices(env, [&](BrandVoices& voices) -> std::expected<void, AppError> {
    // Checked inside the change, under the lock, so a voice removed by an overlapping command
    // cannot become the default.
    if (id && !has_voice(voices, *id)) return std::unexpected(AppError::not_found("brand voice"));
    voices.default_id = id;
    return {};
  });
}

}  // namespace quillory::commands
