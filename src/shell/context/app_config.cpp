/*
 * Builds the whole configuration from compile-time constants and turns its two kinds of text
 * pattern into usable values. make_app_config fills one AppConfig for either build kind; a
 * developer build differs from a release only by extra connect-src sources and by dev_url. The
 * updater address keeps its placeholders until expand_updater_endpoint fills them, and
 * asset_scope_folder turns a scope pattern such as kAssetScope into a real folder.
 */
#include "shell/context/app_config.hpp"

#if !defined(QUILLORY_UPDATER_HOST) || !defined(QUILLORY_UPDATER_PUBKEY) || \
    !defined(QUILLORY_DEVELOPER_BUILD)
#error "the build sets the updater host, its public key and the developer-build switch"
#endif

namespace quillory::shell {
namespace {

// connect-src has to stay the last directive, with no semicolon after it: make_app_config appends
// kDevelopmentSources to the end of this text, so the added sources join whichever directive
// stands last.
constexpr std::string_view kReleasePolicy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; "
    "style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost";
// The development server, HTTP and WebSocket.
constexpr std::string_view kDevelopmentSources = " ws://localhost:1420 http://localhost:1420";
constexpr std::string_view kDevelopmentUrl = "http://localhost:1420/";
constexpr std::string_view kUpdaterPath = "/api/updates/{{target}}/{{arch}}/{{current_version}}";

WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.start_page = "index.html";
  window.title = "Quillory";
  window.size = {1280, 860};
  window.min_size = {1024, 700};
  window.title_bar_style = TitleBarStyle::overlay;
  window.hidden_title = true;
  window.accept_first_mouse = true;
  return window;
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty: an empty pattern matches everywhere and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

BuildKind this_build_kind() {
  return QUILLORY_DEVELOPER_BUILD ? BuildKind::developer : BuildKind::release;
}

AppConfig make_app_config(BuildKind kind) {
  const bool developer = kind == BuildKind::developer;
  AppConfig config;
  config.product_name = std::string(app::kProductName);
  config.version = app::program_version();
  config.identifier = "com.quillory.app";
  config.windows = {main_window()};
  config.content_security_policy = std::string(kReleasePolicy);
  if (developer) config.content_security_policy += kDevelopmentSources;
  config.asset_scope = std::string(kAssetScope);
  config.front_end_dist = "../out";
  if (developer) config.dev_url = std::string(kDevelopmentUrl);
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
  config.external_programs = {"binaries/ffmpeg", "binaries/ffprobe", "binaries/yt-dlp"};
  config.plugins = {"dialog", "updater", "process"};
  config.updater.endpoints = {"https://" QUILLORY_UPDATER_HOST + std::string(kUpdaterPath)};
  config.updater.public_key = QUILLORY_UPDATER_PUBKEY;
  config.updater.windows_install_mode = "passive";
  return config;
}

std::string expand_updater_endpoint(std::string_view endpoint, std::string_view target,
                                    std::string_view arch, const app::SemanticVersion& version) {
  std::string out(endpoint);
  replace_all(out, "{{target}}", target);
  replace_all(out, "{{arch}}", arch);
  replace_all(out, "{{current_version}}", version.text());
  return out;
}

std::optional<std::filesystem::path> asset_scope_folder(std::string_view pattern,
                                                        const std::filesystem::path& data_dir) {
  constexpr std::string_view kHead = "$APPDATA/", kTail = "/**";
  if (pattern.size() <= kHead.size() + kTail.size() || !pattern.starts_with(kHead) ||
      !pattern.ends_with(kTail))
    return std::nullopt;
  const auto relative = pattern.substr(kHead.size(), pattern.size() - kHead.size() - kTail.size());
  // Appending an absolute part with /= would discard data_dir and start again from the root.
  if (relative.front() == '/') return std::nullopt;
  std::filesystem::path folder = data_dir;
  for (const auto& part : std::filesystem::path(relative)) {
    if (part == "." || part == ".." || part.empty()) return std::nullopt;
    folder /= part;
  }
  return folder;
}

}  // namespace quillory::shell
