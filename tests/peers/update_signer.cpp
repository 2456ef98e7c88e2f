/*
 * Makes minisign public keys and signatures with libsodium. The constructor draws a key pair and a
 * random key id, and the const methods only read them. A release signature is an ordinary one
 * whose trusted comment carries the file name and version. Both outputs are minisign text wrapped
 * once more in Base64, so their inner binary parts are encoded twice.
 */
#include "peers/update_signer.hpp"

#include <sodium.h>

#include <stdexcept>

namespace quillory::peers {

namespace {

std::string base64(std::string_view bytes) {
  // The length libsodium reports includes the terminating NUL, which it also writes.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// The view points into the array without copying, so the array must outlive it.
template <std::size_t N>
std::string_view as_text(const std::array<unsigned char, N>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), N};
}

}  // namespace

UpdateSigner::UpdateSigner() {
  // A negative value is failure; 1 only means that the library was already started, so several
  // signers can be made.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string UpdateSigner::public_key_base64() const {
  // 2 + 8 + 32 = 42 bytes, or 56 Base64 characters. With 39 characters of comment, 16 of hex and
  // two line ends the text has 113, which encode to 152.
  const auto raw =
      std::string("Ed") + std::string(as_text(key_id_)) + std::string(as_text(public_key_));
  // The comment names the key id as minisign prints it, so the Base64 text
  // has the 152 characters of a real key.
  std::string hex;
  // Goes from the last byte to the first, as the id is printed as a little-endian number: bytes 01
  // 02 … 08 give "0807…01".
  for (auto byte = key_id_.rbegin(); byte != key_id_.rend(); ++byte) {
    hex += "0123456789ABCDEF"[*byte >> 4];
    hex += "0123456789ABCDEF"[*byte & 15];
  }
  return base64("untrusted comment: minisign public key " + hex + "\n" + base64(raw) + "\n");
}

std::string UpdateSigner::sign_release_base64(std::string_view package, std::string_view version,
                                              std::string_view file_name,
                                              SignatureForm form) const {
  return sign_base64(
      package, form,
      "timestamp:0\tfile:" + std::string(file_name) + "\tversion:" + std::string(version));
}

std::string UpdateSigner::sign_base64(std::string_view message, SignatureForm form,
                                      std::string_view trusted_comment) const {
  std::string signed_bytes(message);
  if (form == SignatureForm::prehashed) {
    // In the prehashed form the 64-byte hash takes the message's place as the thing signed.
    signed_bytes.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
  }
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                       signed_bytes.size(), secret_key_.data());
  // The second signature covers the first one followed by the trusted comment, so neither can be
  // changed or swapped without breaking it.
  const std::string global_message = std::string(as_text(signature)) + std::string(trusted_comment);
  std::array<unsigned char, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_key_.data());
  // The two letters tell the verifier whether to hash the message first, so they must agree with
  // the branch above.
  const auto raw = std::string(form == SignatureForm::prehashed ? "ED" : "Ed") +
                   std::string(as_text(key_id_)) + std::string(as_text(signature));
  return base64("untrusted comment: signature from a test key\n" + base64(raw) +
                "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                base64(as_text(global)) + "\n");
}

}  // namespace quillory::peers
