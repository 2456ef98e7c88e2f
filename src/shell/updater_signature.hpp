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
// verify. The trusted comment, which the second signature covers, names
// what was signed as tab-separated "name:value" fields; the vendor's
// signing step writes "timestamp:…", "file:<the package's file name>" and
// "version:<the version it is>". Pure functions apart from reading the
// package file; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quillory::shell {

// The verified trusted comment when `signature_base64` is a valid minisign
// signature of the file `package` by the key `public_key_base64`: the
// prehashed form is checked in pieces, the plain form reads the file whole.
// Every refusal is kind invalid_input with a sentence naming what failed
// ("the update's public key cannot be read", "the update package's
// signature cannot be read", "the update package was signed with another
// key", "the update package's signature does not match it", "the update
// package's trusted comment is not signed by the update key"); a file that
// cannot be read is kind internal.
std::expected<std::string, AppError> verify_update_file(const std::filesystem::path& package,
                                                        std::string_view signature_base64,
                                                        std::string_view public_key_base64);

// Succeeds when the verified `trusted_comment` names exactly one version
// equal to `version` and exactly one file equal to `file_name`. Refusals
// (kind invalid_input): "the update package's signature names no version
// or file, so it cannot be installed", "the update package was signed for
// another version", "the update package was signed under another file
// name".
std::expected<void, AppError> check_signed_release(std::string_view trusted_comment,
                                                   std::string_view version,
                                                   std::string_view file_name);

}  // namespace quillory::shell
