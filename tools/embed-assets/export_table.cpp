/*
 * Walks the export folder, sorts what it finds by key and builds the whole table in one pass over
 * that sorted list, so entries and hashes come out in key order. Each file's raw bytes are read
 * once, hashed if it is a script or page, then looked up by content, so only the first file with
 * given bytes is compressed. A failed read or compression returns its message instead of a partial
 * table.
 */
#include "embed-assets/export_table.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "embed-assets/inline_scripts.hpp"
#include "util/base64.hpp"
#include "util/fsio.hpp"

namespace quillory::embed {
namespace {

namespace fs = std::filesystem;

// Joins the path parts by hand so the key has "/" on every platform: folder "out" and file
// "out/a/b.js" give "/a/b.js".
std::string export_key(const fs::path& folder, const fs::path& file) {
  std::string key;
  for (const auto& part : file.lexically_relative(folder)) key += "/" + part.string();
  return key;
}

struct Listing {
  std::vector<std::pair<std::string, fs::path>> files;  // key, path; sorted by key
  std::vector<fs::path> folders;
};

std::expected<Listing, std::string> list_files(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return std::unexpected("no folder \"" + folder.string() + "\"");
  Listing listing;
  listing.folders.push_back(folder);
  fs::recursive_directory_iterator it(folder, ec), end;
  // A failed increment sets `ec`, which ends the loop and is reported after it.
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) {
      listing.folders.push_back(it->path());
    } else if (it->is_regular_file(ec)) {
      listing.files.emplace_back(export_key(folder, it->path()), it->path());
    }
  }
  if (ec) return std::unexpected("cannot read \"" + folder.string() + "\": " + ec.message());
  // Directory order is unspecified; sorting makes repeated runs over the same files give the same
  // table.
  std::ranges::sort(listing.files);
  return listing;
}

std::vector<std::string> inline_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  for (auto script : inline_scripts(html)) hashes.push_back(hash_source(script));
  return hashes;
}

}  // namespace

std::string hash_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return "'sha256-" +
         util::encode_base64(
             {reinterpret_cast<const char*>(digest), static_cast<std::size_t>(size)}) +
         "'";
}

std::expected<std::string, std::string> compress_stream(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  // The size bound is 0 when it would overflow, so an empty buffer means failure, not empty input.
  const bool ok = !out.empty() &&
                  BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return std::unexpected("cannot compress " + std::to_string(bytes.size()) + " bytes");
  // `size` went in as the buffer's capacity and came back as the bytes written.
  out.resize(size);
  return out;
}

std::expected<ExportTable, std::string> scan_export(const fs::path& folder) {
  auto listing = list_files(folder);
  if (!listing) return std::unexpected(listing.error());
  ExportTable table;
  table.inputs = listing->folders;
  std::map<std::string, std::size_t> stream_of_content;
  for (const auto& [key, path] : listing->files) {
    auto bytes = util::read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error().message());
    table.inputs.push_back(path);
    if (key.ends_with(".js")) table.script_file_hashes.push_back(hash_source(*bytes));
    if (key.ends_with(".html")) table.page_script_hashes.emplace_back(key, inline_hashes(*bytes));
    // The candidate index is the slot the next push_back fills, so a new content must be pushed
    // before the next file is looked up. Three files with contents A, A, B get streams 0, 0, 1.
    auto [known, fresh] = stream_of_content.try_emplace(*bytes, table.streams.size());
    if (fresh) {
      auto stream = compress_stream(*bytes);
      if (!stream) return std::unexpected(stream.error());
      table.streams.push_back(std::move(*stream));
    }
    table.entries.push_back({key, known->second});
  }
  return table;
}

}  // namespace quillory::embed
