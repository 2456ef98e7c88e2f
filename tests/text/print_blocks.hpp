// Readable test failures for section blocks: gtest finds these by argument
// lookup instead of printing the bytes of the records.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <variant>

#include "writing/article.hpp"

namespace quillory::writing {

inline void PrintTo(const Paragraph& b, std::ostream* os) {
  *os << "Paragraph{" << ::testing::PrintToString(b.text) << "}";
}
inline void PrintTo(const Figure& b, std::ostream* os) {
  *os << "Figure{" << ::testing::PrintToString(b.frame_id) << ", "
      << ::testing::PrintToString(b.caption) << ", " << ::testing::PrintToString(b.alt) << "}";
}
inline void PrintTo(const List& b, std::ostream* os) {
  *os << "List" << ::testing::PrintToString(b.items);
}
inline void PrintTo(const Heading& b, std::ostream* os) {
  *os << "Heading{" << int{b.level} << ", " << ::testing::PrintToString(b.text) << "}";
}
inline void PrintTo(const Quote& b, std::ostream* os) {
  *os << "Quote{" << ::testing::PrintToString(b.text) << ", " << b.timestamp_ms << "}";
}

inline void PrintTo(const Block& b, std::ostream* os) {
  std::visit([os](const auto& x) { PrintTo(x, os); }, b);
}

}  // namespace quillory::writing
