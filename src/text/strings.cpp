/*
 * Replacement is a single scan from the left that copies the gaps between matches, so inserted
 * text is not searched again; marker removal is the same scan with an empty replacement and no
 * limit.
 */
#include "text/strings.hpp"

namespace quillory::text {

std::string remove_marker(std::string_view text, std::string_view marker) {
  return replace_n(text, marker, "", std::string_view::npos);
}

std::string replace_n(std::string_view text, std::string_view pattern, std::string_view replacement,
                      std::size_t n) {
  // An empty pattern would match at `from` without moving it, repeating the insertion up to n
  // times.
  if (pattern.empty() || n == 0) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  std::size_t done = 0;
  while (done < n) {
    const std::size_t at = text.find(pattern, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + pattern.size();
    ++done;
  }
  out.append(text.substr(from));
  return out;
}

std::string join_strings(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

}  // namespace quillory::text
