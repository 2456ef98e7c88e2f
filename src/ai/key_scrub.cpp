/*
 * Collects the distinct forms of a key once, at construction, then replaces each of them in the
 * texts it is given. Scrubbing an error reuses the text version.
 */
#include "ai/key_scrub.hpp"

#include <algorithm>

#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text; otherwise a key such as "key" would match inside
  // "[key]" forever.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

KeyScrubber::KeyScrubber(std::string_view key) {
  namespace uni = util::unicode;
  for (std::string_view form : {key, uni::trim(key), uni::trim_start(key), uni::trim_end(key)}) {
    // Blank forms must stay out: an empty pattern would match at every position.
    if (uni::trim(form).empty() || std::ranges::find(forms_, form) != forms_.end()) continue;
    forms_.emplace_back(form);
  }
  // A longer form first, so no part of it is left behind by a shorter one.
  std::ranges::stable_sort(forms_, std::ranges::greater{}, &std::string::size);
}

std::string KeyScrubber::scrub(std::string text) const {
  for (const std::string& form : forms_) replace_all(text, form, kKeyPlaceholder);
  return text;
}

AiError KeyScrubber::scrub(AiError error) const {
  if (forms_.empty() || error.text().empty()) return error;
  return error.with_text(scrub(error.text()));
}

}  // namespace quillory::ai
