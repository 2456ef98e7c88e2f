#include "export/markdown.hpp"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

namespace quillory::exports {
namespace {

using nlohmann::json;

std::string wrap_in_mark(std::string inner, const json& mark) {
  std::string_view type = string_member(mark, "type");
  if (type == "bold") return "**" + inner + "**";
  if (type == "italic") return "*" + inner + "*";
  if (type == "code") return "`" + inner + "`";
  if (auto href = web_link_href(mark))
    return "[" + inner + "](" + encode_markdown_address(*href) + ")";
  return inner;
}

std::string inline_markdown(const json& nodes) {
  std::string out;
  for (const json& node : nodes) {
    out += apply_marks(node, escape_markdown_text(string_member(node, "text")), wrap_in_mark);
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
    bool first = true;
    for (const json& child : node_content(item)) {
      if (!first) out += ' ';
      first = false;
      out += inline_markdown(node_content(child));
    }
  }
  return out;
}

std::string quote_markdown(const json& children) {
  std::string out;
  for (const json& child : children) {
    if (!out.empty()) out += '\n';
    out += "> " + inline_markdown(node_content(child));
  }
  return out;
}

std::optional<std::string> picture_markdown(const json& node, const ImageAddress& address) {
  // The address is asked for before any other attribute is read.
  std::optional<std::string> src = address(string_attr(node, "src"));
  if (!src) return std::nullopt;
  std::string alt(string_attr(node, "alt"));
  std::erase_if(alt, [](char c) { return c == '[' || c == ']'; });
  std::string out = "![" + escape_markdown_text(alt) + "](" + encode_markdown_address(*src) + ")";
  std::string_view caption = string_attr(node, "caption");
  if (!caption.empty()) out += "\n*" + escape_markdown_text(caption) + "*";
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
             inline_markdown(node_content(node));
    }
    case BlockKind::paragraph: return inline_markdown(node_content(node));
    case BlockKind::bullet_list:
    case BlockKind::ordered_list: return list_markdown(node_content(node), *kind);
    case BlockKind::blockquote: return quote_markdown(node_content(node));
    case BlockKind::video_frame: return picture_markdown(node, address);
  }
  return std::nullopt;
}

}  // namespace

std::string escape_markdown_text(std::string_view text) {
  static constexpr std::array<CharSubstitution, 5> kEscapes = {
      {{'&', "&amp;"}, {'<', "&lt;"}, {'\\', "\\\\"}, {'[', "\\["}, {']', "\\]"}}};
  return substitute_chars(text, kEscapes);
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
