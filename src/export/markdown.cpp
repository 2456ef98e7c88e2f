#include "export/markdown.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

constexpr std::string_view kSpaceOrTab = " \t";

bool has_mark(const json& node, std::string_view type) {
  auto marks = node.find("marks");
  if (!node.is_object() || marks == node.end() || !marks->is_array()) return false;
  return std::ranges::any_of(*marks,
                             [&](const json& m) { return string_member(m, "type") == type; });
}

std::string wrap_in_mark(std::string inner, const json& mark) {
  std::string_view type = string_member(mark, "type");
  if (type == "bold") return delimit_markdown(inner, "**");
  if (type == "italic") return delimit_markdown(inner, "*");
  if (auto href = web_link_href(mark))
    return "[" + inner + "](" + encode_markdown_address(*href) + ")";
  return inner;  // "code" made the span already; unknown marks change nothing
}

const json& marks_of(const json& node) {
  static const json kNone;
  if (!node.is_object()) return kNone;
  auto marks = node.find("marks");
  return marks == node.end() ? kNone : *marks;
}

// Neighbouring runs with the same marks are one run: "**a****b**" would
// show its inner asterisks.
std::string inline_markdown(const json& nodes) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const json& node = nodes[i];
    std::string text(string_member(node, "text"));
    while (i + 1 < nodes.size() && marks_of(nodes[i + 1]) == marks_of(node)) {
      text += string_member(nodes[++i], "text");
    }
    std::string shown =
        has_mark(node, "code") ? markdown_code_span(text) : escape_markdown_text(text);
    out += apply_marks(node, std::move(shown), wrap_in_mark);
  }
  return out;
}

std::string list_markdown(const json& items, BlockKind kind) {
  std::string out;
  std::size_t position = 0;
  for (const json& item : items) {
    if (position > 0) out += '\n';
    ++position;
    out += kind == BlockKind::bullet_list ? std::string("-") : fmt::format("{}.", position);
    out += ' ';
    std::string text;
    for (const json& child : node_content(item)) {
      if (!text.empty()) text += ' ';
      text += inline_markdown(node_content(child));
    }
    out += guard_markdown_block(std::move(text));
  }
  return out;
}

// Each child its own paragraph of the quote, as in the HTML.
std::string quote_markdown(const json& children) {
  std::string out;
  for (const json& child : children) {
    if (!out.empty()) out += "\n>\n";
    out += "> " + guard_markdown_block(inline_markdown(node_content(child)));
  }
  return out;
}

// A closing run of "#" would be read as the end of the heading's marker.
std::string heading_text(std::string text) {
  const std::size_t last = text.find_last_not_of(kSpaceOrTab);
  if (last != std::string::npos && text[last] == '#') {
    std::size_t run = text.find_last_not_of('#', last);
    run = run == std::string::npos ? 0 : run + 1;
    if (run == 0 || text[run - 1] == ' ' || text[run - 1] == '\t') text.insert(run, "\\");
  }
  return guard_markdown_block(std::move(text));
}

std::optional<std::string> picture_markdown(const json& node, const ImageAddress& address) {
  // The address is asked for before any other attribute is read.
  std::optional<std::string> src = address(string_attr(node, "src"));
  if (!src) return std::nullopt;
  std::string alt(string_attr(node, "alt"));
  // A caption that only repeats the alt text is shown once, as the caption.
  if (util::unicode::trim(alt) == util::unicode::trim(string_attr(node, "caption"))) alt.clear();
  std::erase_if(alt, [](char c) { return c == '[' || c == ']'; });
  std::string out = "![" + escape_markdown_text(alt) + "](" + encode_markdown_address(*src) + ")";
  const std::string caption = escape_markdown_text(string_attr(node, "caption"));
  if (caption.find_first_not_of(kSpaceOrTab) != std::string::npos)
    out += "\n" + delimit_markdown(caption, "*");
  return out;
}

std::optional<std::string> block_markdown(const json& node, LevelOne level_one,
                                          const ImageAddress& address) {
  auto kind = block_kind(node);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case BlockKind::heading: {
      auto level = rendered_heading_level(node, level_one);
      if (!level) return std::nullopt;
      return std::string(static_cast<std::size_t>(*level), '#') + " " +
             heading_text(inline_markdown(node_content(node)));
    }
    case BlockKind::paragraph: return guard_markdown_block(inline_markdown(node_content(node)));
    case BlockKind::bullet_list:
    case BlockKind::ordered_list: return list_markdown(node_content(node), *kind);
    case BlockKind::blockquote: return quote_markdown(node_content(node));
    case BlockKind::video_frame: return picture_markdown(node, address);
  }
  return std::nullopt;
}

}  // namespace

std::string escape_markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\n':
      case '\r': out += ' '; break;  // a line break could start a block; HTML shows a space
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '~':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

std::string guard_markdown_block(std::string text) {
  text.erase(0, std::min(text.find_first_not_of(kSpaceOrTab), text.size()));
  if (text.empty()) return text;
  // Whether the marker of `length` bytes ends where a block marker must.
  auto ends_marker = [&text](std::size_t length) {
    return length == text.size() || text[length] == ' ' || text[length] == '\t';
  };
  const char first = text.front();
  const std::size_t hashes = std::min(text.find_first_not_of('#'), text.size());
  const bool rule = first == '-' && text.find_first_not_of("- \t") == std::string::npos;
  if (first == '>' || (first == '#' && hashes <= 6 && ends_marker(hashes)) ||
      ((first == '-' || first == '+') && ends_marker(1)) || rule) {
    text.insert(0, "\\");
    return text;
  }
  const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  if (digits >= 1 && digits <= 9 && digits < text.size() &&
      (text[digits] == '.' || text[digits] == ')') && ends_marker(digits + 1)) {
    text.insert(digits, "\\");
  }
  return text;
}

std::string delimit_markdown(std::string_view inner, std::string_view delimiter) {
  const std::size_t first = inner.find_first_not_of(kSpaceOrTab);
  if (first == std::string_view::npos) return std::string(inner);
  const std::size_t last = inner.find_last_not_of(kSpaceOrTab);
  return std::string(inner.substr(0, first)) + std::string(delimiter) +
         std::string(inner.substr(first, last - first + 1)) + std::string(delimiter) +
         std::string(inner.substr(last + 1));
}

std::string markdown_code_span(std::string_view text) {
  std::string flat(text);
  std::ranges::replace(flat, '\n', ' ');
  std::ranges::replace(flat, '\r', ' ');
  if (flat.empty()) return flat;
  std::size_t longest = 0;
  for (std::size_t run = 0; char c : flat) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = flat.front() == '`' || flat.back() == '`' ||
                   (flat.front() == ' ' && flat.back() == ' ' &&
                    flat.find_first_not_of(' ') != std::string::npos);
  const std::string space = pad ? " " : "";
  return fence + space + flat + space + fence;
}

std::string encode_markdown_address(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '(' || c == ')' || c == '"') {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string render_markdown(const json& document, LevelOne level_one, const ImageAddress& address) {
  return join_rendered_blocks(
      document, "\n\n", [&](const json& node) { return block_markdown(node, level_one, address); });
}

}  // namespace quillory::exports
