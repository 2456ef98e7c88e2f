// The application context: the fixed configuration, the window's permission
// table, the embedded front end and the decoded window icon. The start-up
// step builds it once, before the shell exists; it is immutable afterwards
// and lives as long as the application. Any thread may read it.
#pragma once

#include <string_view>

#include "media/image.hpp"
#include "shell/context/app_config.hpp"
#include "shell/context/embedded_assets.hpp"
#include "shell/context/permissions.hpp"

namespace quillory::shell {

struct AppContext {
  AppConfig config;
  PermissionTable permissions;
  const EmbeddedFrontEnd* front_end = nullptr;  // never null once built; static storage
  media::Picture window_icon;                   // 32 × 32 RGBA, 4,096 bytes
};

// The context of this build around `front_end`, which must outlive it.
// Every value is a constant of the build, so it cannot fail at run time; a
// window icon that does not decode (a broken build) stops the program.
AppContext build_generated_context(const EmbeddedFrontEnd& front_end);

// The PNG of the installer's "icons/32x32.png", drawn at build time.
std::string_view window_icon_png();

}  // namespace quillory::shell
