// Fields of /proc/self/mountinfo as the kernel escapes them. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillory::platform {

// The field with each backslash and three octal digits ("\040" for a
// space; tab, line feed and backslash likewise) as the byte they stand
// for; anything else as it is.
std::string unescape_mountinfo_field(std::string_view field);

}  // namespace quillory::platform
