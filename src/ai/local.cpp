/*
 * Runs each request against a language server on this computer. The model files are resolved
 * first, then context size and slot count are worked out from file size and memory, and both go
 * into the argument list the server is leased with. The exchange itself is left to the embedded
 * OpenAI-style client, under a watch that checks the server's health. Model files and memory are
 * read anew on each call, so nothing here remembers an earlier choice.
 */
#include "ai/local.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "ai/sse.hpp"
#include "platform/sysinfo.hpp"

namespace quillory::ai {
namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

constexpr const char* kNoWritingModel =
    "No local writing model is installed yet. Download one under AI Models, or switch to Cloud "
    "mode.";
constexpr const char* kNoVisionModel =
    "No local vision model is installed. Download one under AI Models, or switch to Cloud mode.";
constexpr const char* kNoProjector =
    "The installed local model cannot read images (no vision projector). Install a vision model "
    "under AI Models.";

// The environment's variables with an HTTP client of the local limits.
ClientEnv local_env(const ClientEnv& env, const LocalCallLimits& limits) {
  // Copied into the lambda by value, so the HTTP client factory does not depend on the limits
  // object staying alive.
  const std::chrono::milliseconds silence = limits.silence;
  return {.make_http = [silence] { return net::new_http_client({.silence = silence}); },
          .env = env.env};
}

std::string working_notice(std::chrono::seconds elapsed) {
  return "The local AI model is still working on this request (" + elapsed_text(elapsed) +
         " so far).";
}

// The address and the missing key are only initial values: complete passes the lease's own address
// and key with each exchange.
OpenAiConfig local_chat_config() {
  return {.id = "local",
          .base_url = "http://127.0.0.1",
          .api_key = std::nullopt,
          .model = "local",
          .is_cloud = false,
          .vision = false,
          .max_completion_tokens = false};
}

}  // namespace

uint64_t physical_memory_bytes() {
  // The 0 for unreadable memory has a meaning further on: local_context_size counts it as 1 GiB,
  // and local_server_slots answers one slot.
  return platform::LinuxSystemInfo().total_memory_bytes().value_or(0);
}

// Compares the file with the memory in whole GiB. An 8 GiB file beside 16 GiB gives a ratio of
// 0.5, which is above 0.45 and within 0.66, so the context is 6144. An unreadable file has ratio 0
// and gets the largest context.
uint32_t local_context_size(const std::filesystem::path& model_file, uint64_t total_memory) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(model_file, ec);
  if (ec) size = 0;
  // Systems tend to report a little less than the installed memory; rounding makes 15.6 GiB count
  // as 16. The floor of 1 avoids dividing by zero.
  double gib = std::round(static_cast<double>(total_memory) / kGiB);
  if (gib < 1) gib = 1;
  double ratio = static_cast<double>(size) / (gib * kGiB);
  if (ratio <= 0.3) return 16384;
  if (ratio <= 0.45) return 12288;
  if (ratio <= 0.66) return 6144;
  return 4096;
}

// A 4 GiB file with a context of 6144 needs 4 × 6144 / 32768 = 0.75 GiB per slot. On 8 GiB of
// memory, three quarters are 6 GiB, which leaves 2 GiB beside the file; 2 / 0.75 is 2.67, so two
// slots.
uint32_t local_server_slots(const std::filesystem::path& model_file, uint32_t context,
                            uint64_t total_memory) {
  constexpr double kUsableShare = 0.75;
  constexpr double kCacheTokensPerModelByte = 32768;
  constexpr uint32_t kMostSlots = 4;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(model_file, ec);
  if (ec || size == 0 || total_memory == 0) return 1;
  const double model = static_cast<double>(size);
  const double per_slot = model * static_cast<double>(context) / kCacheTokensPerModelByte;
  const double room = static_cast<double>(total_memory) * kUsableShare - model;
  // Also catches a negative room, when the file alone exceeds the usable share; such a value must
  // not reach the unsigned cast below.
  if (!(room > per_slot)) return 1;
  return static_cast<uint32_t>(std::min(std::floor(room / per_slot), double{kMostSlots}));
}

std::vector<std::string> local_server_args(const LocalModelFiles& files, uint32_t context,
                                           uint32_t slots) {
  // The "-c" value covers all slots together: 6144 tokens and 2 slots give 12288. The product is
  // widened to 64 bits first so that it cannot wrap.
  std::vector<std::string> args = {"-m",
                                   files.model.string(),
                                   "-c",
                                   std::to_string(uint64_t{context} * slots),
                                   "-ngl",
                                   "999",
                                   "-np",
                                   std::to_string(slots),
                                   "--cont-batching",
                                   "--no-webui"};
  if (files.projector) {
    args.push_back("--mmproj");
    args.push_back(files.projector->string());
  }
  return args;
}

