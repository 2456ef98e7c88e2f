// An in-memory credential store for tests only: entries in a map, failures
// scripted per operation or for every call, every call counted and its
// account kept.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/credentials.hpp"

namespace quillory::testing {

class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  std::map<std::string, std::string, std::less<>> entries;
  std::optional<platform::CredentialError> fail_next;   // the next call fails with this
  std::optional<platform::CredentialError> fail_every;  // every call fails: no store runs
  int reads = 0;
  int writes = 0;
  std::vector<std::string> asked;  // the account of every call, in order

  std::expected<std::optional<std::string>, platform::CredentialError> read(
      std::string_view account) override {
    ++reads;
    asked.emplace_back(account);
    if (auto e = take_failure()) return std::unexpected(*e);
    auto it = entries.find(account);
    if (it == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::expected<void, platform::CredentialError> write(std::string_view account,
                                                       std::string_view secret) override {
    ++writes;
    asked.emplace_back(account);
    if (auto e = take_failure()) return std::unexpected(*e);
    entries.insert_or_assign(std::string(account), std::string(secret));
    return {};
  }
  std::expected<void, platform::CredentialError> remove(std::string_view account) override {
    asked.emplace_back(account);
    if (auto e = take_failure()) return std::unexpected(*e);
    if (auto it = entries.find(account); it != entries.end()) entries.erase(it);
    return {};
  }

 private:
  std::optional<platform::CredentialError> take_failure() {
    if (fail_every) return fail_every;
    auto e = fail_next;
    fail_next.reset();
    return e;
  }
};

}  // namespace quillory::testing
