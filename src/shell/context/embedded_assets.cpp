/*
 * Looks up embedded files and page hashes by key and expands the compressed streams. Both lookups
 * are binary searches, so they depend on tables sorted by key; the results point into those
 * tables, whereas expand_stream returns a fresh string.
 */
#include "shell/context/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quillory::shell {

const EmbeddedAsset* EmbeddedFrontEnd::find(std::string_view key) const {
  // lower_bound gives the first key not less than the one wanted, which may be a different key, so
  // equality is checked as well.
  auto it = std::ranges::lower_bound(assets, key, {}, &EmbeddedAsset::key);
  return it != assets.end() && it->key == key ? &*it : nullptr;
}

std::span<const std::string_view> EmbeddedFrontEnd::page_hashes(std::string_view key) const {
  auto it = std::ranges::lower_bound(page_script_hashes, key, {}, &PageScriptHashes::key);
  if (it == page_script_hashes.end() || it->key != key) return {};
  return it->hashes;
}

std::expected<std::string, std::string> expand_stream(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::unexpected("not enough memory to expand an embedded file");
  std::string out;
  std::size_t in_left = stream.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(stream.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    const std::size_t used = out.size();
    // The buffer starts at 64 KiB and doubles when full: 64, 128, 256 KiB. Growing may move it, so
    // the write position is worked out again on each pass.
    out.resize(std::max<std::size_t>(2 * used, 64 * 1024));
    std::size_t out_left = out.size() - used;
    auto* next = reinterpret_cast<std::uint8_t*>(out.data() + used);
    result = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &next, nullptr);
    // Cuts off the unwritten tail, so that size() is again the count of bytes produced.
    out.resize(out.size() - out_left);
  }
  // A stream that ends early or carries bytes past its end is damaged.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0)
    return std::unexpected("the embedded stream is damaged");
  return out;
}

}  // namespace quillory::shell
