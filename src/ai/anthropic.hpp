// The Anthropic client: the messages interface, streamed.
//
// A request with a reply schema is answered through one tool the model is
// forced to call, so the reply text is the JSON the model wrote into that
// tool's input. The system text carries the prompt-cache mark and the usage
// reports cache reads and writes. A stored key of the form "key|workspace"
// carries its workspace (else `ANTHROPIC_WORKSPACE_ID`), sent as
// "anthropic-workspace-id". A refusal that names the temperature is resent
// once without it, and that client never sends a temperature again.
//
// Threads: any number of calls may share one client; its only mutable state
// is the temperature flag, cleared once with an atomic exchange.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"

namespace quillory::ai {

// The service's own root, for a provider without an address.
inline constexpr std::string_view kAnthropicRoot = "https://api.anthropic.com";
inline constexpr const char* kAnthropicWorkspaceEnv = "ANTHROPIC_WORKSPACE_ID";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

struct AnthropicConfig {
  std::string id;                       // the provider id
  std::optional<std::string> base_url;  // none: kAnthropicRoot; trailing "/" removed
  std::string api_key;                  // as stored: "key" or "key|workspace"
  std::string model;                    // sent as "model"
  uint32_t parallel_calls = 1;          // requests sent at once, at most
};

struct AnthropicKey {
  std::string key;
  std::optional<std::string> workspace;
};

// Splits a stored key at its first "|" (both halves trimmed; an empty
// workspace is none and the environment is not read); without a "|" the
// workspace comes from a non-empty `ANTHROPIC_WORKSPACE_ID`.
AnthropicKey split_anthropic_key(std::string_view stored, const EnvFn& env);

// The messages body; "temperature" only when `send_temperature`.
nlohmann::json build_anthropic_body(std::string_view model, const ChatRequest& request,
                                    bool send_temperature);

struct AnthropicStreamState {
  std::string text;
  std::optional<std::string> stop_reason;
  TokenUsage usage;
};

// Handles one streamed event; an "error" event gives its error.
std::optional<AiError> parse_anthropic_event(AnthropicStreamState& state, const SseEvent& event,
                                             const DeltaFn& on_delta);

// `rejected` with the workspace sentence when the error's display text
// names the header "anthropic-workspace-id"; else the error unchanged.
AiError anthropic_workspace_error(AiError error);

class AnthropicClient final : public ModelClient {
 public:
  explicit AnthropicClient(AnthropicConfig config, const ClientEnv& env = {});

  std::string model() const override { return id_; }
  bool is_cloud() const override { return true; }
  uint32_t most_at_once() const override { return parallel_calls_; }
  ClientCapabilities capabilities() const override;
  std::expected<ChatReply, AiError> complete(const ChatRequest& request, const DeltaFn& on_delta,
                                             const util::CancelToken& cancel,
                                             const NoticeFn& on_notice = {}) override;
  // The first page of at most 100 ids, in the provider's order.
  std::expected<std::vector<std::string>, AiError> list_models() override;

  const std::string& base_url() const { return base_url_; }
  const std::optional<std::string>& workspace() const { return key_.workspace; }
  bool temperature_accepted() const { return temperature_accepted_.load(); }

 private:
  std::vector<net::HttpHeader> headers() const;

  const std::string id_;                    // set once in the constructor
  const uint32_t parallel_calls_;           // set once in the constructor
  const std::string base_url_;              // set once in the constructor
  const AnthropicKey key_;                  // set once in the constructor
  const KeyScrubber scrub_;                 // of key_.key, the key sent
  const std::string model_;                 // set once in the constructor
  const std::unique_ptr<net::HttpClient> http_;  // safe for concurrent use
  std::atomic<bool> temperature_accepted_{true};
};

}  // namespace quillory::ai
