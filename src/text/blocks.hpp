// The blocks of an article section as the text passes see them: the
// article's own records, named in this namespace.
#pragma once

#include "writing/article.hpp"

namespace quillory::text {

using writing::Block;
using writing::Figure;
using writing::Heading;
using writing::List;
using writing::Paragraph;
using writing::Quote;

}  // namespace quillory::text
