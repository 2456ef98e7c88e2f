/*
 * Finds the address or bytes of a picture named in an export, and quotes text for YAML front
 * matter. A picture is read from inside the job's directory and can be embedded as a base64 data
 * address; any refusal or read failure comes back as an empty optional.
 */
#include "export/pictures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "util/base64.hpp"
#include "util/convert.hpp"
#include "util/fsio.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {

namespace fs = std::filesystem;

bool contains_dot_dot(std::string_view text) { return text.find("..") != std::string_view::npos; }

std::optional<std::string> read_job_picture(const fs::path& job_dir, std::string_view src) {
  // Matches two dots anywhere, so a harmless name such as "a..b.jpg" is refused too.
  if (contains_dot_dot(src)) return std::nullopt;
  auto path = util::resolve_inside(job_dir, src);
  if (!path) return std::nullopt;
  std::error_code ec;
  // With the error code, a failed lookup counts as no regular file instead of throwing.
  if (!fs::is_regular_file(*path, ec)) return std::nullopt;
  auto bytes = util::read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> file_name_picture_address(std::string_view src) {
  return util::website_picture_address(src);
}

ImageAddress embedded_picture_address(fs::path job_dir) {
  // The closure owns its copy of the directory, so it may outlive this call.
  return [job_dir = std::move(job_dir)](std::string_view src) -> std::optional<std::string> {
    auto bytes = read_job_picture(job_dir, src);
    if (!bytes) return std::nullopt;
    return "data:image/jpeg;base64," + util::encode_base64(*bytes);
  };
}

std::string quote_front_matter_value(std::string_view text) {
  // YAML's own short escapes; every other character YAML cannot carry as it
  // is (controls, DEL, C1, the BOM, U+FFFE, U+FFFF) as "\uXXXX".
  constexpr auto kShort = std::to_array<std::pair<char32_t, std::string_view>>({
      {U'\\', "\\\\"},
      {U'"', "\\\""},
      {U'\n', "\\n"},
      {U'\r', "\\r"},
      {U'\t', "\\t"},
      {U'\0', "\\0"},
      {U'\u0085', "\\N"},
      {U'\u2028', "\\L"},
      {U'\u2029', "\\P"},
  });
  std::string out = "\"";
  for (util::unicode::Scalar c : util::unicode::scalars(text)) {
    const char32_t v = c.value;
    // The table is searched before the ranges, because the quote, the backslash and U+2028 would
    // otherwise pass as printable.
    auto it = std::ranges::find(kShort, v, &std::pair<char32_t, std::string_view>::first);
    if (it != kShort.end()) {
      out += it->second;
    } else if ((v >= 0x20 && v < 0x7F) || (v >= 0xA0 && v <= 0xFFFD && v != 0xFEFF) ||
               v >= 0x10000) {
      util::unicode::append_utf8(out, v);  // ill-formed bytes as U+FFFD
    } else {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(v));
    }
  }
  out += '"';
  return out;
}

}  // namespace quillory::exports
