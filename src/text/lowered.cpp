/*
 * Builds the lowered text and its offset table in step, one character at a time.
 */
#include "text/lowered.hpp"

#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

LowerCopy::LowerCopy(std::string_view original) {
  lower_.reserve(original.size());
  source_.reserve(original.size() + 1);
  for (unicode::Scalar c : unicode::scalars(original)) {
    const std::size_t before = lower_.size();
    if (c.value < 0x80) {
      lower_.push_back(
          static_cast<char>(c.value >= 'A' && c.value <= 'Z' ? c.value + 32 : c.value));
    } else {
      for (char32_t l : unicode::lower_char(c.value)) unicode::append_utf8(lower_, l);
    }
    // One entry per byte appended: "İ" at offset 4 lowers to three bytes, so 4 is added three
    // times.
    source_.insert(source_.end(), lower_.size() - before, c.offset);
  }
  source_.push_back(original.size());
}

}  // namespace quillory::text
