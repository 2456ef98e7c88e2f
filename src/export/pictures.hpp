// Where the exports and publishing find a document's pictures: the one
// reader of picture files named by a document's `src`, and the picture
// addresses callers hand to the renderers.
//
// A saved document may carry any `src`, so a picture file is read only
// through read_job_picture: never a path holding "..", an absolute path,
// a symbolic link that leads out of the job folder, or anything but a
// regular file. Any thread; only read_job_picture and the embedded address
// touch the file system, and they only read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "export/render_common.hpp"

namespace quillory::exports {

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

// "/images/{name}/{file name of src}"; never nothing, touches no file.
ImageAddress site_picture_address(std::string name);

}  // namespace quillory::exports
