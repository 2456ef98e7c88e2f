// What a command body receives besides its payload arguments: the shared
// services of the application (AppState) and the calling window's handle
// to the platform services (AppHandle), carried together as a CallEnv.
// They live with the set-up, below both the command bodies and the
// transports that serve them, so neither needs to know the other.
//
// The desktop program fills one AppState at start-up and keeps it until
// exit; every service guards its own state, so any number of command
// threads use them at once. A CallEnv is copied into each call's task and
// keeps what it names alive until the call has its outcome. A body may use
// `app` whether or not its command declares it; the declared injections
// only decide which calls fail when one is missing.
#pragma once

#include <filesystem>
#include <memory>

#include "app/export_folders.hpp"
#include "app/setting_locks.hpp"
#include "sidecar/programs.hpp"

namespace quillory::ai {
class AiRouter;
class KeyStore;
}  // namespace quillory::ai
namespace quillory::exports {
class TargetSecrets;
}
namespace quillory::jobs {
class JobQueue;
}
namespace quillory::models {
class ModelManager;
}
namespace quillory::platform {
class Clipboard;
class Dialogs;
class DiskList;
class Launcher;
class SystemInfo;
}  // namespace quillory::platform
namespace quillory::util {
class Clock;
}

namespace quillory::app {

class AppServices;

// Members are declared so that each service goes after those it uses, and
// so is destroyed first.
struct AppState {
  std::filesystem::path data_dir;                          // the per-user data folder
  std::shared_ptr<const util::Clock> clock;                // every time stamp and wait
  std::shared_ptr<const platform::SystemInfo> system;      // memory of this computer
  std::shared_ptr<const platform::DiskList> disks;         // mounted disks and their space
  std::shared_ptr<sidecar::ProbeCache> probe_cache;        // programs that passed their probe
  sidecar::SidecarFolders sidecar_folders;                 // where the programs are looked for
  std::shared_ptr<ai::KeyStore> keys;                      // providers' API keys
  std::shared_ptr<exports::TargetSecrets> target_secrets;  // publishing targets' secrets
  std::shared_ptr<ai::AiRouter> router;                    // model calls outside jobs
  std::shared_ptr<jobs::JobQueue> queue;                   // jobs, their controls and the database
  std::shared_ptr<models::ModelManager> models;            // local models and their downloads
  // Commands changing one settings value take turns; made here, so no set-up fills it.
  std::shared_ptr<SettingLocks> setting_locks = std::make_shared<SettingLocks>();
  // Where the export dialogs open; made here too.
  std::shared_ptr<ExportFolders> export_folders = std::make_shared<ExportFolders>();
};

// The calling window's platform services; the desktop shell's versions run
// on the main loop and block the calling command thread.
struct AppHandle {
  std::shared_ptr<platform::Dialogs> dialogs;
  std::shared_ptr<platform::Clipboard> clipboard;
  std::shared_ptr<platform::Launcher> launcher;
};

// The AppState of the program's own set-up: every member taken from
// `services`, which it keeps alive.
std::shared_ptr<AppState> app_state_over(const std::shared_ptr<AppServices>& services);

struct CallEnv {
  std::shared_ptr<AppState> state;  // none: commands that declare `state` fail
  std::shared_ptr<AppHandle> app;   // none: commands that declare `app` fail
};

}  // namespace quillory::app
