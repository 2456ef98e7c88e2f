// A throwaway minisign signing key for the update tests: made at run time,
// never stored, so no private key exists anywhere but in a test's memory.
// Gives its public key and signatures as Base64 of their minisign text
// files, the form the updater reads. Any thread; immutable after creation.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillory::peers {

enum class SignatureForm { plain, prehashed };  // "Ed": the message; "ED": its BLAKE2b-512

class UpdateSigner {
 public:
  UpdateSigner();  // a fresh key pair and key id

  std::string public_key_base64() const;
  // A release as the vendor signs it: the trusted comment names the
  // package's file name and its version ("timestamp:0\tfile:…\tversion:…").
  std::string sign_release_base64(std::string_view package, std::string_view version,
                                  std::string_view file_name,
                                  SignatureForm form = SignatureForm::prehashed) const;
  // Any message with any trusted comment.
  std::string sign_base64(std::string_view message, SignatureForm form = SignatureForm::prehashed,
                          std::string_view trusted_comment = "timestamp:0\tfile:quillory") const;

 private:
  std::array<unsigned char, 8> key_id_{};
  std::array<unsigned char, 32> public_key_{};
  std::array<unsigned char, 64> secret_key_{};
};

}  // namespace quillory::peers
