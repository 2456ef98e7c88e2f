// The one contract every model client answers: ModelClient, with its
// request (ChatRequest) and reply (ChatReply) records, and what the clients
// share: ClientEnv (how a client makes its HTTP client and reads the
// environment) and stream_sse (one streamed exchange, event by event).
//
// A client is shared: the router caches it and several calls may run
// complete() at once, so implementations keep any mutable state under a
// lock of their own. Requests and replies are plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/ai_error.hpp"
#include "ai/key_scrub.hpp"
#include "ai/sse.hpp"
#include "net/http.hpp"
#include "util/cancel.hpp"

namespace quillory::ai {

enum class Role { user, assistant };

struct TextPart {
  std::string text;
};
// A JPEG picture as base64 text (standard alphabet).
struct ImagePart {
  std::string jpeg_base64;
};
using ContentPart = std::variant<TextPart, ImagePart>;

struct ChatMessage {
  Role role = Role::user;
  std::vector<ContentPart> parts;
};

struct ChatSchema {
  std::string name;
  std::shared_ptr<const nlohmann::json> schema;  // the JSON Schema object
};

struct ChatRequest {
  std::vector<ChatMessage> messages;  // oldest first
  std::optional<std::string> system;
  std::optional<ChatSchema> schema;
  std::optional<float> temperature;
  uint32_t max_tokens = 0;
  bool light = false;  // a short check: least reasoning effort, usage counted apart
};

struct TokenUsage {
  uint64_t input = 0;
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write = 0;

  TokenUsage& operator+=(const TokenUsage& other) {
    input += other.input;
    output += other.output;
    cache_read += other.cache_read;
    cache_write += other.cache_write;
    return *this;
  }
  bool operator==(const TokenUsage&) const = default;
};

struct ChatReply {
  std::string text;
  std::optional<std::string> finish_reason;  // exactly as the provider sent it
  TokenUsage usage;
};

struct ClientCapabilities {
  std::optional<uint32_t> context_limit;  // tokens; none when the provider sets it
  bool vision = false;
  bool streaming = true;
  bool structured_output = true;
};

// Receives each non-empty piece of reply text as it streams in.
using DeltaFn = std::function<void(std::string_view)>;

// Receives one sentence for the user about a request that waits (the
// router before a retry, the local model while it works), during the
// request, on the calling thread or a watcher's. Must not block.
using NoticeFn = std::function<void(const std::string&)>;

class ModelClient {
 public:
  virtual ~ModelClient() = default;
  // The label usage is counted under: the provider id, or "local".
  virtual std::string model() const = 0;
  // Whether requests leave this computer.
  virtual bool is_cloud() const = 0;
  // How many requests it takes at once: the router's runner never sends
  // it more. At least 1.
  virtual uint32_t most_at_once() const { return 1; }
  virtual ClientCapabilities capabilities() const = 0;
  // Sends the request; `cancel` ends the exchange promptly (the result is
  // then an error and nothing more is delivered to `on_delta`). A client
  // that may wait long tells `on_notice` how it goes.
  virtual std::expected<ChatReply, AiError> complete(const ChatRequest& request,
                                                     const DeltaFn& on_delta,
                                                     const util::CancelToken& cancel,
                                                     const NoticeFn& on_notice = {}) = 0;
  virtual std::expected<std::vector<std::string>, AiError> list_models() = 0;
};

// The address without its trailing "/" characters.
std::string strip_trailing_slashes(std::string url);

// A member of a JSON object; null when `object` is not an object or lacks it.
const nlohmann::json* member(const nlohmann::json& object, const char* key);

// A count in a JSON object: the member when it is a non-negative integer, else 0.
uint64_t count_at(const nlohmann::json& object, const char* key);

// Whether any message carries a picture.
bool has_images(const ChatRequest& request);

// One environment variable, none when unset.
using EnvFn = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> read_process_env(const char* name);

// The longest a request to a cloud provider may take, reply included: long
// enough for the longest answer a model writes at a slow pace, short enough
// that a reply trickling in a byte at a time ends.
inline constexpr std::chrono::minutes kCloudCallDeadline{10};

// What a client is built with besides its provider's fields. The real
// values by default (the cloud deadline included); tests inject short
// limits, a recording HTTP client or their own environment.
struct ClientEnv {
  std::function<std::unique_ptr<net::HttpClient>()> make_http = [] {
    return net::new_http_client({.total = kCloudCallDeadline});
  };
  EnvFn env = read_process_env;
};

// Failure of a streamed exchange. `refused` marks an error classified from
// a non-2xx reply (a client may then resend in another form), as opposed to
// a transport failure or an error found in the stream.
struct StreamError {
  AiError error;
  bool refused = false;
};

// Handles one event; an error ends the stream with it.
using SseEventFn = std::function<std::optional<AiError>(const SseEvent&)>;

// Sends `request`; a 2xx body is cut into events as it arrives and each
// goes to `on_event`, and at its end "\n\n" flushes a last event. A
// non-2xx reply gives classify_http_error (refused), a transport failure
// unreachable_error, a stream line past the reader's bound `bad_output`.
// Every error it returns, those of `on_event` included, has the key that
// was sent cut out by `scrub`.
std::expected<void, StreamError> stream_sse(net::HttpClient& http, const net::HttpRequest& request,
                                            const util::CancelToken& cancel,
                                            const SseEventFn& on_event, const KeyScrubber& scrub);

}  // namespace quillory::ai
