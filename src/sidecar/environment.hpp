// The environment report: whether this computer can run a job now (the
// bundled programs found and runnable, room on the data folder's disk),
// as the first-run and repair check shows it. A plain record with its JSON
// description: keys in field order, "disk" null when the disk is unknown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/disks.hpp"
#include "sidecar/programs.hpp"
#include "util/json_codec.hpp"

namespace quillory::sidecar {

struct EnvironmentReport {
  std::string os;        // "linux"
  std::string arch;      // "x86_64"
  std::string data_dir;  // the data folder, as display text
  std::optional<platform::DiskInfo> disk;
  std::vector<SidecarStatus> sidecars;
  bool pipeline_ready = false;  // a job can run now (the local AI servers need models first)
  std::vector<std::string> problems;
  bool operator==(const EnvironmentReport&) const = default;
};

}  // namespace quillory::sidecar

namespace quillory::util::json {

template <>
struct Record<sidecar::EnvironmentReport> {
  static constexpr auto where = std::source_location::current();
  using T = sidecar::EnvironmentReport;
  static constexpr std::string_view name = "EnvironmentReport";
  static constexpr auto fields =
      std::tuple{field("os", &T::os),
                 field("arch", &T::arch),
                 field("data_dir", &T::data_dir),
                 field("disk", &T::disk),
                 field("sidecars", &T::sidecars),
                 field("pipeline_ready", &T::pipeline_ready,
                       " Everything a job needs to run right now (excludes the local AI servers, "
                       "which need models first)."),
                 field("problems", &T::problems)};
};

}  // namespace quillory::util::json
