// Finds the inline scripts of an HTML page, the ones its security policy
// must admit by hash. Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

namespace quillory::embed {

// The text of every non-empty script element without a src attribute, in
// document order, exactly as it stands between the start and the end tag.
// Tag and attribute names match in any letter case; quoted attribute values
// may hold ">"; comments are skipped; a script element without an end tag
// runs to the end of the page.
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace quillory::embed
