#include "export/plain_text.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "export/render_common.hpp"

namespace quillory::exports {

using nlohmann::json;

std::string node_text(const json& node) {
  std::string out;
  for (const json& element : node_content(node)) {
    auto text = element.find("text");  // end() for a non-object too
    if (text != element.end() && text->is_string()) {
      out += text->get_ref<const std::string&>();
    } else {
      out += node_text(element);
    }
  }
  return out;
}

std::string article_plain_text(const json& document) {
  std::vector<std::string> entries;
  for (const json& node : node_content(document)) {
    auto kind = block_kind(node);
    if (kind == BlockKind::heading) {
      entries.push_back("\n" + node_text(node));
    } else if (kind == BlockKind::paragraph) {
      entries.push_back(node_text(node));
    } else if (kind == BlockKind::bullet_list || kind == BlockKind::ordered_list) {
      for (const json& item : node_content(node)) {
        const json& blocks = node_content(item);
        entries.push_back("- " + (blocks.empty() ? std::string() : node_text(blocks.front())));
      }
    }
  }
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '\n';
    out += entries[i];
  }
  return out;
}

}  // namespace quillory::exports
