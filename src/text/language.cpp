/*
 * Cuts a code at its first hyphen or underscore, so " PT-br" and "pt_BR" both compare equal as
 * "pt".
 */
#include "text/language.hpp"

#include "util/unicode.hpp"

namespace quillory::text {

Language::Language(std::string_view code) {
  const std::string_view trimmed = util::unicode::trim(code);
  const std::string lower = util::unicode::to_lower(trimmed.substr(0, trimmed.find_first_of("-_")));
  code_ = lower.empty() ? "en" : lower == "nb" || lower == "nn" ? "no" : lower;
}

}  // namespace quillory::text
