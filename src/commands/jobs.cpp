#include "commands/jobs.hpp"

#include <algorithm>
#include <string_view>

#include "ai/ai_error.hpp"
#include "ai/router.hpp"
#include "brand/store.hpp"
#include "db/jobs.hpp"
#include "jobs/queue.hpp"
#include "models/catalog.hpp"
#include "models/files.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::commands {
namespace {

using records::AiMode;
using records::Job;
using records::JobOptions;

using Check = std::expected<void, AppError>;

constexpr std::size_t kMaxLinkBytes = 8 * 1024;

Check refuse(std::string message) { return std::unexpected(AppError::invalid_input(message)); }

// Only A to Z are lowered. The queue's own test is case-sensitive and decides
// what is stored, so "HTTPS://…" passes here and is refused there.
bool is_link(std::string_view source) {
  std::string_view trimmed = util::unicode::trim(source);
  auto starts_with = [&](std::string_view scheme) {
    return trimmed.size() >= scheme.size() &&
           util::iequals(trimmed.substr(0, scheme.size()), scheme);
  };
  return starts_with("http://") || starts_with("https://");
}

Check check_own_video(const JobOptions& options, bool link) {
  if (!options.own_video) return refuse("Say whether this is your own video first.");
  if (!link && !*options.own_video) {
    return refuse(
        "An imported file has to be your own video. For someone else's video, use its link.");
  }
  return {};
}

// General category Cc: C0 controls, DEL and C1 controls.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Invisible or passing for another character, these can make a link show
// as another address or carry hidden text into the job: format characters
// (direction marks and controls, zero-width characters, the soft hyphen,
// tag characters), line and paragraph separators, every space but U+0020,
// and what is shown as nothing (U+3164).
bool hides_in_link(char32_t c) {
  namespace unicode = util::unicode;
  return unicode::is_format(c) || unicode::is_line_or_paragraph_separator(c) ||
         (c != U' ' && unicode::is_space_separator(c)) || unicode::is_default_ignorable(c);
}

// One link or one path: white space around it is trimmed later, but a line
// break, NUL or other control character inside would travel on into
// programs' arguments and stored rows; no real video link is 8 KiB long.
Check check_source(std::string_view source, bool link) {
  const std::string_view trimmed = util::unicode::trim(source);
  for (util::unicode::Scalar c : util::unicode::scalars(trimmed)) {
    if (is_control(c.value) || (link && hides_in_link(c.value))) {
      return refuse(
          "The link or file path contains a line break or another control character. Paste only "
          "the video's link or the path of its file.");
    }
  }
  if (link && trimmed.size() > kMaxLinkBytes)
    return refuse("This link is longer than 8 KiB. Paste the video's own link.");
  return {};
}

// Screenshots of the video itself are inspected for faces or for the user's
// instruction (an empty one counts), and not replaced by generated pictures.
bool needs_local_vision(const JobOptions& options, bool link) {
  bool inspected =
      options.hide_faces != records::HideFaces::off || options.screenshot_prompt.has_value();
  return inspected && !options.ai_images && (!link || options.own_video == true);
}

Check check_speech_model(const app::AppState& state) {
  if (models::best_whisper_model(state.data_dir)) return {};
  return refuse(
      "No speech recognition model is installed yet. Download one under AI Models first.");
}

// A vision model also writes; so does a loose model file, projector or not.
bool has_writing_model(const std::filesystem::path& data_dir) {
  return models::resolve_local_model(data_dir, models::ModelRole::writing) ||
         models::resolve_local_model(data_dir, models::ModelRole::vision) ||
         models::loose_llm_model(data_dir);
}

Check check_ai_mode(const app::AppState& state, AiMode mode) {
  if (mode == AiMode::local) {
    if (has_writing_model(state.data_dir)) return {};
    return refuse(
        "Local mode needs a writing model on your computer, and none is installed yet. Download "
        "one under AI Models, or switch to Cloud mode.");
  }
  // The client is only built, never used; the router may keep it cached.
  auto client = state.router->client_for_route("cloud");
  if (client) return {};
  return refuse(ai::ai_error_user_message(client.error()) + " (" +
                (mode == AiMode::hybrid ? "Hybrid" : "Cloud") +
                " mode needs a cloud AI provider.)");
}

bool has_vision_model(const std::filesystem::path& data_dir) {
  if (models::resolve_local_model(data_dir, models::ModelRole::vision)) return true;
  auto loose = models::loose_llm_model(data_dir);
  return loose && loose->projector_path;
}

Check check_vision_model(const app::AppState& state) {
  if (has_vision_model(state.data_dir)) return {};
  std::string hint;
  if (const auto* model =
          models::recommended_model(models::ModelRole::vision, models::memory_gb(*state.system))) {
    hint = " (recommended for this computer: " + std::string(model->name) + ")";
  }
  return refuse(
      "Hiding faces in screenshots needs a vision model on your computer. Download one under AI "
      "Models" +
      hint + ", or switch to Cloud mode.");
}

// Whatever the front end sent in the voice fields is replaced: the job keeps
// the voice as it is stored now, or none.
Check take_brand_voice(const app::AppState& state, JobOptions& options) {
  options.brand_voice.reset();
  options.brand_voice_avoid.clear();
  if (!options.brand_voice_id) return {};
  auto stored = brand::load_brand_voices(state.queue->db());
  if (!stored) return std::unexpected(stored.error());
  auto voice = std::ranges::find(stored->voices, *options.brand_voice_id, &brand::BrandVoice::id);
  if (voice == stored->voices.end())
    return std::unexpected(AppError::not_found("That brand voice no longer exists."));
  options.brand_voice = brand::render_brand_voice(*voice);
  options.brand_voice_avoid = brand::brand_voice_avoid_list(*voice);
  return {};
}

// The checks in the order the user should meet them; the first refusal wins.
Check check_new_job(const app::AppState& state, const records::NewJob& input) {
  const JobOptions& options = input.options;
  const bool link = is_link(input.source);
  if (auto c = check_own_video(options, link); !c) return c;
  if (auto c = check_source(input.source, link); !c) return c;
  if (auto c = check_speech_model(state); !c) return c;
  if (auto c = check_ai_mode(state, options.ai_mode); !c) return c;
  // In cloud mode the provider reads the screenshots.
  if (needs_local_vision(options, link) && options.ai_mode != AiMode::cloud)
    return check_vision_model(state);
  return {};
}

}  // namespace

