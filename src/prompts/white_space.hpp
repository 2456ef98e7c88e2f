// Trimming of Unicode white space (the White_Space property) from both ends
// of a UTF-8 text. Kept here until the shared text helpers can take over.
// Pure function; any thread.
#pragma once

#include <string_view>

namespace quillory::prompts {

// A view into `text` without leading and trailing white space; line ends,
// no-break spaces and the other Unicode spaces included.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillory::prompts
