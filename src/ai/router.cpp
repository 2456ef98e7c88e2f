/*
 * Carries a chat request from a job's routing entry to a reply. router_complete turns the entry
 * into a client through choose_client, client_for_route and get_or_build_client, passes the
 * request once through apply_privacy_mode, then repeats send_through until a reply comes, an error
 * rules out another try, or a cancel ends the wait. Client and runner are picked before that loop,
 * so the attempts of one call share them even if the settings change meanwhile. Calls on different
 * threads meet in cache_ and runners_, both under one mutex that is not held across a send or a
 * wait.
 */
#include "ai/router.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <spdlog/logger.h>

#include <algorithm>
#include <condition_variable>
#include <stop_token>
#include <thread>

#include "ai/anthropic.hpp"
#include "ai/gemini.hpp"
#include "ai/openai.hpp"
#include "ai/provider_keys.hpp"
#include "net/address.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLocalModeSentence =
    "Local mode never sends anything to a cloud AI provider. Choose Hybrid or Cloud mode, or "
    "route this step to the local model.";
constexpr std::string_view kHybridFramesSentence =
    "Hybrid mode never sends video frames to a cloud provider, so frames must be described by "
    "the local model.";
constexpr std::string_view kPlainHttpSentence =
    "Use an https:// address: the API key must not travel unencrypted to another computer.";

// Text of nothing but whitespace counts as absent, so a field the user cleared to "  " is treated
// like one that was never set.
bool is_blank(const std::optional<std::string>& text) {
  return !text || util::unicode::trim(*text).empty();
}

// `retry` counts from 1. With the default policy a provider error waits 2 s * 1 = 2 s, then 2 s *
// 2 = 4 s, and an unreachable server 1 s * 1 = 1 s. A rate limit that names its own time uses
// that, capped at kMaxRetryAfter; one without a time takes the growing delay.
std::chrono::seconds retry_wait(const AiError& error, uint32_t retry, const RetryPolicy& policy) {
  if (error.kind() == AiError::Kind::rate_limited && error.retry_after())
    return std::min(*error.retry_after(), kMaxRetryAfter);
  if (error.kind() == AiError::Kind::unreachable) return policy.refused_delay * retry;
  return policy.base_delay * retry;
}

// A refused connection or a silence gets one more try: more would only
// lengthen the wait for the same answer.
uint32_t retries_for(const AiError& error, const RetryPolicy& policy) {
  // The defaults give min(1, 2) = 1. The min also lets a policy with max_retries 0 switch off
  // these retries, whatever network_retries says.
  if (error.kind() == AiError::Kind::unreachable || error.kind() == AiError::Kind::stalled)
    return std::min(policy.network_retries, policy.max_retries);
  return policy.max_retries;
}

// The effective address of a provider: its own, else its service's root.
std::string provider_address(const ProviderConfig& provider) {
  if (!is_blank(provider.base_url)) return *provider.base_url;
  switch (provider.kind) {
    case ProviderKind::open_ai: return std::string(kOpenAiRoot);
    case ProviderKind::anthropic: return std::string(kAnthropicRoot);
    case ProviderKind::gemini: return std::string(kGeminiRoot);
    // A compatible server has no root to fall back on, so the result is empty;
    // build_provider_client refuses such a provider before it asks for the address.
    case ProviderKind::open_ai_compatible: break;
  }
  return {};
}

// Waits on the clock; a cancel request ends the wait early (false). The
// token can only be polled, so a watcher polls it for the wait's length.
bool wait_unless_cancelled(const util::Clock& clock, std::chrono::seconds wait,
                           const util::CancelToken& cancel) {
  if (cancel.cancelled()) return false;
  if (wait <= 0s) return true;
  // Declared before the watcher on purpose: locals are destroyed in reverse order and the jthread
  // joins in its destructor, so the thread is gone before the stop source it refers to.
  std::stop_source stop;
  std::jthread watcher([&cancel, &stop](std::stop_token done) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    while (!done.stop_requested()) {
      if (cancel.cancelled()) {
        stop.request_stop();
        return;
      }
      // The predicate is constantly false, so this ends only by the 50 ms timeout or by a stop of
      // the watcher. That stop wakes it at once, so a finished sleep does not wait out the rest of
      // a poll.
      wake.wait_for(lock, done, 50ms, [] { return false; });
    }
  });
  bool slept = clock.sleep_for(wait, stop.get_token());
  watcher.request_stop();
  // The second look at the token catches a cancel that came after the watcher's last poll, when
  // the sleep had already run its full length.
  return slept && !cancel.cancelled();
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  std::string hex;
  // Two digits with a leading zero for each byte (10 becomes "0a"), so the 32 bytes of SHA-256
  // give 64 characters.
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

