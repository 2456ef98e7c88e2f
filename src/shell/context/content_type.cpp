/*
 * Chooses a content type from two constant tables, one of leading bytes and one of lower-case
 * extensions. content_type_of prefers what the bytes show, so a PNG named "a.jpg" goes out as
 * image/png, and falls back to the name. The returned views refer to string literals and stay
 * valid for the whole run.
 */
#include "shell/context/content_type.hpp"

#include <array>
#include <string>

namespace quillory::shell {
namespace {

struct Signature {
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

// The sv suffix on the TrueType entry keeps its zero bytes. As a plain literal it would end at the
// first zero, become an empty view, and match any content that reached it.
constexpr auto kSignatures = std::to_array<Signature>({
    {"wOFF", "application/font-woff"},
    {"wOF2", "application/font-woff"},
    {"\x00\x01\x00\x00\x00"sv, "font/ttf"},
    {"OTTO", "font/otf"},
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"%PDF-", "application/pdf"},
});

struct Extension {
  std::string_view ext;
  std::string_view type;
};

constexpr auto kExtensions = std::to_array<Extension>({
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"txt", "text/plain"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "application/font-woff"},
    {"woff2", "application/font-woff"},
});

}  // namespace

std::optional<std::string_view> content_type_from_bytes(std::string_view bytes) {
  for (const auto& s : kSignatures) {
    if (bytes.starts_with(s.bytes)) return s.type;
  }
  // RIFF is a shared container, so its first four bytes do not settle the type: bytes 4 to 7 hold
  // a length and the format name follows at 8, hence the minimum of 12.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
    return "image/webp";
  return std::nullopt;
}

std::string_view content_type_from_name(std::string_view name) {
  // Cutting at the last slash first keeps a dot in a folder name from counting: "/v1.2/readme" has
  // no extension.
  const auto slash = name.rfind('/');
  const auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(base.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto& e : kExtensions) {
    if (e.ext == ext) return e.type;
  }
  return "application/octet-stream";
}

std::string_view content_type_of(std::string_view name, std::string_view bytes) {
  return content_type_from_bytes(bytes).value_or(content_type_from_name(name));
}

}  // namespace quillory::shell
