// The OpenAI-style chat client: the OpenAI service, any server that speaks
// its chat-completions interface (a gateway, a model server on this
// computer), and, through LocalModelClient, the local language server.
//
// Every chat request is one streamed POST to "{base}/chat/completions" with
// usage included; pieces of text reach `on_delta` as their events complete.
// Servers differ in the parameters they accept, so the client remembers a
// RequestForm: after a refusal (`rejected`) that names a parameter it changes
// that one setting and resends at once, at most 4 requests per call, and
// every later request of the client, from any caller, uses the changed form.
// The client never waits and repeats after transient errors; the router does.
//
// Threads: any number of calls may share one client. The form's lock is held
// only to copy the form before an attempt or to change it after a refusal,
// never across a network wait.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"

namespace quillory::ai {

// The OpenAI service's own root, for an open_ai provider without an address.
inline constexpr std::string_view kOpenAiRoot = "https://api.openai.com/v1";
// Reasoning effort for reasoning models: "low", "medium" or "high".
inline constexpr const char* kReasoningEffortEnv = "QUILLORY_REASONING_EFFORT";

// How a request with a reply schema asks for JSON.
enum class ResponseMode {
  json_schema,  // strict "json_schema" response format
  json_object,  // JSON mode, the schema in the system text
  prompt_only,  // the schema in the system text only
};

struct RequestForm {
  std::optional<std::string> reasoning_effort;  // "minimal", "low", "medium", "high", "none"
  ResponseMode response_mode = ResponseMode::json_schema;
  bool max_completion_tokens = false;  // limit as "max_completion_tokens", else "max_tokens"
  bool send_temperature = true;        // whether a request's temperature is sent
  bool operator==(const RequestForm&) const = default;
};

struct OpenAiConfig {
  std::string id;                      // the provider id; "local" for the local client
  std::string base_url;                // API root; trailing "/" removed when built
  std::optional<std::string> api_key;  // bearer key; none sends no Authorization header
  std::string model;                   // sent as "model"
  bool is_cloud = true;                // whether requests leave this computer
  bool vision = false;                 // the provider's statement that the model reads pictures
  bool max_completion_tokens = false;  // the form's first token-limit choice
  uint32_t parallel_calls = 1;         // requests sent at once, at most
};

// A cloud model whose id starts with "gpt-5" or with "o" and a digit.
bool is_reasoning_model(std::string_view model, bool is_cloud);

// The variable's value when exactly "low", "medium" or "high"; else "minimal".
std::string configured_reasoning_effort(const EnvFn& env);

// The form a new client starts with.
RequestForm initial_request_form(const OpenAiConfig& config, const EnvFn& env);

// The chat body for `request` in `form`, the reasoning member and its extra
// output budget included. Never fails.
nlohmann::json build_openai_body(std::string_view model, const ChatRequest& request,
                                 const RequestForm& form);

// Applies the first ladder rule that `message` (a refusal's text) and the
// form allow; false, and the form unchanged, when none applies.
bool adjust_request_form(RequestForm& form, std::string_view message, bool has_schema);

// What one streamed reply has gathered so far.
struct OpenAiStreamState {
  std::string text;
  std::optional<std::string> finish_reason;
  TokenUsage usage;
};

// Handles one event's data; an error ends the stream. "[DONE]" does nothing.
std::optional<AiError> parse_openai_chunk(OpenAiStreamState& state, std::string_view data,
                                          const DeltaFn& on_delta);

// The string "id" of every element of a model list's "data", in order.
std::vector<std::string> read_openai_model_ids(const nlohmann::json& data);

class OpenAiClient final : public ModelClient {
 public:
  explicit OpenAiClient(OpenAiConfig config, const ClientEnv& env = {});

  std::string model() const override { return config_.id; }
  bool is_cloud() const override { return config_.is_cloud; }
  uint32_t most_at_once() const override { return config_.parallel_calls; }
  ClientCapabilities capabilities() const override;
  std::expected<ChatReply, AiError> complete(const ChatRequest& request, const DeltaFn& on_delta,
                                             const util::CancelToken& cancel,
                                             const NoticeFn& on_notice = {}) override;
  // Ids sorted in ascending byte order.
  std::expected<std::vector<std::string>, AiError> list_models() override;

  // The same exchange against another root and key (the local server's).
  std::expected<ChatReply, AiError> complete_at(std::string_view base_url,
                                                const std::optional<std::string>& api_key,
                                                const ChatRequest& request, const DeltaFn& on_delta,
                                                const util::CancelToken& cancel);

  const std::string& base_url() const { return config_.base_url; }
  // A copy of the current form.
  RequestForm form() const;

 private:
  const OpenAiConfig config_;               // set once in the constructor
  const std::unique_ptr<net::HttpClient> http_;  // safe for concurrent use
  mutable std::mutex mu_;                   // guards form_
  RequestForm form_;
};

}  // namespace quillory::ai