AiError missing(std::string_view pattern, const ProviderConfig& provider) {
  // The pattern arrives as an argument, so fmt cannot check it at compile time; it must be a valid
  // format string that uses no more than the one argument, or fmt throws.
  return AiError::other(fmt::format(fmt::runtime(pattern), provider.name));
}

// "ai_key_hints" as stored; a failed read or text that does not read
// counts as no hints, so a provider that needs no key goes without one.
KeyHints stored_key_hints(AiSettingsSource& settings) {
  auto stored = settings.read_key_hints_setting();
  if (!stored || !*stored) return {};
  return parse_key_hints(**stored).value_or(KeyHints{});
}

}  // namespace

// These strings are looked up as keys in the routing and passed on to the usage table. A renamed
// one would no longer find its routing entry, and choose_client would quietly fall back to
// "local".
std::string_view route_step_name(RouteStep step) {
  switch (step) {
    case RouteStep::describe_frames: return "describe_frames";
    case RouteStep::segment: return "segment";
    case RouteStep::outline: return "outline";
    case RouteStep::write: return "write";
  }
  return "write";
}

std::string wait_text(std::chrono::seconds wait) {
  if (wait <= 0s) return "0ns";
  return fmt::format("{}s", wait.count());
}

std::expected<ChatRequest, AiError> apply_privacy_mode(ChatRequest request, bool is_cloud,
                                                       records::AiMode mode, RouteStep step) {
  // The order of the tests matters: once this line and the next have passed, the client is a cloud
  // one and the mode is hybrid, which the picture rules below take for granted.
  if (!is_cloud || mode == records::AiMode::cloud) return request;
  if (mode == records::AiMode::local)
    return std::unexpected(AiError::privacy(std::string(kLocalModeSentence)));
  if (!has_images(request)) return request;
  // Describing frames without the frames would be pointless, so this step is refused, while the
  // others go on with their text.
  if (step == RouteStep::describe_frames)
    return std::unexpected(AiError::privacy(std::string(kHybridFramesSentence)));
  for (ChatMessage& message : request.messages) {
    std::erase_if(message.parts,
                  [](const ContentPart& p) { return std::holds_alternative<ImagePart>(p); });
  }
  // A message that held only pictures has no parts left and is dropped. For example, messages of
  // {text, image} and {image} become a single message of {text}.
  std::erase_if(request.messages, [](const ChatMessage& m) { return m.parts.empty(); });
  return request;
}

