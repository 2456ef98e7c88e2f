// The desktop program's fixed configuration: product identity (taken from
// app/identity.hpp), the one window, the content-security policy and
// local-file scope, the installer's icons and external programs, and the
// updater's settings.
//
// Everything is a constant of the build: nothing is read at run time and the
// user cannot change any of it. The updater's host and public key and the
// developer-build switch are CMake cache settings. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/identity.hpp"

namespace quillory::shell {

// A developer build loads the pages from the front end's development server
// and admits it in the policy; a release build never does.
enum class BuildKind : std::uint8_t { release, developer };

// developer only when configured with QUILLORY_DEVELOPER_BUILD=ON.
BuildKind this_build_kind();

enum class TitleBarStyle : std::uint8_t { visible, overlay };

struct WindowSize {
  std::uint32_t width = 0;   // logical pixels
  std::uint32_t height = 0;  // logical pixels
  bool operator==(const WindowSize&) const = default;
};

// One window. Fields past min_size keep the shell's defaults except where a
// comment says otherwise.
struct WindowConfig {
  std::string label;                   // "main": the permission table names it
  std::string start_page;              // page of the embedded front end opened first
  std::string title;                   // window title
  WindowSize size;                     // inner size at start
  WindowSize min_size;                 // the window cannot be made smaller
  std::optional<WindowSize> max_size;  // none: no maximum
  bool centered = false;               // false: the system places the window
  TitleBarStyle title_bar_style = TitleBarStyle::visible;  // overlay acts only where supported
  bool hidden_title = false;                               // only with an overlay title bar
  bool accept_first_mouse = false;                         // only with an overlay title bar
  bool decorations = true;  // the system frame supplies the window buttons
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool accepts_dropped_files = true;  // the New Analysis page takes dropped videos
};

struct UpdaterConfig {
  // HTTPS addresses whose path holds {{target}}, {{arch}} and
  // {{current_version}}; exactly one.
  std::vector<std::string> endpoints;
  // A minisign public key as Base64 text of 152 characters; packages whose
  // signature does not verify against it are never installed.
  std::string public_key;
  std::string windows_install_mode;  // "passive"; meaningless on this system
};

struct AppConfig {
  std::string product_name;                    // "Quillory"
  app::SemanticVersion version;                // 0.9.13
  std::string identifier;                      // "com.quillory.app": names the data folder
  std::vector<WindowConfig> windows;           // exactly one, "main", created at start
  std::string content_security_policy;         // has no script-src: added per page when served
  bool asset_protocol = true;                  // the local file protocol is on
  std::string asset_scope;                     // "$APPDATA/projects/**"
  std::string front_end_dist;                  // the export folder, relative to the build folder
  std::optional<std::string> dev_url;          // developer builds only
  std::vector<std::string> icons;              // installer icons, in order
  std::vector<std::string> external_programs;  // installed beside the program, in order
  std::vector<std::string> plugins;            // registration order
  UpdaterConfig updater;
};

// The local file protocol's one allowed pattern: everything below the
// "projects" folder of the data folder ($APPDATA).
inline constexpr std::string_view kAssetScope = "$APPDATA/projects/**";

// The configuration of a build of `kind`; the program uses
// make_app_config(this_build_kind()).
AppConfig make_app_config(BuildKind kind);

// `endpoint` with every {{target}}, {{arch}} and {{current_version}}
// replaced; other text is kept as it is.
std::string expand_updater_endpoint(std::string_view endpoint, std::string_view target,
                                    std::string_view arch, const app::SemanticVersion& version);

// The folder a scope pattern "$APPDATA/<relative>/**" allows, with $APPDATA
// standing for `data_dir`; none for a pattern of another form.
std::optional<std::filesystem::path> asset_scope_folder(std::string_view pattern,
                                                        const std::filesystem::path& data_dir);

}  // namespace quillory::shell
