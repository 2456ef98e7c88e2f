/*
 * Keeps publishing secrets in the credential store with an in-memory map in front of it. Reads try
 * the map first and fill it from the store; writes and removals change the store first and touch
 * the map only once that has succeeded.
 */
#include "export/target_secrets.hpp"

namespace quillory::exports {
namespace {

std::unexpected<AppError> store_failure(std::string_view doing,
                                        const platform::CredentialError& error) {
  return std::unexpected(AppError::internal(platform::credential_error_text(doing, error)));
}

}  // namespace

// Reading, writing and removing must all use this name; another prefix would leave entries already
// stored out of reach.
std::string target_account(std::string_view target_id) { return "wp-" + std::string(target_id); }

std::expected<std::optional<std::string>, AppError> TargetSecrets::get(std::string_view target_id) {
  {
    // The inner block releases the lock before the store is read. The mutex is not recursive, so
    // holding it until the second lock below would deadlock.
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(target_id); it != cache_.end())
      return std::optional<std::string>(it->second);
  }
  auto read = store_.read(target_account(target_id));
  if (!read) return store_failure("could not read the API key: ", read.error());
  // A missing entry is not cached, so the next call asks the store again.
  if (!*read) return std::optional<std::string>();
  std::lock_guard lock(mu_);
  cache_.insert_or_assign(std::string(target_id), **read);
  return *read;
}

std::expected<void, AppError> TargetSecrets::set(std::string_view target_id,
                                                 std::string_view secret) {
  auto written = store_.write(target_account(target_id), secret);
  if (!written) return store_failure("could not save the API key: ", written.error());
  std::lock_guard lock(mu_);
  cache_.insert_or_assign(std::string(target_id), std::string(secret));
  return {};
}

std::expected<void, AppError> TargetSecrets::remove(std::string_view target_id) {
  auto removed = store_.remove(target_account(target_id));
  if (!removed) return store_failure("could not remove the API key: ", removed.error());
  std::lock_guard lock(mu_);
  if (auto it = cache_.find(target_id); it != cache_.end()) cache_.erase(it);
  return {};
}

}  // namespace quillory::exports
