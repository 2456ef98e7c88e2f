#include "pipeline/pipeline_helpers.hpp"

#include <nlohmann/json.hpp>
#include <variant>

#include "util/text.hpp"

namespace quillory::pipeline {
namespace {

using nlohmann::json;

std::string_view string_member(const json& node, std::string_view key) {
  if (!node.is_object()) return {};
  auto it = node.find(key);
  if (it == node.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// The node's "content" array, or an empty one.
const json& content_of(const json& node) {
  static const json kEmpty = json::array();
  if (!node.is_object()) return kEmpty;
  auto it = node.find("content");
  return it != node.end() && it->is_array() ? *it : kEmpty;
}

std::string wrap_in_mark(std::string inner, const json& mark) {
  std::string_view type = string_member(mark, "type");
  if (type == "bold") return "<strong>" + inner + "</strong>";
  if (type == "italic") return "<em>" + inner + "</em>";
  if (type == "code") return "<code>" + inner + "</code>";
  if (type == "link" && mark.is_object()) {
    auto attrs = mark.find("attrs");
    std::string_view href = attrs != mark.end() ? string_member(*attrs, "href") : "";
    if (href.starts_with("http://") || href.starts_with("https://"))
      return "<a href=\"" + escape_html(href) + "\">" + inner + "</a>";
  }
  return inner;
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void render_inline_html(const json& nodes, std::string& out) {
  if (!nodes.is_array()) return;
  for (const json& node : nodes) {
    std::string html = escape_html(string_member(node, "text"));
    if (node.is_object()) {
      auto marks = node.find("marks");
      if (marks != node.end() && marks->is_array()) {
        for (const json& mark : *marks) html = wrap_in_mark(std::move(html), mark);
      }
    }
    out += html;
  }
}

void render_list_items_html(const json& items, std::string& out) {
  if (!items.is_array()) return;
  for (const json& item : items) {
    out += "<li>";
    bool first = true;
    for (const json& child : content_of(item)) {
      if (!first) out += ' ';
      first = false;
      render_inline_html(content_of(child), out);
    }
    out += "</li>";
  }
}

void render_quote_paragraphs_html(const json& children, std::string& out) {
  if (!children.is_array()) return;
  for (const json& child : children) {
    out += "<p>";
    render_inline_html(content_of(child), out);
    out += "</p>";
  }
}

std::uint64_t count_paragraph_and_list_words(std::span<const writing::Block> blocks,
                                             std::uint64_t total) {
  for (const auto& block : blocks) {
    if (const auto* paragraph = std::get_if<writing::Paragraph>(&block)) {
      total += util::count_words(paragraph->text);
    } else if (const auto* list = std::get_if<writing::List>(&block)) {
      total = util::count_words(list->items, total);
    }
  }
  return total;
}

std::uint64_t count_items_without_dash_prefix(std::span<const writing::ArticleSection> sections) {
  std::uint64_t count = 0;
  for (const auto& section : sections) {
    if (!section.id.starts_with("x-")) ++count;
  }
  return count;
}

bool stop_requested(const jobs::StageContext& context) {
  return context.control && context.control->stop_requested();
}

util::CancelToken stage_cancel_token(const jobs::StageContext& context) {
  return context.control ? context.control->cancel_token() : util::CancelToken{};
}

}  // namespace quillory::pipeline
