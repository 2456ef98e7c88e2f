/*
 * Wraps OpenSSL's block coder, sizing the buffers beforehand and cutting the result to its true
 * length afterwards. Decoding checks length, alphabet and padding itself before the library sees
 * the text.
 */
#include "util/base64.hpp"

#include <openssl/evp.h>

namespace quillory::util {

std::string encode_base64(std::string_view bytes) {
  // Each started group of three bytes takes four characters: 4 bytes make 2 groups and 8
  // characters.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  // EVP_EncodeBlock writes a final NUL after the text, so it gets one byte more.
  out.push_back('\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock skips white space at the ends of its input, so this check is what makes such
  // text fail.
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  // "TQ=A" also counts one here; the search below then finds the "=" in its first three characters
  // and rejects it.
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  // "=" only at the very end.
  if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos)
    return std::nullopt;
  std::string out(3 * (text.size() / 4) + 1, '\0');
  if (text.empty()) return std::string();
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // On success, "TQ==" reports 3 bytes; taking off the padding of 2 leaves the single byte "M".
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  out.resize(static_cast<size_t>(written) - padding);
  return out;
}

}  // namespace quillory::util
