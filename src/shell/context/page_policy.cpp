/*
 * Rewrites a policy text so that its script-src directive also lists the given hashes.
 * parse_policy breaks the text into directives with the help of words, page_security_policy
 * extends or creates script-src, and the list is then joined again. For example, "a x; ; b y"
 * without hashes becomes "a x; b y; script-src 'self'".
 */
#include "shell/context/page_policy.hpp"

#include <algorithm>
#include <vector>

namespace quillory::shell {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing blanks leave start at the end of the text, so no empty word is added.
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  while (true) {
    const auto end = policy.find(';');
    // Without a further ";" `end` is npos and substr takes all that remains, so the last directive
    // needs no semicolon.
    auto parts = words(policy.substr(0, end));
    if (!parts.empty()) {
      Directive d{parts.front(), {}};
      d.sources.assign(std::make_move_iterator(parts.begin() + 1),
                       std::make_move_iterator(parts.end()));
      directives.push_back(std::move(d));
    }
    if (end == std::string_view::npos) return directives;
    policy.remove_prefix(end + 1);
  }
}

}  // namespace

std::string page_security_policy(std::string_view configured,
                                 std::span<const std::string_view> file_hashes,
                                 std::span<const std::string_view> page_hashes) {
  auto directives = parse_policy(configured);
  auto script = std::ranges::find(directives, "script-src", &Directive::name);
  if (script == directives.end()) {
    directives.push_back({"script-src", {}});
    // push_back may move the vector's storage, so the iterator is taken anew.
    script = directives.end() - 1;
  }
  // The quotes belong to the source: a bare self would not count as present.
  if (std::ranges::find(script->sources, "'self'") == script->sources.end())
    script->sources.emplace_back("'self'");
  script->sources.insert(script->sources.end(), file_hashes.begin(), file_hashes.end());
  script->sources.insert(script->sources.end(), page_hashes.begin(), page_hashes.end());

  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& source : d.sources) out += " " + source;
  }
  return out;
}

}  // namespace quillory::shell
