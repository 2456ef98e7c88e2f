/*
 * Decides whether a downloaded update package carries a valid signature and whether that signature
 * names the expected release. verify_update_file first has read_parts decode the key and signature
 * and compare their key ids, so a bad pair is refused before the package is opened. It then builds
 * the signed message, either the file's digest or its whole content, and finish_check verifies
 * both signatures over it. The trusted comment it returns is meant as input for
 * check_signed_release, which does no cryptography itself and so must be given a comment that has
 * already been verified. Nothing is kept between calls.
 */
#include "shell/updater_signature.hpp"

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "util/base64.hpp"
#include "util/fsio.hpp"

namespace quillory::shell {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the BLAKE2b-512 digest of the package was signed
  std::array<unsigned char, kKeyIdBytes> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

AppError refused(std::string sentence) { return AppError::invalid_input(std::move(sentence)); }

AppError unreadable_package(const std::filesystem::path& path) {
  return AppError::internal("the downloaded update cannot be read: " + path.filename().string());
}

// The lines of a minisign text file; a final line break and CR before LF are dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes without a length check, so `from` must hold at least N. Callers test the
// decoded size first and may pass a longer tail, of which the first N bytes are used.
template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

// Base64 is undone twice: once for the whole text file, then for its second line. The views in
// `lines` point into `text`, so they are good only inside this function, and the key is copied out
// as bytes.
std::optional<PublicKey> read_public_key(std::string_view base64) {
  const auto text = util::decode_base64(base64);
  if (!text) return std::nullopt;
  const auto lines = text_lines(*text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
  const auto raw = util::decode_base64(lines[1]);
  // The exact size makes the fixed offsets below valid: 2 + 8 + 32 = 42 bytes, with the key id at
  // 2 to 9 and the key at 10 to 41.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  if (!raw->starts_with("Ed")) return std::nullopt;
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2));
  copy_bytes(key.key, std::string_view(*raw).substr(2 + kKeyIdBytes));
  return key;
}

std::optional<Signature> read_signature(std::string_view base64) {
  const auto text = util::decode_base64(base64);
  if (!text) return std::nullopt;
  const auto lines = text_lines(*text);
  // One final line break is tolerated, but a further blank line would count as a fifth line and be
  // refused.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::nullopt;
  }
  const auto raw = util::decode_base64(lines[1]);
  const auto global = util::decode_base64(lines[3]);
  // Here the total is 2 + 8 + 64 = 74 bytes; both sizes are tested before anything is copied.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES) return std::nullopt;
  if (!global || global->size() != crypto_sign_BYTES) return std::nullopt;
  Signature sig;
  // The two algorithm marks differ only in case, and the choice decides which message
  // verify_update_file builds.
  if (raw->starts_with("ED")) {
    sig.prehashed = true;
  } else if (!raw->starts_with("Ed")) {
    return std::nullopt;
  }
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2));
  copy_bytes(sig.signature, std::string_view(*raw).substr(2 + kKeyIdBytes));
  // The prefix is cut off because the global signature covers the comment's text without it.
  // Assigning to a string also makes a copy that outlives `text`.
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  copy_bytes(sig.global_signature, *global);
  return sig;
}

// libsodium returns 0 for a valid signature and -1 otherwise, hence the comparison.
bool verifies(const std::array<unsigned char, crypto_sign_BYTES>& signature,
              std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

// The BLAKE2b-512 digest of the file, read in pieces.
std::expected<std::string, AppError> blake2b_512_of_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  crypto_generichash_state state;
  // No key is used, which gives the plain hash. The output length set here, 64 bytes, must be the
  // one passed to crypto_generichash_final.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> piece(std::size_t{1} << 16);
  // The last read normally comes up short and ends the loop, yet its bytes still count, so
  // gcount() is hashed rather than the buffer size. A file of 100,000 bytes gives pieces of 65,536
  // and 34,464.
  while (file) {
    file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                              static_cast<unsigned long long>(file.gcount()));
  }
  // Reaching the end sets eof. A file that did not open skips the loop without eof, and a read
  // error stops it without eof, so both are reported here instead of yielding the digest of
  // partial data.
  if (!file.eof()) return std::unexpected(unreadable_package(path));
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

