/*
 * Reads and writes the AI settings as JSON through the field tables in the header, and works out
 * what follows from a provider's fields: which provider serves as the default, how many requests
 * it gets at once and how its key is shown. tidy_provider_config and validate_provider_config do
 * not call each other; the first changes a copy, the second only reports. Nothing here keeps
 * state.
 */
#include "ai/config.hpp"

#include <algorithm>

#include "ai/client.hpp"
#include "net/address.hpp"
#include "util/json_codec.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::ai {

std::expected<AiSettings, util::JsonError> parse_ai_settings(std::string_view text) {
  return util::json::read_json<AiSettings>(text);
}

std::expected<KeyHints, util::JsonError> parse_key_hints(std::string_view text) {
  return util::json::read_json<KeyHints>(text);
}

std::string serialize_ai_settings(const AiSettings& settings) {
  return util::json::to_json(settings);
}

std::string serialize_provider_config(const ProviderConfig& provider) {
  return util::json::to_json(provider);
}

std::string serialize_key_hints(const KeyHints& hints) { return util::json::to_json(hints); }

// A default that names no listed provider, for instance one since removed, falls back to the first
// without an error. The result is a copy, so changing it leaves the settings as they were.
std::optional<ProviderConfig> default_cloud_provider_config(const AiSettings& settings) {
  if (settings.providers.empty()) return std::nullopt;
  if (settings.default_cloud_provider) {
    for (const auto& p : settings.providers) {
      if (p.id == *settings.default_cloud_provider) return p;
    }
  }
  return settings.providers.front();
}

// An explicit setting wins even for a server on this computer, and is clamped rather than refused:
// 0 gives 1 and 100 gives 32. A compatible provider with no address counts as being elsewhere and
// gets 16.
uint32_t parallel_calls_of(const ProviderConfig& provider) {
  if (provider.parallel_calls)
    return std::clamp<uint32_t>(*provider.parallel_calls, 1, kMostParallelCalls);
  const bool on_this_computer = provider.kind == ProviderKind::open_ai_compatible &&
                                provider.base_url && net::is_local_address(*provider.base_url);
  return on_this_computer ? 1 : kCloudParallelCalls;
}

std::string key_hint(std::string_view key) {
  std::string hint = "\u2022\u2022\u2022\u2022";
  // The shortest key that shows its ending has 9 characters, so at least 5 stay hidden.
  if (util::unicode::char_count(key) < 9) return hint;
  return hint + util::last_chars(key, 4);
}

ProviderConfig tidy_provider_config(ProviderConfig provider) {
  provider.name = std::string(util::unicode::trim(provider.name));
  if (provider.base_url) {
    std::string url = strip_trailing_slashes(std::string(util::unicode::trim(*provider.base_url)));
    provider.base_url = url.empty() ? std::nullopt : std::optional(url);
  }
  if (provider.model) {
    std::string model(util::unicode::trim(*provider.model));
    provider.model = model.empty() ? std::nullopt : std::optional(model);
  }
  return provider;
}

// The checks run in order and the first failure is the one reported, so later ones may rely on
// earlier ones, such as a non-empty address having a scheme. Name and address are trimmed for the
// test only; the provider itself is not changed.
std::optional<std::string> validate_provider_config(const ProviderConfig& provider) {
  auto id_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  // The empty test is needed on its own, because all_of is true for an empty id.
  if (provider.id.empty() || !std::ranges::all_of(provider.id, id_char))
    return "The provider id may only contain lowercase letters, digits, '-' and '_'.";
  if (provider.id == "local" || provider.id == "cloud")
    return "That name is reserved. Choose another provider id.";
  if (util::unicode::trim(provider.name).empty()) return "Give the provider a name.";
  std::string url(provider.base_url ? util::unicode::trim(*provider.base_url) : "");
  if (!url.empty() && !url.starts_with("http://") && !url.starts_with("https://"))
    return "The server address must start with http:// or https://.";
  bool no_address = url.empty() || url.find_first_not_of('/') == std::string::npos;
  // The other kinds may leave the address out; only a compatible server has to name one.
  if (no_address && provider.kind == ProviderKind::open_ai_compatible)
    return "Enter the server address, for example http://localhost:11434/v1.";
  // Refuses 0 or 33, where parallel_calls_of would quietly clamp them.
  if (provider.parallel_calls &&
      (*provider.parallel_calls < 1 || *provider.parallel_calls > kMostParallelCalls))
    return "Requests at once must be a number from 1 to 32.";
  // A key sent over plain http could be read on the way.
  if (provider.requires_key && !no_address && !net::is_https_address(url) &&
      !net::is_local_address(url))
    return "Use an https:// address: the API key must not travel unencrypted to another "
           "computer.";
  return std::nullopt;
}

}  // namespace quillory::ai
