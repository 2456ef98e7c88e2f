// The result types that belong to the command layer itself: the program's
// identity (app_info) and the check of a video link while the user types
// (probe_url). Plain records with their JSON descriptions, keys in field
// order, an absent uploader as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/model.hpp"
#include "util/json_codec.hpp"

namespace quillory::ipc {

struct AppInfo {
  std::string name;     // "Quillory"
  std::string version;  // "0.9.13"
  std::string os;       // the build target's system: "linux"
  std::string arch;     // the build target's processor: "x86_64"
  bool operator==(const AppInfo&) const = default;
};

struct UrlProbe {
  std::string title;
  std::int64_t duration_ms = 0;
  std::optional<std::string> uploader;
  jobs::SourceKind platform = jobs::SourceKind::direct;
  bool has_human_subtitles = false;
  bool operator==(const UrlProbe&) const = default;
};

}  // namespace quillory::ipc

namespace quillory::util::json {

template <>
struct Record<ipc::AppInfo> {
  static constexpr auto where = std::source_location::current();
  using T = ipc::AppInfo;
  static constexpr std::string_view name = "AppInfo";
  static constexpr auto fields = std::tuple{field("name", &T::name), field("version", &T::version),
                                            field("os", &T::os), field("arch", &T::arch)};
};

template <>
struct Record<ipc::UrlProbe> {
  static constexpr auto where = std::source_location::current();
  using T = ipc::UrlProbe;
  static constexpr std::string_view name = "UrlProbe";
  static constexpr auto fields =
      std::tuple{field("title", &T::title), field("duration_ms", &T::duration_ms),
                 field("uploader", &T::uploader), field("platform", &T::platform),
                 field("has_human_subtitles", &T::has_human_subtitles)};
};

}  // namespace quillory::util::json
