#include "ipc/app_info.hpp"

#include "app/identity.hpp"

namespace quillory::ipc {

AppInfo app_info() {
  // The same constants the updater's address carries.
  static const AppInfo info{.name = std::string(app::kProductName),
                            .version = app::program_version().text(),
                            .os = std::string(app::build_target()),
                            .arch = std::string(app::build_arch())};
  return info;
}

}  // namespace quillory::ipc
