/*
 * Stands in for a website that receives uploads, and gives tests readers for what was sent. The
 * constructor registers one route that answers 201 with an empty object. The body readers work on
 * a recorded request: one parses JSON, the other splits a multipart form into parts and reads the
 * headers and data of each.
 */
#include "peers/website_fake.hpp"

#include <string_view>

namespace quillory::peers {
namespace {

// The value of `key="…"` inside a Content-Disposition line.
std::string quoted_param(std::string_view line, std::string_view key) {
  std::string marker = std::string(key) + "=\"";
  // The leading "; " keeps a search for name from matching inside filename="…". Those two
  // characters are added again when skipping to the value.
  auto at = line.find("; " + marker);
  if (at == std::string_view::npos) return {};
  at += marker.size() + 2;
  // Without a closing quote the value runs to the end of the line.
  auto end = line.find('"', at);
  return std::string(line.substr(at, end == std::string_view::npos ? end : end - at));
}

FormField read_field(std::string_view raw) {
  FormField field;
  // The first blank line ends the headers. Without one, the whole part is read as headers and the
  // data stays empty.
  auto head_end = raw.find("\r\n\r\n");
  std::string_view head = raw.substr(0, head_end);
  field.data = std::string(head_end == std::string_view::npos ? "" : raw.substr(head_end + 4));
  while (!head.empty()) {
    auto eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    if (line.starts_with("Content-Disposition:")) {
      field.name = quoted_param(line, "name");
      field.filename = quoted_param(line, "filename");
    } else if (line.starts_with("Content-Type: ")) {
      field.content_type = std::string(line.substr(14));
    }
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  }
  return field;
}

}  // namespace

WebsiteFake::WebsiteFake(std::string method, std::string path)
    : method_(std::move(method)), path_(std::move(path)) {
  server_.on(route(), [](const RecordedRequest&) { return Reply::json(201, "{}"); });
}

nlohmann::json WebsiteFake::json_body(const RecordedRequest& request) {
  // Unreadable JSON gives a discarded value instead of an exception; callers can test for it with
  // is_discarded().
  return nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
}

std::vector<FormField> WebsiteFake::form_fields(const RecordedRequest& request) {
  std::string type = request.header("Content-Type").value_or("");
  auto at = type.find("boundary=");
  if (!type.starts_with("multipart/form-data") || at == std::string::npos) return {};
  std::string delimiter = "--" + type.substr(at + 9);
  std::vector<FormField> fields;
  std::string_view body = request.body;
  auto start = body.find(delimiter);
  // At the top of each round `start` is at a delimiter. What follows it is either "--" or a line
  // end, which the + 2 below skips.
  while (start != std::string_view::npos) {
    start += delimiter.size();
    if (body.substr(start, 2) == "--") break;  // the closing delimiter
    // The line end before a delimiter belongs to the delimiter, so it is left out of the data,
    // while line ends within the data are kept. A part with no delimiter after it is dropped.
    auto next = body.find("\r\n" + delimiter, start);
    if (next == std::string_view::npos) break;
    fields.push_back(read_field(body.substr(start + 2, next - start - 2)));
    // Steps over that line end only, so the next round begins at the delimiter itself.
    start = next + 2;
  }
  return fields;
}

}  // namespace quillory::peers
