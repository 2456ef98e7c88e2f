/*
 * Puts libsecret's blocking calls behind CredentialStore. Each operation first connects through
 * open(), then makes one call that finds the entry by its "service" and "account" attributes. A
 * failed connection is reported as unavailable and a failed call as failed, both with GLib's
 * message. No connection is kept between operations: the two holders release the error and the
 * service reference on every way out.
 */
#include "platform/credentials.hpp"

#include <libsecret/secret.h>

namespace quillory::platform {
namespace {

const SecretSchema* schema() {
  // The null name ends the attribute list. With SECRET_SCHEMA_NONE the schema's name is matched in
  // lookups as well, so renaming it or an attribute would leave stored entries unfound.
  static const SecretSchema kSchema = {"com.quillory.app.Credential",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// Owns the GError a call may hand back. The pointer has to be null before the call, as GLib
// requires, and a holder serves one call. Copying one would free the error twice.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  // Returns a copy, so the text outlives the GError it came from.
  std::string text() const { return error && error->message ? error->message : "unknown error"; }
};

// Owns one reference to the service object and gives it back at the end of the operation.
struct ServiceHolder {
  SecretService* service = nullptr;
  ~ServiceHolder() {
    if (service) g_object_unref(service);
  }
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string service) : service_(std::move(service)) {}

  std::expected<std::optional<std::string>, CredentialError> read(
      std::string_view account) override {
    ServiceHolder svc;
    if (auto opened = open(svc); !opened) return std::unexpected(opened.error());
    // A string_view need not end in a null byte, which the C call relies on, hence the copy.
    std::string acct(account);
    ErrorHolder err;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &err.error, "service",
                                                service_.c_str(), "account", acct.c_str(), nullptr);
    // Checked before the secret, because a null secret alone means only that no entry matched.
    if (err.error)
      return std::unexpected(CredentialError{CredentialError::Kind::failed, err.text()});
    if (!secret) return std::optional<std::string>();
    std::string out(secret);
    // The buffer belongs to libsecret and goes back through its own free function, after the copy
    // is made.
    secret_password_free(secret);
    return std::optional<std::string>(std::move(out));
  }

  std::expected<void, CredentialError> write(std::string_view account,
                                             std::string_view secret) override {
    ServiceHolder svc;
    if (auto opened = open(svc); !opened) return std::unexpected(opened.error());
    std::string acct(account);
    std::string value(secret);
    // The label is what a keyring program shows, such as "Quillory main"; lookups go by the
    // attributes alone.
    std::string label = service_ + " " + acct;
    ErrorHolder err;
    // An entry with the same attributes is replaced, so writing twice leaves one entry.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             value.c_str(), nullptr, &err.error, "service",
                                             service_.c_str(), "account", acct.c_str(), nullptr);
    if (!ok || err.error)
      return std::unexpected(CredentialError{CredentialError::Kind::failed, err.text()});
    return {};
  }

  std::expected<void, CredentialError> remove(std::string_view account) override {
    ServiceHolder svc;
    if (auto opened = open(svc); !opened) return std::unexpected(opened.error());
    std::string acct(account);
    ErrorHolder err;
    // The returned boolean is ignored on purpose: it is false both for an error and when nothing
    // matched, and only the error counts as a failure.
    secret_password_clear_sync(schema(), nullptr, &err.error, "service", service_.c_str(),
                               "account", acct.c_str(), nullptr);
    if (err.error)
      return std::unexpected(CredentialError{CredentialError::Kind::failed, err.text()});
    return {};
  }

 private:
  // Connecting first tells "no store" apart from a failed operation.
  std::expected<void, CredentialError> open(ServiceHolder& holder) {
    ErrorHolder err;
    // Stored in the caller's holder at once, so the reference is released whichever way the check
    // below goes.
    holder.service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err.error);
    if (!holder.service || err.error)
      return std::unexpected(CredentialError{CredentialError::Kind::unavailable, err.text()});
    return {};
  }

  // Part of each entry's attributes and label; a store made with another name does not see these
  // entries.
  std::string service_;
};

}  // namespace

std::string credential_error_text(std::string_view doing, const CredentialError& error) {
  // `doing` is left out here, since the operation was never tried.
  if (error.kind == CredentialError::Kind::unavailable)
    return "could not open the system credential store: " + error.message;
  return std::string(doing) + error.message;
}

// Makes no connection yet; a missing Secret Service shows at the first operation.
std::unique_ptr<CredentialStore> new_secret_service_store(std::string service) {
  return std::make_unique<SecretServiceStore>(std::move(service));
}

}  // namespace quillory::platform
