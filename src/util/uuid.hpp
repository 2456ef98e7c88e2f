// Random identifiers and the check that a text is one.
//
// random_uuid() draws a version-4 UUID from the system's random source and
// writes it in lower-case hyphenated form, 36 characters such as
// "3f2b8c1e-9d4a-4f6b-8e2a-5c7d9e1f3a4b". Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillory::util {

std::string random_uuid();
// The same kind of UUID as 32 lower-case hexadecimal digits, no hyphens.
std::string random_uuid_hex();

// True when `text` is exactly the hyphenated form: 8-4-4-4-12 hexadecimal
// digits of either case, nothing around them. Version and variant are not
// checked, so any well-formed UUID passes.
bool is_uuid(std::string_view text);

}  // namespace quillory::util
