// KeyStore: providers' API keys, kept in the credential store under the
// account "provider:{id}" and cached in memory for the life of the process.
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

enum class KeyPresence { present, absent, unknown };

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // Whether a key exists, without reading it (may not know).
  virtual KeyPresence probe_key(std::string_view provider_id) = 0;
  // The key, none when there is no stored key, or an error sentence.
  virtual std::expected<std::optional<std::string>, std::string> get(
      std::string_view provider_id) = 0;
  virtual std::expected<void, std::string> set(std::string_view provider_id,
                                               std::string_view key) = 0;
  // Removing a key that was never stored succeeds.
  virtual std::expected<void, std::string> remove(std::string_view provider_id) = 0;
};

// The credential-store account of a provider's key.
std::string key_account(std::string_view provider_id);

class CredentialKeyStore final : public KeyStore {
 public:
  explicit CredentialKeyStore(platform::CredentialStore& store) : store_(store) {}

  KeyPresence probe_key(std::string_view) override { return KeyPresence::unknown; }
  std::expected<std::optional<std::string>, std::string> get(std::string_view provider_id) override;
  std::expected<void, std::string> set(std::string_view provider_id, std::string_view key) override;
  std::expected<void, std::string> remove(std::string_view provider_id) override;

 private:
  platform::CredentialStore& store_;  // set once in the constructor
  std::mutex mu_;  // guards cache_
  std::map<std::string, std::string, std::less<>> cache_;
};

}  // namespace quillory::ai
