/*
 * Checks video links and connects the window to the platform's dialogs, browser and clipboard. A
 * link check runs in a fixed order: trim and scheme test, downloader lookup, argument building,
 * one timed run, then parsing of what the run printed; the first step that fails ends it with an
 * error. Both page-opening commands go through open_in_browser, the one place that calls the
 * launcher, and turn its plain text into an internal error. The platform commands test for a
 * missing handle or service before they use it.
 */
#include "commands/sources.hpp"

#include "media/source_info.hpp"
#include "pipeline/common/proc.hpp"
#include "pipeline/intake/download_args.hpp"
#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "platform/launcher.hpp"
#include "sidecar/programs.hpp"
#include "util/cancel.hpp"
#include "util/unicode.hpp"

namespace quillory::commands {
namespace {

using jobs::StageError;

constexpr std::string_view kCouldNotCheck = "Couldn't check this link: ";
constexpr std::string_view kLogTarget = "quillory_lib::commands::sources";

// The runner words a failed start "could not start {program}: {reason}";
// this command names no program, so only the reason is kept.
std::string start_failure_reason(const std::filesystem::path& program, const std::string& text) {
  // With a program displayed as yt-dlp, "could not start yt-dlp: access denied" becomes "access
  // denied". Text without exactly this lead is returned whole, so the lead must follow the
  // runner's wording for the shortening to work.
  const std::string lead = "could not start " + pipeline::program_display_name(program) + ": ";
  return text.starts_with(lead) ? text.substr(lead.size()) : text;
}

AppError run_failure(const std::filesystem::path& program, const StageError& error) {
  switch (error.kind()) {
    // The cancel token given to the run watches nothing but the deadline, so an interruption is
    // worded as a timeout.
    case StageError::Kind::interrupted:
      return AppError::invalid_input(std::string(kCouldNotCheck) + "it took too long to respond");
    case StageError::Kind::permanent:
      return AppError::invalid_input(std::string(kCouldNotCheck) + "could not start the program: " +
                                     start_failure_reason(program, error.text()));
    // Leaves the switch for the general wording below. Without a default label, a compiler can
    // warn when a new kind has no case.
    case StageError::Kind::retryable: break;
  }
  return AppError::invalid_input(std::string(kCouldNotCheck) + error.text());
}

// The platform is worked out from the link itself, while the other fields come from the
// downloader's answer.
UrlProbe url_probe(const media::SourceInfo& info, std::string_view link) {
  return {.title = info.title.empty() ? std::string(media::kUntitledVideo) : info.title,
          .duration_ms = info.duration_ms,
          .uploader = info.uploader,
          .platform = records::detect_source_kind(link),
          .has_human_subtitles = !info.subtitle_langs.empty()};
}

}  // namespace

std::expected<UrlProbe, AppError> probe_url(const app::AppState& state, std::string_view url,
                                            const ProbeUrlOptions& options) {
  const std::string_view link = util::unicode::trim(url);
  if (!link.starts_with("http://") && !link.starts_with("https://")) {
    return std::unexpected(
        AppError::invalid_input("Enter a link that starts with http:// or https://."));
  }
  // Looked up after the scheme test, so half-typed text is turned away before the program is
  // probed.
  auto program =
      sidecar::require_sidecar(*state.probe_cache, state.sidecar_folders, sidecar::Sidecar::yt_dlp);
  if (!program) return std::unexpected(AppError::internal(program.error().message));
  // The argument builder also refuses a link without a host, so nothing
  // that could be read as an option or a file reaches the downloader.
  auto args = pipeline::build_metadata_args(link);
  if (!args) return std::unexpected(AppError::invalid_input(args.error().text()));

  // Fixed before the process starts, so its start-up counts against the limit: with the default 45
  // seconds, a run begun at second 10 counts as late from second 55. The steady clock keeps a
  // change of the system time from moving the deadline.
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  const util::CancelToken past_limit(
      [deadline] { return std::chrono::steady_clock::now() >= deadline; });
  auto output = pipeline::run_process(
      {.program = *program, .args = std::move(*args), .capture = pipeline::CaptureStdout::yes}, {},
      past_limit);
  // Failures come in two layers. No output means the run itself failed, which run_failure words;
  // output without success means the program ran and reported an error, which is classified from
  // the tail of its stderr. That second case is logged first, because the user sees only the
  // classified sentence.
  if (!output) return std::unexpected(run_failure(*program, output.error()));
  if (!output->success) {
    pipeline::log_program_failure(kLogTarget, *program, *output);
    return std::unexpected(
        AppError::invalid_input(pipeline::classify_download_error(output->stderr_tail).text()));
  }
  auto info = media::parse_source_info(output->stdout_text);
  if (!info) return std::unexpected(AppError::invalid_input(info.error()));
  // Tested after parsing, since only the downloader's answer tells a live stream from a finished
  // video.
  if (info->is_live) {
    return std::unexpected(
        AppError::invalid_input("This is a live stream. Try again once it has ended."));
  }
  return url_probe(*info, link);
}

std::optional<std::string> pick_video_file(const app::AppHandle* app) {
  if (app == nullptr || !app->dialogs) return std::nullopt;
  const platform::FileFilter videos{
      "Video", {"mp4", "mov", "m4v", "mkv", "webm", "avi", "mpg", "mpeg", "wmv", "flv"}};
  auto path = app->dialogs->open_file(videos);
  if (!path) return std::nullopt;
  return path->string();
}

std::expected<void, std::string> open_in_browser(const app::AppHandle* app,
                                                 std::string_view address) {
  if (address.size() < 8 || !address.starts_with("https://")) {
    return std::unexpected(std::string("Only https addresses are opened."));
  }
  if (app == nullptr || !app->launcher) {
    return std::unexpected(std::string("could not open the browser: no browser launcher"));
  }
  auto opened = app->launcher->open_url(address);
  if (!opened) return std::unexpected("could not open the browser: " + opened.error());
  return {};
}

std::expected<void, AppError> open_own_video_page(const app::AppHandle* app,
                                                  media::OwnVideoSite site) {
  auto opened = open_in_browser(app, media::own_video_page_url(site));
  if (!opened) return std::unexpected(AppError::internal(opened.error()));
  return {};
}

std::expected<void, AppError> open_video_search(const app::AppHandle* app,
                                                media::SearchPlatform platform,
                                                std::string_view query) {
  auto address = media::video_search_url(platform, query);
  if (!address) return std::unexpected(address.error());
  auto opened = open_in_browser(app, *address);
  if (!opened) return std::unexpected(AppError::internal(opened.error()));
  return {};
}

std::optional<std::string> read_clipboard_video_link(const app::AppHandle* app) {
  if (app == nullptr || !app->clipboard) return std::nullopt;
  return media::clipboard_video_link(*app->clipboard);
}

std::expected<void, AppError> copy_to_clipboard(const app::AppHandle* app, std::string_view text,
                                                const std::optional<std::string>& html) {
  // Sizes are bytes, not characters, and each text is measured by itself: exactly 50,000,000 bytes
  // passes and one more is refused, even if the other text is short.
  if (text.size() > kMaxClipboardCopyBytes || (html && html->size() > kMaxClipboardCopyBytes)) {
    return std::unexpected(AppError::invalid_input("That is too large to copy."));
  }
  if (app == nullptr || !app->clipboard) {
    return std::unexpected(AppError::internal("could not copy: this window has no clipboard"));
  }
  // The choice depends on whether `html` is present, not on its content: an empty HTML string
  // still takes the write_html path.
  auto written = html ? app->clipboard->write_html(*html, text) : app->clipboard->write_text(text);
  if (!written)
    return std::unexpected(AppError::internal("could not copy: " + written.error().message()));
  return {};
}

}  // namespace quillory::commands
