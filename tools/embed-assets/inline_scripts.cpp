/*
 * Scans the page from left to right, matching names in a lower-case copy but cutting results from
 * the original text. Offsets fit both because lowering replaces single bytes and never changes the
 * length. The returned views point into the caller's `html`, which must outlive them.
 */
#include "embed-assets/inline_scripts.hpp"

#include <string>

namespace quillory::embed {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `lowered` has the tag `name` at `at` ("<script" or "</script"),
// ended by white space, "/", ">" or the end of the text.
bool tag_at(std::string_view lowered, std::size_t at, std::string_view name) {
  if (lowered.substr(at, name.size()) != name) return false;
  const std::size_t after = at + name.size();
  // The delimiter check keeps longer names such as "<scripts>" from matching.
  return after >= lowered.size() || is_space(lowered[after]) || lowered[after] == '/' ||
         lowered[after] == '>';
}

struct StartTag {
  std::size_t end = std::string_view::npos;  // just past ">", or npos
  bool has_src = false;
};

// Reads the attributes of the start tag whose name ends at `at`.
StartTag read_start_tag(std::string_view html, std::string_view lowered, std::size_t at) {
  StartTag tag;
  std::size_t i = at;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    const std::size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' &&
           html[i] != '/')
      ++i;
    // The whole name is compared, so "data-src" does not count as "src".
    if (lowered.substr(name_start, i - name_start) == "src") tag.has_src = true;
    while (i < html.size() && is_space(html[i])) ++i;
    // An attribute without a value ends here; the next pass reads what follows it.
    if (i >= html.size() || html[i] != '=') continue;
    ++i;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
      // Jumping to the matching quote keeps a ">" inside the value from ending the tag. An
      // unclosed quote consumes the rest of the page and leaves `end` at npos.
      const auto close = html.find(html[i], i + 1);
      i = close == std::string_view::npos ? html.size() : close + 1;
    } else {
      while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
    }
  }
  return tag;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::string lowered(html);
  for (char& c : lowered) c = lower(c);
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  while ((at = lowered.find('<', at)) != std::string::npos) {
    if (lowered.compare(at, 4, "<!--") == 0) {
      const auto close = lowered.find("-->", at + 4);
      if (close == std::string::npos) break;
      at = close + 3;
      continue;
    }
    if (!tag_at(lowered, at, "<script")) {
      ++at;
      continue;
    }
    const StartTag tag = read_start_tag(html, lowered, at + 7);
    // A start tag that never closes has no script text, and nothing after it can be markup.
    if (tag.end == std::string_view::npos) break;
    std::size_t end = tag.end;
    // Steps past lookalikes such as "</scripts>" until a real end tag or the end of the page.
    while ((end = lowered.find("</script", end)) != std::string::npos &&
           !tag_at(lowered, end, "</script"))
      ++end;
    if (end == std::string::npos) end = html.size();
    if (!tag.has_src && end > tag.end) scripts.push_back(html.substr(tag.end, end - tag.end));
    // Resuming at the end tag means "<script" or "<!--" inside script text is not taken for
    // markup.
    at = end;
  }
  return scripts;
}

}  // namespace quillory::embed
