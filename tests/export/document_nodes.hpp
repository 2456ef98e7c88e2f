// Small builders of editor-document nodes for the export tests.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace quillory::exports::nodes {

using nlohmann::json;

// Null marks leave the "marks" key out, which is not the same node as one with an empty list of
// marks.
inline json text(std::string t, json marks = nullptr) {
  json node = {{"type", "text"}, {"text", std::move(t)}};
  if (!marks.is_null()) node["marks"] = std::move(marks);
  return node;
}
// mark("link") gives a link without "attrs", so without an address; link() gives the full form.
inline json mark(std::string type) { return {{"type", std::move(type)}}; }
inline json link(std::string href) {
  return {{"type", "link"}, {"attrs", {{"href", std::move(href)}}}};
}
inline json block(std::string type, json content = json::array()) {
  return {{"type", std::move(type)}, {"content", std::move(content)}};
}
inline json paragraph(std::string t) { return block("paragraph", {text(std::move(t))}); }
// The level is json, so a test can pass a number or another kind of value; null leaves "attrs"
// out.
inline json heading(json level, std::string t) {
  json node = block("heading", {text(std::move(t))});
  if (!level.is_null()) node["attrs"] = {{"level", std::move(level)}};
  return node;
}
// A list item of one paragraph per text.
inline json item(std::initializer_list<std::string> texts) {
  json content = json::array();
  for (const std::string& t : texts) content.push_back(paragraph(t));
  return block("listItem", std::move(content));
}
// The frame id and the time are the same for every picture built here. Tests can tell pictures
// apart by source, alt text and caption, but not by frame.
inline json picture(std::string src, std::string alt = "", std::string caption = "") {
  return {{"type", "videoFrame"},
          {"attrs",
           {{"alt", std::move(alt)},
            {"caption", std::move(caption)},
            {"frameId", "f00000500"},
            {"src", std::move(src)},
            {"timestampMs", 500}}}};
}
inline json doc(json content) { return {{"type", "doc"}, {"content", std::move(content)}}; }

}  // namespace quillory::exports::nodes
