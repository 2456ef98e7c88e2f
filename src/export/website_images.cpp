/*
 * Finds the pictures an article shows, loads their files and describes them as JSON.
 * collect_article_images keeps a picture only once its file has been read, so the list it returns
 * can serve both as the set of pictures to send and as the set the text may link to. All the bytes
 * stay in memory together until the caller drops the list.
 */
#include "export/website_images.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "export/pictures.hpp"
#include "export/publish_http.hpp"
#include "export/render_common.hpp"
#include "util/base64.hpp"
#include "util/convert.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

std::int64_t timestamp_attr(const json& node) {
  return json_i64(json_at(node, {"attrs", "timestampMs"})).value_or(0);
}

}  // namespace

std::vector<ArticleImage> collect_article_images(const json& document,
                                                 const std::filesystem::path& job_dir) {
  std::vector<ArticleImage> out;
  std::set<std::string, std::less<>> met;
  for (const json& node : node_content(document)) {
    if (block_kind(node) != BlockKind::video_frame) continue;
    std::string_view src = string_attr(node, "src");
    if (src.empty() || contains_dot_dot(src)) continue;
    // Recorded before the read, so a picture that cannot be read costs one attempt however often
    // the document repeats it.
    if (!met.emplace(src).second) continue;
    auto data = read_job_picture(job_dir, src);
    if (!data) continue;
    std::string name = util::website_picture_address(src);
    out.push_back({.src = std::string(src),
                   .name = name.empty() ? "image.jpg" : std::move(name),
                   .data = std::move(*data),
                   .alt = std::string(string_attr(node, "alt")),
                   .caption = std::string(string_attr(node, "caption")),
                   .timestamp_ms = timestamp_attr(node)});
  }
  return out;
}

json inline_images_base64(std::span<const ArticleImage> pictures, InlineData inline_data) {
  json items = json::array();
  for (const ArticleImage& picture : pictures) {
    json item = {{"alt", picture.alt},
                 {"caption", picture.caption},
                 {"mime", "image/jpeg"},
                 {"name", picture.name},
                 {"timestamp_ms", picture.timestamp_ms}};
    // The key is absent, not empty, when the bytes travel another way. Base64 turns every 3 bytes
    // into 4 characters, so a 300,000 byte picture adds 400,000 characters to the body.
    if (inline_data == InlineData::yes) item["data_base64"] = util::encode_base64(picture.data);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace quillory::exports
