// Whether a section's paragraphs lean on what came before it, which is
// what the last edit mends. Pure; any thread.
#pragma once

#include <cstddef>

#include "writing/article.hpp"

namespace quillory::text {

// True when `findings` is not 0, or when some paragraph, trimmed and
// lower-cased, begins byte for byte with a connective such as "however",
// "also,", "these " or "for example".
bool opens_with_connective(const writing::ArticleSection& section, std::size_t findings);

}  // namespace quillory::text
