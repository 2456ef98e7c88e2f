// The Gemini client: the Google Gemini API's streamed content generation.
//
// A request goes out once, in one fixed shape: POST
// "{base}/models/{model}:streamGenerateContent?alt=sse" with the key only in
// the "x-goog-api-key" header, never in the address. Roles are "user" and
// "model"; pictures are "inline_data"; a reply schema is converted by
// gemini_schema into the form "responseSchema" accepts. A prompt the
// provider's safety filter blocks, and a reply without text, are
// `bad_output`. The usage counts the prompt tokens the provider's implicit
// cache served as cache reads. The client holds no changing state; calls
// share only the HTTP client.
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"

namespace quillory::ai {

// The public root of the API, version v1beta.
inline constexpr std::string_view kGeminiRoot = "https://generativelanguage.googleapis.com/v1beta";

struct GeminiConfig {
  std::string id;                       // the provider id
  std::optional<std::string> base_url;  // none: kGeminiRoot; trailing "/" removed
  std::string api_key;                  // sent as "x-goog-api-key"
  std::string model;                    // placed in the request path
  uint32_t parallel_calls = 1;          // requests sent at once, at most
};

// One {"role", "parts"} element per message, in order.
nlohmann::json gemini_contents(const std::vector<ChatMessage>& messages);
// {"text"} or {"inline_data": {"mime_type", "data"}} per part, in order.
nlohmann::json gemini_parts(const std::vector<ContentPart>& parts);
// A reply schema in the accepted form: "$id", "$schema", "title", "default"
// and "additionalProperties" dropped, "oneOf" renamed "anyOf", "const" made a
// one-value "enum"; property names under "properties" are kept as they are.
nlohmann::json gemini_schema(const nlohmann::json& schema);
// The whole request body.
nlohmann::json build_gemini_body(const ChatRequest& request);

struct GeminiStreamState {
  std::string text;
  std::optional<std::string> finish_reason;
  TokenUsage usage;
};

// Handles one event's data; an error ends the stream.
std::optional<AiError> parse_gemini_chunk(GeminiStreamState& state, std::string_view data,
                                          const DeltaFn& on_delta);

// The "name" of an entry without every leading "models/"; none when it is
// not a string.
std::optional<std::string> gemini_model_name(const nlohmann::json& entry);
// Names of the entries that can generate content, in the given order.
std::vector<std::string> read_gemini_model_names(const nlohmann::json& models);

class GeminiClient final : public ModelClient {
 public:
  explicit GeminiClient(GeminiConfig config, const ClientEnv& env = {});

  std::string model() const override { return id_; }
  bool is_cloud() const override { return true; }
  uint32_t most_at_once() const override { return parallel_calls_; }
  ClientCapabilities capabilities() const override;
  std::expected<ChatReply, AiError> complete(const ChatRequest& request, const DeltaFn& on_delta,
                                             const util::CancelToken& cancel,
                                             const NoticeFn& on_notice = {}) override;
  // One page of up to 200 models, in the server's order.
  std::expected<std::vector<std::string>, AiError> list_models() override;

  const std::string& base_url() const { return base_url_; }

 private:
  const std::string id_;                    // set once in the constructor
  const uint32_t parallel_calls_;           // set once in the constructor
  const std::string base_url_;              // set once in the constructor
  const std::string api_key_;               // set once in the constructor
  const KeyScrubber scrub_;                 // of api_key_
  const std::string model_;                 // set once in the constructor
  const std::unique_ptr<net::HttpClient> http_;  // safe for concurrent use
};

}  // namespace quillory::ai
