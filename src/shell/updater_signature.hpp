// The check that an update package is what the vendor signed: a minisign
// signature verified with libsodium against the build's public key.
//
// Both keys and signatures travel as Base64 of their minisign text files:
// the public key file ("untrusted comment: …" then the Base64 of "Ed", an
// 8-byte key id and the 32-byte Ed25519 key) and the signature file
// ("untrusted comment: …", the Base64 of the algorithm "Ed" (the message
// itself signed) or "ED" (its BLAKE2b-512 digest signed), the key id and
// the 64-byte signature, "trusted comment: …", and the Base64 of the
// signature over the first signature followed by the trusted comment).
// The package passes only when the key ids match and both signatures
// verify. Pure functions; any thread.
#pragma once

#include <expected>
#include <string_view>

#include "error.hpp"

namespace quillory::shell {

// Succeeds when `signature_base64` is a valid minisign signature of
// `package` by the key `public_key_base64`. Every refusal is kind
// invalid_input with a sentence naming what failed ("the update's public
// key cannot be read", "the update package's signature cannot be read",
// "the update package was signed with another key", "the update package's
// signature does not match it", "the update package's trusted comment is
// not signed by the update key"). Never touches a file.
std::expected<void, AppError> verify_update_signature(std::string_view package,
                                                      std::string_view signature_base64,
                                                      std::string_view public_key_base64);

}  // namespace quillory::shell