LocalModelClient::LocalModelClient(std::shared_ptr<LocalModels> models,
                                   std::shared_ptr<LocalServerManager> servers,
                                   const ClientEnv& env, MemoryFn total_memory,
                                   LocalCallLimits limits)
    : models_(std::move(models)),
      servers_(std::move(servers)),
      total_memory_(std::move(total_memory)),
      limits_(limits),
      chat_(local_chat_config(), local_env(env, limits)) {}

std::optional<LocalModelFiles> LocalModelClient::resolve_local_model_files(bool pictures) const {
  if (pictures) {
    if (auto files = models_->resolve_local_model(LocalModelRole::vision)) return files;
    // This fallback may have no projector, so complete checks for one before it sends pictures.
    return models_->list_llm_models();
  }
  if (auto files = models_->resolve_local_model(LocalModelRole::writing)) return files;
  if (auto files = models_->resolve_local_model(LocalModelRole::vision)) return files;
  return models_->list_llm_models();
}

// Takes the smaller count of the text and the picture choice: 4 slots for one and 2 for the other
// give 2. A choice without files does not count.
uint32_t LocalModelClient::most_at_once() const {
  const uint64_t memory = total_memory_ ? total_memory_() : 0;
  std::optional<uint32_t> fewest;
  for (bool pictures : {false, true}) {
    auto files = resolve_local_model_files(pictures);
    if (!files) continue;
    const uint32_t slots =
        local_server_slots(files->model, local_context_size(files->model, memory), memory);
    fewest = std::min(fewest.value_or(slots), slots);
  }
  return fewest.value_or(1);
}

ClientCapabilities LocalModelClient::capabilities() const {
  // The same lookup complete makes for pictures, so the answer matches the files such a request
  // would use at this moment.
  auto files = resolve_local_model_files(true);
  return {.context_limit = std::nullopt,
          .vision = files && files->projector,
          .streaming = true,
          .structured_output = true};
}

std::expected<ChatReply, AiError> LocalModelClient::complete(const ChatRequest& request,
                                                             const DeltaFn& on_delta,
                                                             const util::CancelToken& cancel,
                                                             const NoticeFn& on_notice) {
  bool pictures = has_images(request);
  auto files = resolve_local_model_files(pictures);
  if (!files) return std::unexpected(AiError::other(pictures ? kNoVisionModel : kNoWritingModel));
  if (pictures && !files->projector) return std::unexpected(AiError::other(kNoProjector));
  // The context fits the chosen file, while the slot count below comes from most_at_once, so it
  // stays within what both choices allow.
  uint32_t context = local_context_size(files->model, total_memory_ ? total_memory_() : 0);
  ServerSpec wanted{.kind = ServerKind::llama_server,
                    .args = local_server_args(*files, context, most_at_once()),
                    .ready_path = "/health",
                    .key = ServerKey::fresh};
  auto lease = servers_->start_server_sidecar(wanted, cancel);
  if (!lease) return std::unexpected(AiError::provider(lease.error()).from_local());
  // The inner scope destroys the watch before the lease is released, so the watch does not outlive
  // the claim on the server it checks.
  std::expected<ChatReply, AiError> reply;
  {
    LocalCallWatch watch(lease->address() + wanted.ready_path, limits_,
                         [&on_notice](std::chrono::seconds elapsed) {
                           if (on_notice) on_notice(working_notice(elapsed));
                         });
    // The token combines the caller's cancel with the watch, which lets a lost server end an
    // exchange that would otherwise wait out the long silence limit.
    reply = chat_.complete_at(lease->address() + "/v1", lease->api_key(), request, on_delta,
                              watch.cancel_token(cancel));
    // A failure after the server was lost is reported as a stall. The caller's own cancel takes
    // precedence, and a reply that did arrive is kept.
    if (!reply && watch.server_lost() && !cancel.cancelled())
      reply = std::unexpected(AiError::stalled("the server stopped answering its health checks"));
  }
  lease->release();
  if (!reply) return std::unexpected(reply.error().from_local());
  return reply;
}

std::expected<std::vector<std::string>, AiError> LocalModelClient::list_models() {
  auto files = resolve_local_model_files(false);
  if (!files || !files->model.has_filename()) return std::vector<std::string>{};
  // File names on Linux are plain bytes and need not be valid UTF-8, hence the lossy decoding.
  return std::vector<std::string>{decode_utf8_lossy(files->model.filename().string())};
}

}  // namespace quillory::ai