std::expected<Job, AppError> create_job(const app::CallEnv& env, records::NewJob input) {
  const app::AppState& state = *env.state;
  if (auto checked = check_new_job(state, input); !checked) return std::unexpected(checked.error());
  if (auto voice = take_brand_voice(state, input.options); !voice)
    return std::unexpected(voice.error());
  return state.queue->enqueue_job(std::move(input));
}

std::expected<std::vector<Job>, AppError> list_jobs(const app::CallEnv& env) {
  return db::fetch_jobs(env.state->queue->db());
}

std::expected<Job, AppError> get_job(const app::CallEnv& env, std::string id) {
  return db::fetch_job(env.state->queue->db(), id);
}

std::expected<Job, AppError> pause_job(const app::CallEnv& env, std::string id) {
  return env.state->queue->pause_job(id);
}

std::expected<Job, AppError> resume_job(const app::CallEnv& env, std::string id) {
  return env.state->queue->resume_job(id);
}

std::expected<Job, AppError> cancel_job(const app::CallEnv& env, std::string id) {
  return env.state->queue->cancel_job(id);
}

std::expected<Job, AppError> retry_job(const app::CallEnv& env, std::string id) {
  return env.state->queue->retry_job(id);
}

std::expected<void, AppError> delete_job(const app::CallEnv& env, std::string id) {
  return env.state->queue->delete_job(id);
}

}  // namespace quillory::commands
