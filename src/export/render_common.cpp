#include "export/render_common.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "util/text.hpp"

namespace quillory::exports {

using nlohmann::json;

std::optional<std::uint64_t> whole_heading_level(const json& heading) {
  if (!heading.is_object()) return std::nullopt;
  auto attrs = heading.find("attrs");
  if (attrs == heading.end() || !attrs->is_object()) return std::nullopt;
  auto level = attrs->find("level");
  if (level == attrs->end()) return std::nullopt;
  // Parsed non-negative integers are held as unsigned, negative ones as signed.
  if (level->is_number_unsigned()) return level->get<std::uint64_t>();
  if (level->is_number_integer() && level->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(level->get<std::int64_t>());
  return std::nullopt;
}

std::optional<int> rendered_heading_level(const json& heading, LevelOne level_one) {
  auto whole = whole_heading_level(heading);
  const int level = whole ? static_cast<int>(std::clamp<std::uint64_t>(*whole, 1, 6)) : 2;
  if (level == 1 && level_one == LevelOne::drop) return std::nullopt;
  return level;
}

std::optional<BlockKind> block_kind(const json& node) {
  static constexpr std::array<std::pair<std::string_view, BlockKind>, 6> kKinds = {{
      {"heading", BlockKind::heading},
      {"paragraph", BlockKind::paragraph},
      {"bulletList", BlockKind::bullet_list},
      {"orderedList", BlockKind::ordered_list},
      {"blockquote", BlockKind::blockquote},
      {"videoFrame", BlockKind::video_frame},
  }};
  if (!node.is_object()) return std::nullopt;
  auto type = node.find("type");
  if (type == node.end() || !type->is_string()) return std::nullopt;
  for (const auto& [name, kind] : kKinds) {
    if (type->get_ref<const std::string&>() == name) return kind;
  }
  return std::nullopt;
}

const json& node_content(const json& node) {
  static const json kEmpty = json::array();
  if (!node.is_object()) return kEmpty;
  auto it = node.find("content");
  return it != node.end() && it->is_array() ? *it : kEmpty;
}

std::string_view string_member(const json& node, std::string_view key) {
  if (!node.is_object()) return {};
  auto it = node.find(key);
  if (it == node.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

std::string_view string_attr(const json& node, std::string_view key) {
  if (!node.is_object()) return {};
  auto attrs = node.find("attrs");
  return attrs != node.end() ? string_member(*attrs, key) : std::string_view();
}

std::optional<std::string_view> web_link_href(const json& mark) {
  if (string_member(mark, "type") != "link") return std::nullopt;
  std::string_view href = string_attr(mark, "href");
  if (href.starts_with("http://") || href.starts_with("https://")) return href;
  return std::nullopt;
}

std::string apply_marks(const json& node, std::string text,
                        const std::function<std::string(std::string, const json&)>& wrap) {
  if (!node.is_object()) return text;
  auto marks = node.find("marks");
  if (marks == node.end() || !marks->is_array()) return text;
  for (const json& mark : *marks) text = wrap(std::move(text), mark);
  return text;
}

bool is_right_to_left_language(std::string_view language) {
  static constexpr std::array<std::string_view, 6> kRightToLeft = {"ar", "he", "iw",
                                                                   "fa", "ur", "yi"};
  const std::string_view primary = language.substr(0, language.find_first_of("-_"));
  return std::ranges::any_of(
      kRightToLeft, [primary](std::string_view code) { return util::iequals(primary, code); });
}

std::string substitute_chars(std::string_view text, std::span<const CharSubstitution> table) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto it = std::ranges::find(table, c, &CharSubstitution::from);
    if (it != table.end()) {
      out += it->to;
    } else {
      out += c;
    }
  }
  return out;
}

std::string join_rendered_blocks(
    const json& document, std::string_view separator,
    const std::function<std::optional<std::string>(const json&)>& block) {
  std::string out;
  bool first = true;
  for (const json& node : node_content(document)) {
    std::optional<std::string> rendered = block(node);
    if (!rendered) continue;
    if (!first) out += separator;
    first = false;
    out += *rendered;
  }
  return out;
}

}  // namespace quillory::exports
