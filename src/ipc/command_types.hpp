// The result type that belongs to the command layer itself: the program's
// identity (app_info). A plain record with its JSON description, keys in
// field order.
#pragma once

#include <string>

#include "util/json_codec.hpp"

namespace quillory::ipc {

struct AppInfo {
  std::string name;     // "Quillory"
  std::string version;  // "0.9.13"
  std::string os;       // the build target's system: "linux"
  std::string arch;     // the build target's processor: "x86_64"
  bool operator==(const AppInfo&) const = default;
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

}  // namespace quillory::util::json
