// KeyStore: providers' API keys, kept in the credential store under the
// account "provider:{id}" and cached in memory for the life of the process.
//
// Each key is stored with the address it was saved for (see
// ai/provider_keys.hpp for who may have it): the entry's secret is the
// compact JSON text {"address":…,"key":…}. An entry an earlier version
// wrote holds the bare key; it reads as a key without an address.
//
// Keys never go to the database, a file, a log line or the front end. The
// cache lock is held only while the map is read or changed, never across a
// credential-store call. The credential store is not owned (the set-up owns
// the one store, shared with the publishing targets' secrets) and must
// outlive this. Shared by the router and the commands; any thread.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credentials.hpp"

namespace quillory::ai {

struct StoredKey {
  std::string key;
  // provider_key_address() of the provider the key was saved for; none for
  // an entry of an earlier version, which holds the key alone.
  std::optional<std::string> address;
  bool operator==(const StoredKey&) const = default;
};

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The entry, none when there is no stored key, or an error sentence.
  virtual std::expected<std::optional<StoredKey>, std::string> get(
      std::string_view provider_id) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, std::string> set(std::string_view provider_id, std::string_view key,
                                               std::string_view address) = 0;
  // Removing a key that was never stored succeeds.
  virtual std::expected<void, std::string> remove(std::string_view provider_id) = 0;
};

// The credential-store account of a provider's key.
std::string key_account(std::string_view provider_id);

// The secret text of an entry, and back. Any text that is not such an
// object is an earlier version's bare key.
std::string encode_stored_key(const StoredKey& key);
StoredKey decode_stored_key(std::string_view secret);

class CredentialKeyStore final : public KeyStore {
 public:
  explicit CredentialKeyStore(platform::CredentialStore& store) : store_(store) {}

  std::expected<std::optional<StoredKey>, std::string> get(std::string_view provider_id) override;
  std::expected<void, std::string> set(std::string_view provider_id, std::string_view key,
                                       std::string_view address) override;
  std::expected<void, std::string> remove(std::string_view provider_id) override;

 private:
  platform::CredentialStore& store_;  // set once in the constructor
  std::mutex mu_;                     // guards cache_
  std::map<std::string, StoredKey, std::less<>> cache_;
};

}  // namespace quillory::ai
