// The pictures a website receives: the frames an editor document shows,
// read into memory, and their JSON items for the field "images".
//
// Only top-level "videoFrame" nodes count, each `src` once (a `src` whose
// file cannot be read is still counted as met). Files are read only through
// read_job_picture, so a `src` holding "..", an absolute one, a link out of
// the job folder or anything but a regular file is never read; such a
// picture, like a missing one, is silently left out. Any thread; reads
// files only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <vector>

namespace quillory::exports {

struct ArticleImage {
  std::string src;      // the picture node's `src`, as the document holds it
  std::string name;     // last component of `src` ("/" and "\" separate), else "image.jpg"
  std::string data;     // the whole file
  std::string alt;      // attrs.alt, "" when missing or not a string
  std::string caption;  // attrs.caption, likewise
  std::int64_t timestamp_ms = 0;  // attrs.timestampMs when a JSON integer that fits, else 0
};

// Whether picture items carry their bytes (the mode "json").
enum class InlineData { yes, no };

// In document order. Never fails.
std::vector<ArticleImage> collect_article_images(const nlohmann::json& document,
                                                 const std::filesystem::path& job_dir);

// One item per picture, keys in ascending order: alt, caption,
// [data_base64 when inline], mime "image/jpeg" (whatever the file holds),
// name, timestamp_ms. A JSON array.
nlohmann::json inline_images_base64(std::span<const ArticleImage> pictures, InlineData inline_data);

}  // namespace quillory::exports
