#include "export/pictures.hpp"

#include <system_error>
#include <utility>

#include "util/base64.hpp"
#include "util/convert.hpp"
#include "util/fsio.hpp"

namespace quillory::exports {

namespace fs = std::filesystem;

bool contains_dot_dot(std::string_view text) { return text.find("..") != std::string_view::npos; }

std::optional<std::string> read_job_picture(const fs::path& job_dir, std::string_view src) {
  if (contains_dot_dot(src)) return std::nullopt;
  auto path = util::resolve_inside(job_dir, src);
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return std::nullopt;
  auto bytes = util::read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> file_name_picture_address(std::string_view src) {
  return util::website_picture_address(src);
}

ImageAddress embedded_picture_address(fs::path job_dir) {
  return [job_dir = std::move(job_dir)](std::string_view src) -> std::optional<std::string> {
    auto bytes = read_job_picture(job_dir, src);
    if (!bytes) return std::nullopt;
    return "data:image/jpeg;base64," + util::encode_base64(*bytes);
  };
}

std::string quote_front_matter_value(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace quillory::exports
