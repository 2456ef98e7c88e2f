// AI settings: the connected cloud providers and which one serves "cloud".
//
// AiSettings is stored compactly under the setting "ai"; API keys are never
// part of it (they live in the credential store, with only a masked hint
// under "ai_key_hints"). Reading is strict: a provider missing `vision` or
// `requires_key`, an unknown `kind` or a repeated key makes the whole value
// unreadable, which every reader treats as empty settings. Pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_codec.hpp"

namespace quillory::ai {

enum class ProviderKind { open_ai, anthropic, gemini, open_ai_compatible };

struct ProviderConfig {
  std::string id;
  ProviderKind kind = ProviderKind::open_ai;
  std::string name;
  std::optional<std::string> base_url;
  std::optional<std::string> model;
  bool vision = false;
  bool requires_key = true;
  std::optional<uint32_t> parallel_calls;  // requests at once; none: parallel_calls_of's default
  bool operator==(const ProviderConfig&) const = default;
};

// The most requests a provider's setting allows at once, and how many go
// to a provider elsewhere without a setting: enough for a long video's
// frame descriptions to take few rounds; a provider that finds it too many
// answers 429 and the runner lowers it.
inline constexpr uint32_t kMostParallelCalls = 32;
inline constexpr uint32_t kCloudParallelCalls = 16;

// The provider's `parallel_calls`, held within 1..32; without one,
// kCloudParallelCalls for the three services and a compatible server
// elsewhere, 1 for a compatible server on this computer (such a server
// usually answers one request at a time and holds the others until their
// time-out).
uint32_t parallel_calls_of(const ProviderConfig& provider);

struct AiSettings {
  std::vector<ProviderConfig> providers;  // the user's order; the first is the fallback for "cloud"
  std::optional<std::string> default_cloud_provider;
  bool operator==(const AiSettings&) const = default;
};

// Provider id -> masked hint of its key, in id order.
using KeyHints = std::map<std::string, std::string>;

std::expected<AiSettings, util::JsonError> parse_ai_settings(std::string_view text);
std::expected<KeyHints, util::JsonError> parse_key_hints(std::string_view text);
std::string serialize_ai_settings(const AiSettings& settings);
std::string serialize_provider_config(const ProviderConfig& provider);
std::string serialize_key_hints(const KeyHints& hints);

// The provider named by the default, else the first one, else none.
std::optional<ProviderConfig> default_cloud_provider_config(const AiSettings& settings);

// "••••" for keys of fewer than 9 characters, else "••••" and the last 4.
std::string key_hint(std::string_view key);

// Trims name, base_url (and its trailing "/") and model; blanks become none.
ProviderConfig tidy_provider_config(ProviderConfig provider);

// The first failed check as a user sentence, or nothing.
std::optional<std::string> validate_provider_config(const ProviderConfig& provider);

}  // namespace quillory::ai

namespace quillory::util::json {

template <>
struct EnumNames<ai::ProviderKind> {
  static constexpr std::string_view name = "ProviderKind";
  static constexpr std::array<std::string_view, 4> docs = {
      "", "", "",
      " Any OpenAI-compatible base URL: Ollama, LM Studio, vLLM, OpenRouter, Groq, company "
      "gateways."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 4> names = {"open_ai", "anthropic", "gemini",
                                                            "open_ai_compatible"};
};

template <>
struct Record<ai::ProviderConfig> {
  static constexpr std::string_view doc =
      " No secrets here — the API key is in the OS keychain under this provider's `id`.";
  static constexpr auto where = std::source_location::current();
  using T = ai::ProviderConfig;
  static constexpr std::string_view name = "ProviderConfig";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("kind", &T::kind),
      field("name", &T::name),
      field("base_url", &T::base_url,
            " Required for `OpenAiCompatible`; optional gateway override otherwise."),
      field("model", &T::model,
            " Model id used for writing. Always user/config supplied — never hard-coded (models "
            "are retired often)."),
      field("vision", &T::vision,
            " Whether this model accepts images (matters for Cloud-mode frame understanding)."),
      field("requires_key", &T::requires_key,
            " Compatible servers that need no key (local Ollama / LM Studio)."),
      field("parallel_calls", &T::parallel_calls,
            " Requests sent to the provider at once; none: 16, or 1 for a compatible server on "
            "this computer. Lowered for a while when the provider answers that it is busy."),
  };
};

template <>
struct Record<ai::AiSettings> {
  using T = ai::AiSettings;
  static constexpr std::string_view name = "AiSettings";
  static constexpr auto fields = std::tuple{
      field("providers", &T::providers),
      field("default_cloud_provider", &T::default_cloud_provider),
  };
};

}  // namespace quillory::util::json
