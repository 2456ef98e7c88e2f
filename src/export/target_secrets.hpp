// TargetSecrets: the secret of every publishing target (a WordPress
// application password, a website's token, header value or password), kept
// in the credential store under the account "wp-" followed by the target's
// id and cached in memory for the life of the process, like the API keys.
//
// Secrets never go to the database, a file, a log line or the front end.
// Failures are kind internal with the key store's sentences ("could not
// read the API key: …"); the cache is unchanged then. The cache lock is
// held only while the map is read or changed, never across a store call.
// The credential store is not owned and must outlive this. Any thread.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "platform/credentials.hpp"

namespace quillory::exports {

// "wp-" + the target id.
std::string target_account(std::string_view target_id);

class TargetSecrets {
 public:
  explicit TargetSecrets(platform::CredentialStore& store) : store_(store) {}

  // The stored secret, or none when there is no entry.
  std::expected<std::optional<std::string>, AppError> get(std::string_view target_id);
  // Creates or replaces the entry.
  std::expected<void, AppError> set(std::string_view target_id, std::string_view secret);
  // Removing a secret that was never stored succeeds.
  std::expected<void, AppError> remove(std::string_view target_id);

 private:
  platform::CredentialStore& store_;  // set once in the constructor
  std::mutex mu_;                     // guards cache_
  std::map<std::string, std::string, std::less<>> cache_;
};

}  // namespace quillory::exports