struct CheckedParts {
  PublicKey key;
  Signature sig;
};

std::expected<CheckedParts, AppError> read_parts(std::string_view signature_base64,
                                                 std::string_view public_key_base64) {
  // Must precede the other libsodium calls. It returns 1 when the library is already initialised,
  // so only a negative result is a failure and repeated checks are fine.
  if (sodium_init() < 0) return std::unexpected(AppError::internal("libsodium cannot start"));
  const auto key = read_public_key(public_key_base64);
  if (!key) return std::unexpected(refused("the update's public key cannot be read"));
  const auto sig = read_signature(signature_base64);
  if (!sig) return std::unexpected(refused("the update package's signature cannot be read"));
  // The id merely selects the error sentence early; proof that the key signed the package comes
  // from finish_check.
  if (sig->key_id != key->key_id) {
    return std::unexpected(refused("the update package was signed with another key"));
  }
  return CheckedParts{*key, *sig};
}

// `signed_message`: the package, or its digest for the prehashed form.
std::expected<std::string, AppError> finish_check(const CheckedParts& parts,
                                                  std::string_view signed_message) {
  if (!verifies(parts.sig.signature, signed_message, parts.key)) {
    return std::unexpected(refused("the update package's signature does not match it"));
  }
  // The second signed message is the 64 raw signature bytes followed directly by the comment,
  // which ties the comment to this one signature.
  std::string global_message(reinterpret_cast<const char*>(parts.sig.signature.data()),
                             parts.sig.signature.size());
  global_message += parts.sig.trusted_comment;
  if (!verifies(parts.sig.global_signature, global_message, parts.key)) {
    return std::unexpected(
        refused("the update package's trusted comment is not signed by the update key"));
  }
  return parts.sig.trusted_comment;
}

// The values of the comment's fields called `name`.
std::vector<std::string_view> field_values(std::string_view comment, std::string_view name) {
  std::vector<std::string_view> values;
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // The size test keeps the index in range, and the colon test stops a longer name from
    // matching: "filename:x" is no "file" field. "file:" alone yields an empty value. The values
    // are views into `comment`.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      values.push_back(field.substr(name.size() + 1));
    if (tab == std::string_view::npos) return values;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace

std::expected<std::string, AppError> verify_update_file(const std::filesystem::path& package,
                                                        std::string_view signature_base64,
                                                        std::string_view public_key_base64) {
  const auto parts = read_parts(signature_base64, public_key_base64);
  if (!parts) return std::unexpected(parts.error());
  // The lambda turns a whole-file read into the same result type as the digest, replacing the
  // reader's own error with unreadable_package.
  auto message = parts->sig.prehashed ? blake2b_512_of_file(package) : [&] {
    auto bytes = util::read_file_bytes(package);
    return bytes ? std::expected<std::string, AppError>(std::move(*bytes))
                 : std::unexpected(unreadable_package(package));
  }();
  if (!message) return std::unexpected(message.error());
  return finish_check(*parts, *message);
}

std::expected<void, AppError> check_signed_release(std::string_view trusted_comment,
                                                   std::string_view version,
                                                   std::string_view file_name) {
  const auto versions = field_values(trusted_comment, "version");
  const auto files = field_values(trusted_comment, "file");
  // Repeated fields are refused as well as absent ones, since two "version" values would leave it
  // open which one was meant.
  if (versions.size() != 1 || files.size() != 1) {
    return std::unexpected(
        refused("the update package's signature names no version or file, so it cannot be "
                "installed"));
  }
  // Compared as text, not as version numbers: "1.2" does not match "1.2.0".
  if (versions[0] != version) {
    return std::unexpected(refused("the update package was signed for another version"));
  }
  if (files[0] != file_name) {
    return std::unexpected(refused("the update package was signed under another file name"));
  }
  return {};
}

}  // namespace quillory::shell
