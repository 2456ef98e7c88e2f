/*
 * Makes random UUID texts through libuuid, the hyphen-free form being cut from the hyphenated one,
 * and checks a text character by character.
 */
#include "util/uuid.hpp"

#include <uuid/uuid.h>

#include <string>

namespace quillory::util {

std::string random_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];  // 36 characters and the terminating NUL uuid_unparse writes
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

std::string random_uuid_hex() {
  std::string id = random_uuid();
  std::erase(id, '-');
  return id;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Groups of 8-4-4-4-12 put the hyphens at 8, 8 + 5 = 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace quillory::util