std::expected<std::shared_ptr<ModelClient>, AiError> build_provider_client(
    const ProviderConfig& provider, const std::optional<std::string>& key, const ClientEnv& env) {
  constexpr std::string_view kNeedKey = "Add an API key for {} under AI Models.";
  constexpr std::string_view kNeedModel = "Choose a model for {} under AI Models.";
  constexpr std::string_view kNeedAddress = "Enter the server address for {}.";
  const bool compatible = provider.kind == ProviderKind::open_ai_compatible;
  // An empty stored key counts as no key, both for the check below and for what the client is
  // given.
  const bool has_key = key && !key->empty();

  // A blank stored address means the service's own root for the three services.
  std::optional<std::string> base = is_blank(provider.base_url) ? std::nullopt : provider.base_url;
  if (compatible && !base) return std::unexpected(missing(kNeedAddress, provider));
  // The three named services need a key even when requires_key is false. The anthropic and gemini
  // cases below dereference `key` without a test and depend on this check.
  if ((!compatible || provider.requires_key) && !has_key)
    return std::unexpected(missing(kNeedKey, provider));
  if (is_blank(provider.model)) return std::unexpected(missing(kNeedModel, provider));

  std::string address = provider_address(provider);
  // The rule concerns the key, so a compatible server used without one may have a plain http
  // address anywhere.
  if (has_key && !net::is_https_address(address) && !net::is_local_address(address))
    return std::unexpected(AiError::other(std::string(kPlainHttpSentence)));

  const std::string& model = *provider.model;
  switch (provider.kind) {
    case ProviderKind::open_ai:
    case ProviderKind::open_ai_compatible:
      // Only a compatible server at a local address counts as not cloud, which lets it through
      // apply_privacy_mode in every mode with its pictures. The open_ai kind stays cloud even when
      // its own base_url points to this computer.
      return std::make_shared<OpenAiClient>(
          OpenAiConfig{.id = provider.id,
                       .base_url = address,
                       .api_key = has_key ? key : std::nullopt,
                       .model = model,
                       .is_cloud = !compatible || !net::is_local_address(address),
                       .vision = provider.vision,
                       .max_completion_tokens = !compatible,
                       .parallel_calls = parallel_calls_of(provider)},
          env);
    case ProviderKind::anthropic:
      return std::make_shared<AnthropicClient>(
          AnthropicConfig{.id = provider.id,
                          .base_url = base,
                          .api_key = *key,
                          .model = model,
                          .parallel_calls = parallel_calls_of(provider)},
          env);
    case ProviderKind::gemini:
      return std::make_shared<GeminiClient>(
          GeminiConfig{.id = provider.id,
                       .base_url = base,
                       .api_key = *key,
                       .model = model,
                       .parallel_calls = parallel_calls_of(provider)},
          env);
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return std::unexpected(AiError::other("unknown provider kind"));
}

std::string client_fingerprint(const ProviderConfig& provider,
                               const std::optional<std::string>& key) {
  // The parts are joined as record|hint|digest. Without a key the text ends after the first "|",
  // so adding or removing a key changes it as surely as editing the record does.
  std::string out = serialize_provider_config(provider);
  out += '|';
  if (key) {
    out += key_hint(*key);
    out += '|';
    out += sha256_hex(*key);
  }
  return out;
}

AiRouter::AiRouter(RouterDeps deps, const util::Clock& clock, RetryPolicy retry)
    : deps_(std::move(deps)),
      clock_(clock),
      retry_(retry),
      log_(util::get_logger("quillory_lib::ai::router")) {}

// The settings and the key are read again on each call, even when the client is cached, because
// the fingerprint needs the current key; that is how a new key takes effect on the next request. A
// provider with requires_key set gets empty hints, which saves a settings read, as hints only
// matter for a provider that can do without a key.
std::expected<std::shared_ptr<ModelClient>, AiError> AiRouter::get_or_build_client(
    const ProviderConfig& provider) {
  // Only a key saved for this provider's address goes with its requests.
  auto key = request_key(*deps_.keys, provider,
                         provider.requires_key ? KeyHints{} : stored_key_hints(*deps_.settings));
  if (!key) return std::unexpected(AiError::other(key.error()));
  std::string fingerprint = client_fingerprint(provider, *key);
  {
    std::lock_guard lock(mu_);
    auto it = cache_.find(provider.id);
    if (it != cache_.end() && it->second.fingerprint == fingerprint) return it->second.client;
  }
  // Built outside the lock, so two threads that miss together may each build a client. Both are
  // usable, and the later insert is the one that stays.
  auto built = build_provider_client(provider, *key, deps_.client_env);
  if (!built) return std::unexpected(built.error());
  std::lock_guard lock(mu_);
  // This replaces a client with an outdated fingerprint. A request still running on the old one
  // keeps it alive through its own shared_ptr. The server address is stored beside the client
  // because named_server has only the client to go by.
  cache_[provider.id] = CachedClient{std::move(fingerprint), *built,
                                     net::own_network_server(provider_address(provider))};
  return *built;
}

std::expected<std::shared_ptr<ModelClient>, AiError> AiRouter::choose_client(
    const records::Routing& routing, RouteStep step) {
  auto entry = routing.find(std::string(route_step_name(step)));
  return client_for_route(entry == routing.end() ? "local" : entry->second);
}

std::expected<std::shared_ptr<ModelClient>, AiError> AiRouter::client_for_route(
    std::string_view value) {
  // Answered before the settings are read, so local work goes on when the database or the key
  // store fails.
  if (value == "local") return deps_.local;

  auto stored = deps_.settings->read_ai_setting();
  if (!stored) return std::unexpected(AiError::other(stored.error().text()));
  AiSettings settings;
  if (*stored) {
    // Text that does not read counts as no providers at all.
    if (auto parsed = parse_ai_settings(**stored)) settings = std::move(*parsed);
  }
  std::optional<ProviderConfig> provider;
  // "local" and "cloud" are taken before ids are compared, so a provider with either word as its
  // id could not be reached by that id.
  if (value == "cloud") {
    provider = default_cloud_provider_config(settings);
  } else {
    auto it = std::ranges::find_if(settings.providers,
                                   [&](const ProviderConfig& p) { return p.id == value; });
    if (it != settings.providers.end()) provider = *it;
  }
  // Also the answer for an id that is no longer among the providers; there is no fallback to the
  // default provider.
  if (!provider) return std::unexpected(AiError::other(std::string(kNoProviderSentence)));
  return get_or_build_client(*provider);
}

std::expected<ChatReply, AiError> AiRouter::router_complete(
    const records::Routing& routing, records::AiMode mode, RouteStep step, ChatRequest request,
    const DeltaFn& on_delta, const util::CancelToken& cancel, const NoticeFn& on_notice) {
  auto client = choose_client(routing, step);
  if (!client) return std::unexpected(client.error());
  // Checked before the first attempt, and every attempt sends this filtered copy, so a retry
  // cannot bring removed pictures back.
  auto allowed = apply_privacy_mode(std::move(request), (*client)->is_cloud(), mode, step);
  if (!allowed) return std::unexpected(allowed.error());

  const std::shared_ptr<CallRunner> runner = runner_for(**client);
  // At most 1 + max_retries attempts; only the successful one is counted.
  for (uint32_t retries = 0;;) {
    auto reply = send_through(*runner, **client, *allowed, on_delta, cancel, on_notice);
    if (reply) {
      deps_.usage->record_usage((*client)->model(), route_step_name(step), allowed->light,
                                reply->usage);
      return reply;
    }
    // Done before the error is logged, announced or returned, so all three carry the server's
    // address.
    const AiError error = named_server(**client, reply.error());
    const uint32_t most = retries_for(error, retry_);
    // `retries` counts across kinds while the limit follows the latest error. With the defaults, a
    // rate limit followed by an unreachable server ends the call: one retry is used and 1 >= 1.
    if (!is_retryable(error) || retries >= most) return std::unexpected(error);
    // Raised before the wait is worked out, because retry_wait multiplies by it and 0 would mean
    // no wait.
    ++retries;
    std::chrono::seconds wait = retry_wait(error, retries, retry_);
    log_->warn("{} failed ({}); retry {} in {}", (*client)->model(), fmt_ai_error(error), retries,
               wait_text(wait));
    if (on_notice) on_notice(retry_notice(error, retries, most, wait));
    if (!wait_unless_cancelled(clock_, wait, cancel))
      return std::unexpected(AiError::other("cancelled"));
  }
}

AiError AiRouter::named_server(const ModelClient& client, AiError error) const {
  if (error.kind() != AiError::Kind::unreachable || error.local()) return error;
  std::lock_guard lock(mu_);
  // Clients are matched by object identity, not by label. One that has no cache entry, such as the
  // local client, or that has been replaced there, leaves the error as it was.
  for (const auto& [id, cached] : cache_) {
    if (cached.client.get() == &client && cached.own_server)
      return error.at_server(*cached.own_server);
  }
  return error;
}

std::shared_ptr<CallRunner> AiRouter::runner_for(const ModelClient& client) {
  // A client that reports 0 is treated as 1, since a runner without slots could never let a call
  // through.
  const uint32_t most = std::max<uint32_t>(client.most_at_once(), 1);
  std::shared_ptr<CallRunner> runner;
  {
    std::lock_guard lock(mu_);
    // The first use of a label inserts a null pointer here, which the next line fills under the
    // same lock, so threads that arrive together share one runner.
    auto& kept = runners_[client.model()];
    if (!kept) kept = std::make_shared<CallRunner>(most, clock_);
    runner = kept;
  }
  // A kept runner may date from an earlier client of the same label, so a changed parallel limit
  // reaches it here.
  runner->set_most(most);
  return runner;
}

std::expected<ChatReply, AiError> AiRouter::send_through(CallRunner& runner, ModelClient& client,
                                                         const ChatRequest& request,
                                                         const DeltaFn& on_delta,
                                                         const util::CancelToken& cancel,
                                                         const NoticeFn& on_notice) {
  // The slot covers a single attempt. A retry has to acquire a new one, so other calls can use the
  // place while this one waits.
  std::optional<CallRunner::Slot> slot = runner.acquire(cancel);
  if (!slot) return std::unexpected(AiError::other("cancelled"));
  auto reply = client.complete(request, on_delta, cancel, on_notice);
  slot->release();
  if (reply) {
    // Only a success or a rate limit says something about how many calls the provider bears; other
    // errors are not reported to the runner.
    runner.succeeded();
  } else if (reply.error().kind() == AiError::Kind::rate_limited) {
    runner.rate_limited(reply.error().retry_after());
  }
  return reply;
}

// Resolving the client can read the key store and fill the cache. An error is reduced to 1 here,
// and the caller meets it in full when it sends.
uint32_t AiRouter::most_at_once(const records::Routing& routing, RouteStep step) {
  auto client = choose_client(routing, step);
  return client ? std::max<uint32_t>((*client)->most_at_once(), 1) : 1;
}

std::optional<uint32_t> AiRouter::runner_limit(std::string_view model) const {
  std::lock_guard lock(mu_);
  // find rather than operator[], so that asking does not create an entry.
  auto it = runners_.find(model);
  if (it == runners_.end()) return std::nullopt;
  return it->second->limit();
}

std::shared_ptr<AiRouter> new_router(RouterDeps deps, const util::Clock& clock) {
  return std::make_shared<AiRouter>(std::move(deps), clock);
}

}  // namespace quillory::ai
