// The operating system's credential store: secrets by account name under
// the service "Quillory".
//
// The Linux implementation talks to the Secret Service (libsecret). With no
// Secret Service running, every call fails with kind `unavailable`; there is
// no plain-text fallback anywhere. Calls block on D-Bus; any thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::platform {

struct CredentialError {
  enum class Kind {
    unavailable,  // the store could not be opened
    failed,       // the store refused or failed the operation
  };
  Kind kind;
  std::string message;  // the platform's error text
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret, or none when the account has no entry.
  virtual std::expected<std::optional<std::string>, CredentialError> read(
      std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, CredentialError> write(std::string_view account,
                                                     std::string_view secret) = 0;
  // A missing entry counts as removed.
  virtual std::expected<void, CredentialError> remove(std::string_view account) = 0;
};

inline constexpr std::string_view kCredentialService = "Quillory";

// The sentence callers show for a failed call: "could not open the system
// credential store: " and the platform's text when the store is unavailable,
// otherwise `doing` ("could not read the API key: ") and that text.
std::string credential_error_text(std::string_view doing, const CredentialError& error);

// The Secret Service store, entries labelled with `service` and the account.
std::unique_ptr<CredentialStore> new_secret_service_store(
    std::string service = std::string(kCredentialService));

}  // namespace quillory::platform
