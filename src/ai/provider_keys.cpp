/*
 * Ties a stored provider key to the address it was saved for. Storing a key also stores a text
 * form of the provider's address; reading compares that text with the one computed from the
 * present configuration. request_key puts the hints in front of this lookup, so the key store is
 * asked only when a key may exist.
 */
#include "ai/provider_keys.hpp"

#include "ai/anthropic.hpp"
#include "ai/client.hpp"
#include "ai/gemini.hpp"
#include "ai/openai.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"

namespace quillory::ai {
namespace {

std::string_view kind_name(ProviderKind kind) {
  return util::json::EnumNames<ProviderKind>::names[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string provider_request_address(const ProviderConfig& provider) {
  const ProviderConfig tidy = tidy_provider_config(provider);
  if (tidy.base_url) return *tidy.base_url;
  switch (provider.kind) {
    case ProviderKind::open_ai: return std::string(kOpenAiRoot);
    case ProviderKind::anthropic: return std::string(kAnthropicRoot);
    case ProviderKind::gemini: return std::string(kGeminiRoot);
    case ProviderKind::open_ai_compatible: return {};
  }
  return {};
}

// The host's case and trailing slashes of the path do not tell addresses apart, but kind, scheme,
// port and the path's case do. An address that cannot be parsed is used as it stands.
std::string provider_key_address(const ProviderConfig& provider) {
  const std::string address = provider_request_address(provider);
  std::string out(kind_name(provider.kind));
  out += ' ';
  auto parsed = util::parse_url(address);
  if (!parsed) return out + address;
  out += parsed->scheme + "://" + util::unicode::to_lower(parsed->host) + ":" + parsed->port;
  return out + strip_trailing_slashes(parsed->path);
}

bool same_key_address(const ProviderConfig& a, const ProviderConfig& b) {
  return provider_key_address(a) == provider_key_address(b);
}

std::expected<std::optional<std::string>, std::string> saved_provider_key(
    KeyStore& keys, const ProviderConfig& saved) {
  auto stored = keys.get(saved.id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<std::string>();
  const StoredKey& entry = **stored;
  // No address: written by an earlier version for the provider saved under this id.
  if (entry.address && *entry.address != provider_key_address(saved))
    return std::optional<std::string>();
  return std::optional<std::string>(entry.key);
}

bool may_have_stored_key(const ProviderConfig& saved, const KeyHints& hints) {
  return saved.requires_key || hints.contains(saved.id);
}

std::expected<std::optional<std::string>, std::string> request_key(KeyStore& keys,
                                                                   const ProviderConfig& saved,
                                                                   const KeyHints& hints) {
  if (!may_have_stored_key(saved, hints)) return std::optional<std::string>();
  auto key = saved_provider_key(keys, saved);
  // A failing store is an error only for a provider that requires a key; one known from the hints
  // alone goes on without.
  if (!key && !saved.requires_key) return std::optional<std::string>();
  return key;
}

std::expected<void, std::string> store_provider_key(KeyStore& keys, const ProviderConfig& provider,
                                                    std::string_view key) {
  return keys.set(provider.id, key, provider_key_address(provider));
}

}  // namespace quillory::ai
