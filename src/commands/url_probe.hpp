// What the check of a video link while the user types (probe_url) answers:
// a plain record with its JSON description, keys in field order, an absent
// uploader as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/job.hpp"
#include "util/json_codec.hpp"

namespace quillory::commands {

struct UrlProbe {
  std::string title;
  std::int64_t duration_ms = 0;
  std::optional<std::string> uploader;
  records::SourceKind platform = records::SourceKind::direct;
  bool has_human_subtitles = false;
  bool operator==(const UrlProbe&) const = default;
};

}  // namespace quillory::commands

namespace quillory::util::json {

template <>
struct Record<commands::UrlProbe> {
  static constexpr auto where = std::source_location::current();
  using T = commands::UrlProbe;
  static constexpr std::string_view name = "UrlProbe";
  static constexpr auto fields =
      std::tuple{field("title", &T::title), field("duration_ms", &T::duration_ms),
                 field("uploader", &T::uploader), field("platform", &T::platform),
                 field("has_human_subtitles", &T::has_human_subtitles)};
};

}  // namespace quillory::util::json
