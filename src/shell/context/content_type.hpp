// The content type a served file goes out with: found from the content
// first, then from the name's extension. Pure functions; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace quillory::shell {

// The type the first bytes show, for the binary formats that carry a
// signature: "application/font-woff" for WOFF and WOFF2 fonts, "font/ttf",
// "font/otf", "image/png", "image/jpeg", "image/gif", "image/webp",
// "application/pdf". None for anything else, text included.
std::optional<std::string_view> content_type_from_bytes(std::string_view bytes);

// The type of the name's extension, ignoring letter case: ".html" "text/html",
// ".js" "text/javascript", ".css" "text/css", ".txt" "text/plain", and a few
// more; "application/octet-stream" for any other.
std::string_view content_type_from_name(std::string_view name);

// content_type_from_bytes, else content_type_from_name.
std::string_view content_type_of(std::string_view name, std::string_view bytes);

}  // namespace quillory::shell
