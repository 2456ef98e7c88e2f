// The embedded front end: every file of the static export as one Brotli
// stream, and the script hashes the pages' security policy lists.
//
// The tables are constants written by the embed-assets build tool into a
// generated source of the program that embeds them (CMake:
// quillory_embed_export); they live in read-only data and never change.
// Keys are the files' paths relative to the export folder with a leading
// "/" ("/index.html", "/editor/index.txt"), sorted by byte value; identical
// files share one stream. Any thread may read them.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillory::shell {

struct EmbeddedAsset {
  std::string_view key;     // "/editor/index.html"
  std::string_view stream;  // the whole file as one Brotli stream (window up to 22 bits)
};

// A page's inline scripts: one hash source per non-empty script element
// without a src attribute, in document order.
struct PageScriptHashes {
  std::string_view key;                      // an HTML page's key
  std::span<const std::string_view> hashes;  // "'sha256-<Base64>'" each
};

struct EmbeddedFrontEnd {
  std::span<const EmbeddedAsset> assets;                 // sorted by key
  std::span<const std::string_view> script_file_hashes;  // one per ".js" key, in table order
  std::span<const PageScriptHashes> page_script_hashes;  // one per ".html" key, sorted by key

  // The asset of exactly `key`, or null.
  const EmbeddedAsset* find(std::string_view key) const;
  // The inline-script hashes of page `key`; empty for any other key.
  std::span<const std::string_view> page_hashes(std::string_view key) const;
};

// The front end embedded into this program; defined by the generated source.
const EmbeddedFrontEnd& embedded_front_end();

// The bytes of one Brotli stream. Errors: "the embedded stream is damaged"
// when it does not decode to its end.
std::expected<std::string, std::string> expand_stream(std::string_view stream);

}  // namespace quillory::shell
