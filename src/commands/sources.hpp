// The commands that bring a video into a job and move text out of the
// window: checking a video link while the user types (probe_url), picking
// a local video file, opening platform pages in the browser, and the
// clipboard.
//
// probe_url runs the downloader once for the link's information and
// stores nothing but the downloader's probe in the state's ProbeCache. A
// link reaches the downloader only as one argument after the scheme test.
// The browser only ever gets an https address built here. Platform
// services come through the call's AppHandle; a call without the one it
// needs fails as the platform failing would. Blocking; any command thread,
// never the main thread (dialogs and the clipboard wait for it).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "commands/url_probe.hpp"
#include "error.hpp"
#include "media/video_links.hpp"

namespace quillory::commands {

inline constexpr std::size_t kMaxClipboardCopyBytes = 50'000'000;

struct ProbeUrlOptions {
  std::chrono::milliseconds limit{45'000};  // one downloader run, from its start
};

// The video behind the link. invalid_input: "Enter a link that starts with
// http:// or https://." (nothing started), "Couldn't check this link: …"
// (the start failed, the limit passed — the program's whole group is then
// killed — or its output could not be read), the downloader's failure as
// classify_download_error words it, "unexpected yt-dlp output: …", "This
// is a live stream. Try again once it has ended."; internal with the
// sentence of sidecar_problem_message when yt-dlp cannot be used.
std::expected<UrlProbe, AppError> probe_url(const app::AppState& state, std::string_view url,
                                            const ProbeUrlOptions& options = {});

// The chosen video file's full path; none when the dialog was cancelled
// or the window has no dialogs.
std::optional<std::string> pick_video_file(const app::AppHandle* app);

// The error text "Only https addresses are opened." for anything not
// starting with "https://" (nothing started), "could not open the browser:
// " and the launcher's reason when it cannot start.
std::expected<void, std::string> open_in_browser(const app::AppHandle* app,
                                                 std::string_view address);

// internal with open_in_browser's text.
std::expected<void, AppError> open_own_video_page(const app::AppHandle* app,
                                                  media::OwnVideoSite site);

// invalid_input with video_search_url's sentence; internal with
// open_in_browser's text.
std::expected<void, AppError> open_video_search(const app::AppHandle* app,
                                                media::SearchPlatform platform,
                                                std::string_view query);

// The clipboard's text when it is one video link; none for anything else,
// also when the clipboard cannot be read.
std::optional<std::string> read_clipboard_video_link(const app::AppHandle* app);

// Puts `text` on the clipboard; with `html`, that HTML as text/html beside
// `text` as the plain text, so a rich editor pastes it as formatted.
// invalid_input "That is too large to copy." when either is above
// kMaxClipboardCopyBytes bytes, the clipboard untouched; internal "could
// not copy: " and the platform's reason.
std::expected<void, AppError> copy_to_clipboard(const app::AppHandle* app, std::string_view text,
                                                const std::optional<std::string>& html = {});

}  // namespace quillory::commands
