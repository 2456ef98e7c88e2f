#include "text/word_core.hpp"

#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

std::string_view word_core(std::string_view word) {
  std::size_t begin = word.size();
  std::size_t end = 0;
  for (unicode::Scalar c : unicode::scalars(word)) {
    if (!unicode::is_alphanumeric(c.value)) continue;
    if (begin == word.size()) begin = c.offset;
    end = c.offset + c.size;
  }
  if (begin == word.size()) return {};
  return word.substr(begin, end - begin);
}

std::string lower_core(std::string_view word) { return unicode::to_lower(word_core(word)); }

}  // namespace quillory::text
