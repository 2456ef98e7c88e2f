// The AI router: every language-model request of a job or a command leaves
// the program through router_complete.
//
// It picks the client from the job's routing for the request's step ("local",
// "cloud" for the default provider, or a provider id; no entry means
// "local"), reading the setting "ai" afresh for every call that is not local;
// enforces the job's AI mode (local mode sends nothing to a cloud client,
// hybrid mode keeps pictures on this computer); sends the request, retrying
// `rate_limited` and `provider` at most twice after waits of 2 s and 4 s, or
// the provider's retry-after when it asks for at most 60 s (a longer one
// ends the call at once), and `unreachable` (once, after 1 s) and `stalled`
// (once, after 2 s), each wait through the injected clock, told to the
// caller's notice function beforehand (retry_notice) and logged as a
// warning under "quillory_lib::ai::router"; and counts the tokens of the
// successful attempt in the usage table. A provider on this computer or the
// user's own network that cannot be reached is named by its address
// (AiError::at_server).
//
// Every attempt goes through the runner of its client (ai/call_runner.hpp),
// one per client label (the provider id, or "local"), made on first use with
// the client's most_at_once and kept for the life of the router: a rate
// limit lowers it for every call to that provider, whichever job or
// command sent it. A stop ends the wait for a slot as it ends a request.
//
// Provider clients are cached by provider id with a fingerprint of the
// provider record and the key (its masked hint and an in-memory SHA-256
// digest of the whole key, so any new key takes effect); a changed
// fingerprint builds a fresh client. The cache lock is held only for a
// lookup or an insert, never while a key is read, a client is built or a
// request runs. One router per process, shared; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/call_runner.hpp"
#include "ai/client.hpp"
#include "ai/config.hpp"
#include "ai/keys.hpp"
#include "ai/usage.hpp"
#include "error.hpp"
#include "records/job.hpp"
#include "util/clock.hpp"

namespace spdlog {
class logger;
}

namespace quillory::ai {

enum class RouteStep { describe_frames, segment, outline, write };

// "describe_frames", "segment", "outline" or "write": the routing key and
// the usage table's step name.
std::string_view route_step_name(RouteStep step);

// Where the router reads the setting "ai".
class AiSettingsSource {
 public:
  virtual ~AiSettingsSource() = default;
  // The stored text; none when there is no such row; an error when the read
  // itself fails.
  virtual std::expected<std::optional<std::string>, AppError> read_ai_setting() = 0;
  // The same for "ai_key_hints", which tells whether a provider that needs
  // no key has one saved (may_have_stored_key).
  virtual std::expected<std::optional<std::string>, AppError> read_key_hints_setting() = 0;
};

struct RetryPolicy {
  std::chrono::seconds base_delay{2};     // retry n waits n times this
  uint32_t max_retries = 2;               // attempts after the first
  std::chrono::seconds refused_delay{1};  // the wait before a refused connection is tried again
  uint32_t network_retries = 1;           // attempts after an unreachable or silent one
};

inline constexpr std::string_view kNoProviderSentence =
    "No cloud AI provider is set up. Add one under AI Models, or switch to Local mode.";

struct RouterDeps {
  std::shared_ptr<AiSettingsSource> settings;  // the setting "ai"
  std::shared_ptr<KeyStore> keys;              // providers' API keys
  std::shared_ptr<ModelClient> local;          // serves the route value "local"
  std::shared_ptr<UsageTable> usage;           // the process's usage table
  ClientEnv client_env;                        // how provider clients are built
};

// The request that may be sent to a client under the mode: unchanged for a
// client on this computer; for a cloud client refused in local mode, refused
// in hybrid mode for describe_frames with pictures, and otherwise stripped of
// pictures (and of messages left empty) in hybrid mode.
std::expected<ChatRequest, AiError> apply_privacy_mode(ChatRequest request, bool is_cloud,
                                                       records::AiMode mode, RouteStep step);

// A new client for the provider, or `other` with the sentence of the first
// missing piece (server address, key, model). A key is sent over plain http
// only to this computer.
std::expected<std::shared_ptr<ModelClient>, AiError> build_provider_client(
    const ProviderConfig& provider, const std::optional<std::string>& key,
    const ClientEnv& env = {});

// Changes whenever a field of the provider or any character of the key does.
// Kept in memory only; never logged.
std::string client_fingerprint(const ProviderConfig& provider,
                               const std::optional<std::string>& key);

// "2s" for whole seconds; "0ns" for no wait.
std::string wait_text(std::chrono::seconds wait);

class AiRouter {
 public:
  // Requires: every member of `deps` set; `clock` outlives the router.
  AiRouter(RouterDeps deps, const util::Clock& clock, RetryPolicy retry = {});

