#include "ipc/app_info.hpp"

#include "shell/context/app_config.hpp"

namespace quillory::ipc {

AppInfo app_info() {
  // The same constants the updater's address carries.
  static const AppInfo info = [] {
    const shell::AppConfig config = shell::make_app_config(shell::this_build_kind());
    return AppInfo{.name = config.product_name,
                   .version = config.version.text(),
                   .os = std::string(shell::build_target()),
                   .arch = std::string(shell::build_arch())};
  }();
  return info;
}

}  // namespace quillory::ipc
