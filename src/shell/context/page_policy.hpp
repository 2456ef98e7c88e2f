// The content-security policy an HTML page goes out with: the configured
// policy with a "script-src" directive that admits the page's own origin,
// every embedded script file and the page's inline scripts, by hash.
// Pure function; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillory::shell {

// Splits `configured` at ";" into directives (a name, the first word, and
// its sources), takes "script-src" (created empty at the end when missing),
// adds "'self'" unless present, then `file_hashes` and `page_hashes` in
// order, and writes every directive back as its name and sources separated
// by single spaces, joined by "; ". Empty directives are dropped; the other
// directives keep their order and sources.
std::string page_security_policy(std::string_view configured,
                                 std::span<const std::string_view> file_hashes,
                                 std::span<const std::string_view> page_hashes);

}  // namespace quillory::shell