  // Sends `request` for `step` of a job with that routing and mode. A stop
  // through `cancel` ends the exchange or the wait with `other` "cancelled".
  // `on_notice` hears each wait before a retry, and what the client tells
  // of its own waits.
  std::expected<ChatReply, AiError> router_complete(const records::Routing& routing,
                                                    records::AiMode mode, RouteStep step,
                                                    ChatRequest request, const DeltaFn& on_delta,
                                                    const util::CancelToken& cancel,
                                                    const NoticeFn& on_notice = {});

  // The cached client of the provider when its fingerprint is unchanged,
  // else a new one (cached even when a later request fails). `provider` is
  // one "ai" holds; its key is the one saved for its address, else none
  // (request_key: a provider that needs no key asks the store only when a
  // key was saved for it). A failed key read of a provider that needs a key
  // is `other` with the store's text; the cache is then unchanged.
  std::expected<std::shared_ptr<ModelClient>, AiError> get_or_build_client(
      const ProviderConfig& provider);

  // The client of a route value: "local" the local client; "cloud" the
  // default cloud provider (else the first); any other value the provider
  // with that id, read from the setting "ai" afresh (a failed read is `other`
  // with the error's display text; text that does not read counts as no
  // providers). `other` kNoProviderSentence when there is no such provider,
  // else get_or_build_client's answer. Sends nothing.
  std::expected<std::shared_ptr<ModelClient>, AiError> client_for_route(std::string_view route);

  // How many requests the client of the step takes at once (1 when no
  // client can be had): how many calls of a step a caller runs side by side.
  uint32_t most_at_once(const records::Routing& routing, RouteStep step);

  // The current limit of the runner of a client label; none before its
  // first request.
  std::optional<uint32_t> runner_limit(std::string_view model) const;

 private:
  struct CachedClient {
    std::string fingerprint;
    std::shared_ptr<ModelClient> client;
    std::optional<std::string> own_server;  // net::own_network_server of its address
  };

  std::expected<std::shared_ptr<ModelClient>, AiError> choose_client(
      const records::Routing& routing, RouteStep step);
  // The error as the user reads it: a cached provider's own-network
  // address on an `unreachable` error.
  AiError named_server(const ModelClient& client, AiError error) const;
  // The client's runner, made on first use; its most follows the client's.
  std::shared_ptr<CallRunner> runner_for(const ModelClient& client);
  // One attempt: a slot of the runner, the exchange, and what the runner
  // learns from its outcome. `other` "cancelled" when stopped while waiting.
  std::expected<ChatReply, AiError> send_through(CallRunner& runner, ModelClient& client,
                                                 const ChatRequest& request,
                                                 const DeltaFn& on_delta,
                                                 const util::CancelToken& cancel,
                                                 const NoticeFn& on_notice);

  const RouterDeps deps_;                      // set once in the constructor
  const util::Clock& clock_;                   // every wait between attempts
  const RetryPolicy retry_;                    // set once in the constructor
  const std::shared_ptr<spdlog::logger> log_;  // "quillory_lib::ai::router"
  mutable std::mutex mu_;                      // guards cache_ and runners_
  std::map<std::string, CachedClient, std::less<>> cache_;
  std::map<std::string, std::shared_ptr<CallRunner>, std::less<>> runners_;  // by client label
};

std::shared_ptr<AiRouter> new_router(RouterDeps deps, const util::Clock& clock);

}  // namespace quillory::ai
