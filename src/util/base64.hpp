// Standard base64 (RFC 4648: "+" and "/", "=" padding, no line breaks), the
// form pictures travel in inside model requests.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillory::util {

std::string encode_base64(std::string_view bytes);

// None for text that is not padded standard base64 of whole quads (white
// space included).
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quillory::util
