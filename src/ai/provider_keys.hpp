// Where a provider's stored API key may go. A key is saved together with
// the address of the provider it was saved for (its kind, scheme, host,
// port and path) and is handed out only for a saved provider at that same
// address. An entry an earlier version wrote holds the key alone: it counts
// as saved for the provider that "ai" keeps under its id. A key whose id has
// no saved provider, or that was saved for another address, is orphaned: it
// is never sent and never shown as set.
//
// Callers pass providers as "ai" stores them (never an unsaved form a page
// sent); that is what makes an entry without an address safe to use.
// Blocking on the credential store; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config.hpp"
#include "ai/keys.hpp"

namespace quillory::ai {

// Where the provider's requests go: its tidied `base_url`, else its
// service's own address (empty for a compatible server without one). Pure.
std::string provider_request_address(const ProviderConfig& provider);

// "<kind> <scheme>://<host>:<port><path>" of the address the provider's
// requests go to: its tidied `base_url`, else its service's own address;
// the host in lower case, the port always written, the path without
// trailing "/". An address libcurl cannot parse is kept as typed (it can
// only ever match itself). Pure.
std::string provider_key_address(const ProviderConfig& provider);

// Whether two providers send their requests to the same place.
bool same_key_address(const ProviderConfig& a, const ProviderConfig& b);

// The key stored for `saved` (a provider as "ai" holds it) when it was
// saved for the provider's address or has no address; none when nothing is
// stored or the key is orphaned. An error is the store's sentence.
std::expected<std::optional<std::string>, std::string> saved_provider_key(
    KeyStore& keys, const ProviderConfig& saved);

// Whether the credential store is asked about the provider's key at all.
// A provider that needs one always is. One saved with "requires_key" false
// may still carry an optional key (a compatible service that takes one):
// it is asked only when `hints` has an entry for its id, which every saved
// key gets; so a keyless provider never reaches the store, and works
// where none runs. Pure.
bool may_have_stored_key(const ProviderConfig& saved, const KeyHints& hints);

// The key requests to `saved` carry: saved_provider_key's answer for a
// provider that needs one; for one that needs none, none without asking
// when may_have_stored_key says so, and none when the store cannot answer.
std::expected<std::optional<std::string>, std::string> request_key(KeyStore& keys,
                                                                   const ProviderConfig& saved,
                                                                   const KeyHints& hints);

// Stores `key` for `provider`, bound to the provider's address.
std::expected<void, std::string> store_provider_key(KeyStore& keys, const ProviderConfig& provider,
                                                    std::string_view key);

}  // namespace quillory::ai
