// Writes the generated C++ source that defines embedded_front_end() from an
// export table, and the depfile that lists what it was made from. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>

#include "embed-assets/export_table.hpp"

namespace quillory::embed {

// `bytes` as the body of a C++ string literal: printable ASCII as it is
// (except '"', '\\' and '?'), every other byte as a three-digit octal
// escape, split into adjacent literals of about 100 characters per line.
std::string cpp_string_literal(std::string_view bytes);

// The source: the streams, the sorted asset table, the two hash tables and
// embedded_front_end(), in namespace quillory::shell.
std::string generated_source(const ExportTable& table);

// A make-style rule "<output>: <input> …" with spaces escaped, so the build
// reruns the tool when a file or a folder's list of files changes.
std::string depfile_text(std::string_view output, const ExportTable& table);

}  // namespace quillory::embed
