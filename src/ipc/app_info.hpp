// The program's identity as the front end shows it: name, version and the
// system and processor it was built for, all constants of the build.
// Pure; any thread.
#pragma once

#include "ipc/command_types.hpp"

namespace quillory::ipc {

// {"Quillory", "0.9.13", "linux", "x86_64"} on this build.
AppInfo app_info();

}  // namespace quillory::ipc
