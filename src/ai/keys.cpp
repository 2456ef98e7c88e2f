/*
 * Puts a process-wide memory cache in front of the credential store and converts entries to and
 * from their secret text. Reads try the cache first and fill it from the store; writes and
 * removals go to the store first and touch the cache only on success, so a failed call leaves the
 * cached entry as it was.
 */
#include "ai/keys.hpp"

#include <nlohmann/json.hpp>

namespace quillory::ai {
using platform::credential_error_text;

std::string key_account(std::string_view provider_id) {
  return "provider:" + std::string(provider_id);
}

std::string encode_stored_key(const StoredKey& key) {
  nlohmann::json entry = nlohmann::json::object();
  if (key.address) entry["address"] = *key.address;
  entry["key"] = key.key;
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character
  // instead of making dump throw.
  return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

StoredKey decode_stored_key(std::string_view secret) {
  const auto entry = nlohmann::json::parse(secret, nullptr, false);
  // The exact shape is required because a bare key may itself be valid JSON: "12345" parses as a
  // number and must still come back as the key.
  if (entry.is_object() && entry.size() == 2 && entry.contains("key") &&
      entry.contains("address") && entry["key"].is_string() && entry["address"].is_string()) {
    return {.key = entry["key"].get<std::string>(), .address = entry["address"].get<std::string>()};
  }
  return {.key = std::string(secret), .address = std::nullopt};
}

std::expected<std::optional<StoredKey>, std::string> CredentialKeyStore::get(
    std::string_view provider_id) {
  {
    // This scope ends the lock before the slow store call. Two threads may thus both miss and both
    // read the store.
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(provider_id); it != cache_.end())
      return std::optional<StoredKey>(it->second);
  }
  auto read = store_.read(key_account(provider_id));
  if (!read)
    return std::unexpected(credential_error_text("could not read the API key: ", read.error()));
  // Absence is not cached, so the next call asks the store again.
  if (!*read) return std::optional<StoredKey>();
  StoredKey entry = decode_stored_key(**read);
  std::lock_guard lock(mu_);
  cache_.insert_or_assign(std::string(provider_id), entry);
  return std::optional<StoredKey>(std::move(entry));
}

std::expected<void, std::string> CredentialKeyStore::set(std::string_view provider_id,
                                                         std::string_view key,
                                                         std::string_view address) {
  StoredKey entry{.key = std::string(key), .address = std::string(address)};
  auto written = store_.write(key_account(provider_id), encode_stored_key(entry));
  if (!written)
    return std::unexpected(credential_error_text("could not save the API key: ", written.error()));
  std::lock_guard lock(mu_);
  cache_.insert_or_assign(std::string(provider_id), std::move(entry));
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
