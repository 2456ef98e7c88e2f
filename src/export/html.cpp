/*
 * Turns an editor document into HTML by string building, one top-level node at a time. render_html
 * hands each node to block_html, which picks the element by the node's kind and lets the inline,
 * list and quote helpers append their contents to one output string. Text is escaped where it is
 * read, before tags go round it, so finished markup must not pass through escape_html again.
 */
#include "export/html.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace quillory::exports {
namespace {

using nlohmann::json;

// Takes `inner` as finished HTML, so only the href is escaped here. A mark of another type, or a
// link without an accepted href, returns `inner` unchanged and the text survives.
std::string wrap_in_mark(std::string inner, const json& mark) {
  std::string_view type = string_member(mark, "type");
  if (type == "bold") return "<strong>" + inner + "</strong>";
  if (type == "italic") return "<em>" + inner + "</em>";
  if (type == "code") return "<code>" + inner + "</code>";
  if (auto href = web_link_href(mark))
    return "<a href=\"" + escape_html(*href) + "\">" + inner + "</a>";
  return inner;
}

std::optional<std::string> figure_html(const json& node, const ImageAddress& address) {
  // The address is asked for before any other attribute is read.
  std::optional<std::string> src = address(string_attr(node, "src"));
  // No address drops the whole figure, caption included.
  if (!src) return std::nullopt;
  return "<figure><img src=\"" + escape_html(*src) + "\" alt=\"" +
         escape_html(string_attr(node, "alt")) + "\" loading=\"lazy\" /><figcaption>" +
         escape_html(string_attr(node, "caption")) + "</figcaption></figure>";
}

std::optional<std::string> block_html(const json& node, LevelOne level_one,
                                      const ImageAddress& address) {
  auto kind = block_kind(node);
  if (!kind) return std::nullopt;
  std::string out;
  switch (*kind) {
    case BlockKind::heading: {
      // The level depends on `level_one` as well as the node; without one the heading yields
      // nothing, its text included.
      auto level = rendered_heading_level(node, level_one);
      if (!level) return std::nullopt;
      const std::string n = std::to_string(*level);
      out = "<h" + n + ">";
      render_inline_html(node_content(node), out);
      out += "</h" + n + ">";
      return out;
    }
    case BlockKind::paragraph:
      out = "<p>";
      render_inline_html(node_content(node), out);
      return out + "</p>";
    case BlockKind::bullet_list:
    case BlockKind::ordered_list: {
      const std::string tag = *kind == BlockKind::bullet_list ? "ul" : "ol";
      out = "<" + tag + ">";
      render_list_items_html(node_content(node), out);
      return out + "</" + tag + ">";
    }
    case BlockKind::blockquote:
      out = "<blockquote>";
      render_quote_paragraphs_html(node_content(node), out);
      return out + "</blockquote>";
    case BlockKind::video_frame: return figure_html(node, address);
  }
  return std::nullopt;
}

}  // namespace

// The apostrophe is not replaced, so attribute values built with this must stay in double quotes.
std::string escape_html(std::string_view text) {
  // One pass, so the entities written are never escaped again.
  static constexpr std::array<CharSubstitution, 4> kEntities = {
      {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}}};
  return substitute_chars(text, kEntities);
}

void render_inline_html(const json& nodes, std::string& out) {
  // Iterating a JSON object would visit its values, and a scalar would be visited once as itself,
  // so the type is checked first.
  if (!nodes.is_array()) return;
  for (const json& node : nodes) {
    // Escaping comes before the marks: a bold "a<b" becomes "<strong>a&lt;b</strong>".
    out += apply_marks(node, escape_html(string_member(node, "text")), wrap_in_mark);
  }
}

void render_list_items_html(const json& items, std::string& out) {
  if (!items.is_array()) return;
  for (const json& item : items) {
    out += "<li>";
    bool first = true;
    for (const json& child : node_content(item)) {
      // Goes by position, not output: an empty first child still leaves a space before the second.
      if (!first) out += ' ';
      first = false;
      render_inline_html(node_content(child), out);
    }
    out += "</li>";
  }
}

void render_quote_paragraphs_html(const json& children, std::string& out) {
  if (!children.is_array()) return;
  for (const json& child : children) {
    out += "<p>";
    render_inline_html(node_content(child), out);
    out += "</p>";
  }
}

// `fragment` goes in unescaped and must already be HTML; only `language` is escaped.
std::string article_element_html(std::string_view fragment, std::string_view language) {
  std::string out = "<article";
  if (!language.empty()) out += " lang=\"" + escape_html(language) + "\"";
  if (is_right_to_left_language(language)) out += " dir=\"rtl\"";
  out += '>';
  if (!fragment.empty()) {
    out += '\n';
    out += fragment;
    out += '\n';
  }
  return out + "</article>";
}

std::string render_html(const json& document, LevelOne level_one, const ImageAddress& address) {
  return join_rendered_blocks(
      document, "\n", [&](const json& node) { return block_html(node, level_one, address); });
}

}  // namespace quillory::exports
