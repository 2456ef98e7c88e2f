// Where the exports and publishing find a document's pictures: the one
// reader of picture files named by a document's `src`, the picture
// addresses callers hand to the renderers, and the quoting of front-matter
// values in the Markdown export.
//
// A saved document may carry any `src`, so a picture file is read only
// through read_job_picture: never a path holding "..", an absolute path,
// a symbolic link that leads out of the job folder, or anything but a
// regular file. Any thread; only read_job_picture and the embedded address
// touch the file system, and they only read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "export/render_common.hpp"

namespace quillory::exports {

// True when the text holds two full stops in a row anywhere ("../a",
// "a..b.jpg"); such a picture path is never joined to a folder.
bool contains_dot_dot(std::string_view text);

// The bytes of the regular file `src` names inside the job folder; nothing
// for a `src` holding "..", one util::resolve_inside refuses, a missing or
// unreadable file, or one that is not a regular file. The reason is
// dropped: the picture then counts as missing.
std::optional<std::string> read_job_picture(const std::filesystem::path& job_dir,
                                            std::string_view src);

// The file name of `src` (util::website_picture_address); never nothing.
// Usable as an ImageAddress as it is.
std::optional<std::string> file_name_picture_address(std::string_view src);

// "data:image/jpeg;base64," and the standard Base64 of the picture's bytes
// as read_job_picture gives them; nothing when it gives nothing.
ImageAddress embedded_picture_address(std::filesystem::path job_dir);

enum class EmbedPictures { yes, no };

// A double-quoted YAML front-matter value that always parses and stays on
// its line: backslash, double quote, line feed, carriage return, tab, NUL,
// U+0085, U+2028 and U+2029 as YAML's short escapes ("\\", "\"", "\n", "\r",
// "\t", "\0", "\N", "\L", "\P"), the other characters YAML cannot carry as
// they are (controls, DEL, C1 controls, U+FEFF, U+FFFE, U+FFFF) as
// "\uXXXX", ill-formed UTF-8 as U+FFFD.
std::string quote_front_matter_value(std::string_view text);

}  // namespace quillory::exports
