// Reads a static export folder into the tables the program embeds: every
// file as one Brotli stream (identical files share one), the hash source of
// every script file and of every HTML page's inline scripts.
//
// Build-time code of the embed-assets tool; reads the folder and nothing
// else. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory::embed {

struct ExportEntry {
  std::string key;     // "/" + the path relative to the folder, "/" between folders
  std::size_t stream;  // index into ExportTable::streams
};

struct ExportTable {
  std::vector<ExportEntry> entries;             // sorted by key
  std::vector<std::string> streams;             // Brotli, window 22 bits; one per distinct content
  std::vector<std::string> script_file_hashes;  // one per ".js" key, in key order
  // Per ".html" key, in key order: its inline scripts' hash sources.
  std::vector<std::pair<std::string, std::vector<std::string>>> page_script_hashes;
  std::vector<std::filesystem::path> inputs;  // every folder and file read, for the depfile
};

// "'sha256-" + the standard Base64 of the SHA-256 of `bytes` + "'".
std::string hash_source(std::string_view bytes);

// One Brotli stream of `bytes` at the highest quality and a 22-bit window.
// Errors: "cannot compress <n> bytes".
std::expected<std::string, std::string> compress_stream(std::string_view bytes);

// The tables of every regular file below `folder` (symbolic links to files
// followed, links to folders not). Errors: "no folder \"<path>\"", "cannot
// read \"<path>\": <reason>" and those of compress_stream.
std::expected<ExportTable, std::string> scan_export(const std::filesystem::path& folder);

}  // namespace quillory::embed
