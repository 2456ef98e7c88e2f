/*
 * Turns an article into a tree of JSON nodes, and counts the words of such trees or recognises
 * them. The builders of text nodes return none for blank text and append drops a none, so the tree
 * gets no empty headings, paragraphs or lists. Their text goes through text_node, which trims it,
 * while a figure's caption and alt text stand unchanged in attributes. build_article_document
 * fixes the reading order: title, summary, intro, sections, conclusion, FAQ.
 */
#include "writing/document.hpp"

#include <nlohmann/json.hpp>
#include <variant>

#include "util/json_read.hpp"
#include "util/json_write.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/fixed_texts.hpp"

namespace quillory::writing {
namespace {

using nlohmann::json;

json heading(json attrs, json text) {
  // json::array is spelled out so that "content" is a list even with one child; plain braces leave
  // nlohmann to choose the type.
  return {{"type", "heading"}, {"attrs", std::move(attrs)}, {"content", json::array({text})}};
}

// A heading of the text at `level`, with `id` when given; none for blank text.
std::optional<json> heading_node(std::string_view text, int level,
                                 std::optional<std::string_view> id = std::nullopt) {
  auto node = text_node(text);
  if (!node) return std::nullopt;
  json attrs = {{"level", level}};
  if (id) attrs["id"] = std::string(*id);
  return heading(std::move(attrs), std::move(*node));
}

std::optional<json> list_node(const List& list) {
  // Blank items are skipped: "a", " ", "b" gives two list items, and a list of blanks alone gives
  // no node.
  json items = json::array();
  for (const std::string& item : list.items) {
    if (auto paragraph = paragraph_node(item))
      items.push_back({{"type", "listItem"}, {"content", json::array({std::move(*paragraph)})}});
  }
  if (items.empty()) return std::nullopt;
  return json{{"type", "bulletList"}, {"content", std::move(items)}};
}

std::optional<json> quote_node(const Quote& quote) {
  auto paragraph = paragraph_node(quote.text);
  if (!paragraph) return std::nullopt;
  return json{{"type", "blockquote"},
              {"attrs", {{"timestampMs", quote.timestamp_ms}}},
              {"content", json::array({std::move(*paragraph)})}};
}

// Linear scan, first match wins: ids are compared byte for byte.
json figure_node(const Figure& figure, std::span<const media::FrameRecord> frames) {
  const media::FrameRecord* found = nullptr;
  for (const media::FrameRecord& frame : frames) {
    if (frame.id == figure.frame_id) {
      found = &frame;
      break;
    }
  }
  // A frame id that matches nothing still gives a node, with time 0 and an empty source, so the
  // figure keeps its caption and place.
  return {{"type", "videoFrame"},
          {"attrs",
           {{"frameId", figure.frame_id},
            {"timestampMs", found ? found->timestamp_ms : int64_t{0}},
            {"src", found ? found->path : std::string()},
            {"caption", figure.caption},
            {"alt", figure.alt}}}};
}

std::optional<json> block_node(const Block& block, std::span<const media::FrameRecord> frames) {
  struct Visit {
    std::span<const media::FrameRecord> frames;
    std::optional<json> operator()(const Paragraph& b) const { return paragraph_node(b.text); }
    std::optional<json> operator()(const Heading& b) const { return heading_node(b.text, b.level); }
    std::optional<json> operator()(const List& b) const { return list_node(b); }
    std::optional<json> operator()(const Quote& b) const { return quote_node(b); }
    std::optional<json> operator()(const Figure& b) const { return figure_node(b, frames); }
  };
  return std::visit(Visit{frames}, block);
}

void append(json& content, std::optional<json> node) {
  if (node) content.push_back(std::move(*node));
}

}  // namespace

// Adds up the tree recursively, reading only "content" and the text of "text" nodes, so captions
// held in attributes are not counted. A doc with a paragraph of two words and a heading of one
// gives 3.
uint64_t count_document_words(const json& value) {
  if (value.is_array()) {
    uint64_t sum = 0;
    for (const json& item : value) sum += count_document_words(item);
    return sum;
  }
  if (!value.is_object()) return 0;
  uint64_t words = 0;
  auto type = value.find("type");
  auto text = value.find("text");
  // Comparing a json value with a string is simply false for another type, so an odd "type" needs
  // no check of its own.
  if (type != value.end() && *type == "text" && text != value.end() && text->is_string())
    words = util::count_words(text->get_ref<const std::string&>());
  if (auto content = value.find("content"); content != value.end())
    words += count_document_words(*content);
  return words;
}

bool is_document_text(std::string_view text) {
  auto value = util::parse_json_value(text);
  if (!value || !value->is_object()) return false;
  auto type = value->find("type");
  // Only the outermost node is looked at; its content may be missing or malformed.
  return type != value->end() && *type == "doc";
}

std::string document_text(const json& document) { return util::write_json(document); }

std::optional<json> text_node(std::string_view text) {
  std::string_view trimmed = util::unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return json{{"type", "text"}, {"text", std::string(trimmed)}};
}

std::optional<json> paragraph_node(std::string_view text) {
  auto node = text_node(text);
  if (!node) return std::nullopt;
  return json{{"type", "paragraph"}, {"content", json::array({std::move(*node)})}};
}

json build_article_document(const Article& article, std::span<const media::FrameRecord> frames) {
  json content = json::array();
  append(content, heading_node(article.title, 1));
  if (auto summary = text_node(article.summary)) {
    // Built by hand rather than with paragraph_node because the italic mark sits on the text node
    // inside the paragraph.
    json italic = {{"type", "italic"}};
    (*summary)["marks"] = json::array({std::move(italic)});
    content.push_back({{"type", "paragraph"}, {"content", json::array({std::move(*summary)})}});
  }
  append(content, paragraph_node(article.intro));
  for (const ArticleSection& section : article.sections) {
    // A blank heading loses only the heading node, and with it the id; the section's blocks still
    // follow.
    append(content, heading_node(section.heading, 2, section.id));
    for (const Block& block : section.blocks) append(content, block_node(block, frames));
  }
  append(content, paragraph_node(article.conclusion));
  if (!article.faq.empty()) {
    // The heading text follows the article's language, while the id is "faq" whatever the
    // language.
    append(content, heading_node(fixed_texts(article.language).faq, 2, "faq"));
    for (const FaqItem& item : article.faq) {
      append(content, heading_node(item.question, 3));
      append(content, paragraph_node(item.answer));
    }
  }
  return {{"type", "doc"}, {"content", std::move(content)}};
}

}  // namespace quillory::writing
