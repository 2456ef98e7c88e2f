// A lower-cased copy of a text that remembers, for every byte of the copy,
// where in the original its character began. Passes search the copy for
// fixed lower-case phrases and then cut the original at the same character,
// even where lower-casing changed a character's length ("İ" becomes two).
// Each character is mapped on its own (full mapping, root locale), so the
// final-sigma rule does not apply here; the phrases searched are ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {

class LowerCopy {
 public:
  explicit LowerCopy(std::string_view original);

  const std::string& text() const { return lower_; }
  // Byte offset in the original of the character that produced byte `at` of
  // the copy; the original's size for at == text().size().
  std::size_t source(std::size_t at) const { return source_[at]; }
  bool starts_with(std::string_view phrase) const { return lower_.starts_with(phrase); }

 private:
  std::string lower_;
  std::vector<std::size_t> source_;
};

}  // namespace quillory::text
