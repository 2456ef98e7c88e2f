#include "ai/keys.hpp"

namespace quillory::ai {
using platform::credential_error_text;

std::string key_account(std::string_view provider_id) {
  return "provider:" + std::string(provider_id);
}

std::expected<std::optional<std::string>, std::string> CredentialKeyStore::get(
    std::string_view provider_id) {
  {
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(provider_id); it != cache_.end())
      return std::optional<std::string>(it->second);
  }
  auto read = store_.read(key_account(provider_id));
  if (!read)
    return std::unexpected(credential_error_text("could not read the API key: ", read.error()));
  if (!*read) return std::optional<std::string>();
  std::lock_guard lock(mu_);
  cache_.insert_or_assign(std::string(provider_id), **read);
  return *read;
}

std::expected<void, std::string> CredentialKeyStore::set(std::string_view provider_id,
                                                         std::string_view key) {
  auto written = store_.write(key_account(provider_id), key);
  if (!written)
    return std::unexpected(credential_error_text("could not save the API key: ", written.error()));
  std::lock_guard lock(mu_);
  cache_.insert_or_assign(std::string(provider_id), std::string(key));
  return {};
}

std::expected<void, std::string> CredentialKeyStore::remove(std::string_view provider_id) {
  auto removed = store_.remove(key_account(provider_id));
  if (!removed)
    return std::unexpected(
        credential_error_text("could not remove the API key: ", removed.error()));
  std::lock_guard lock(mu_);
  if (auto it = cache_.find(provider_id); it != cache_.end()) cache_.erase(it);
  return {};
}

}  // namespace quillory::ai
