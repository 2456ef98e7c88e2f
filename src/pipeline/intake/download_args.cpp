/*
 * Builds the argument lists for the downloader and ffprobe, and reads meaning into what the
 * downloader prints back. The builders that take a link test it first and then resolve their
 * paths, so a caller gets either a complete list or an error, and no program is started here.
 * parse_progress_line depends on the template that build_download_args passes, so the two must
 * change together. The caption choosers walk the source's code lists in their given order,
 * human-made before automatic, and their result is what subtitle_download_args asks for. Nothing
 * is remembered between calls.
 */
#include "pipeline/intake/download_args.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <system_error>

#include "util/fsio.hpp"
#include "util/parse_number.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"

namespace quillory::pipeline {
namespace fs = std::filesystem;
using jobs::StageError;
namespace {

constexpr std::string_view kUnsupportedLink =
    "This link isn't a video page Quillory can read. Try the direct video URL.";
// Any other failure of the downloader: what it said goes to the log only.
constexpr std::string_view kDownloaderFailed =
    "The video downloader could not get this video. Try again later, or try the direct video "
    "URL.";
// The closing space belongs to the prefix: parse_progress_line cuts off exactly this many
// characters. It must stay equal to the start of kProgressTemplate.
constexpr std::string_view kProgressPrefix = "PROGRESS ";
// The order of the fields is the order parse_progress_line indexes them in: 0 downloaded, 1 total,
// 2 estimate. A value the downloader lacks is printed as "NA", which keeps the later ones in their
// places.
constexpr std::string_view kProgressTemplate =
    "PROGRESS %(progress.downloaded_bytes)s %(progress.total_bytes)s "
    "%(progress.total_bytes_estimate)s";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && util::iequals(text.substr(0, prefix.size()), prefix);
}

// Copies each view into a string of its own, so the list does not depend on the lifetime of the
// texts passed in.
void append(Argv& args, std::initializer_list<std::string_view> more) {
  args.insert(args.end(), more.begin(), more.end());
}

// An "-o" value is an output template, where "%" starts a field: a "%" in
// a folder name ("50% done") must stay a "%".
std::string output_template(std::string_view path) {
  // "/v/50% done/video.mp4" becomes "/v/50%% done/video.mp4", which the downloader turns back into
  // the single "%" when it fills in the template.
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Called before any path is resolved, so for a bad link together with a bad path the user hears
// about the link.
std::expected<void, StageError> check_link(std::string_view link) {
  if (!is_web_link(link)) {
    return std::unexpected(StageError::permanent(std::string(unsupported_link_message())));
  }
  return {};
}

// A site's caption code becomes part of a file name and a --sub-langs
// pattern (a regular expression): any other character means no track.
bool usable(std::string_view code) { return util::is_safe_id(code); }

// For "en", both "en" and "en-US" qualify but "eng" does not, because the character after the
// language must be "-". The size test comes first so that this character exists when it is read.
bool qualifies(std::string_view code, std::string_view language) {
  if (!usable(code)) return false;
  return code == language || (code.size() > language.size() && code.starts_with(language) &&
                              code[language.size()] == '-');
}

// List order decides, not closeness: for "en" in the list "en-GB", "en" the result is "en-GB".
// find_auto_caption_language ranks an exact match higher instead.
std::optional<std::string> first_qualifying(const std::vector<std::string>& codes,
                                            std::string_view language) {
  for (const auto& code : codes) {
    if (qualifies(code, language)) return code;
  }
  return std::nullopt;
}

// The text before the first "-" ("en" of "en-US").
std::string_view base_language(std::string_view language) {
  // Without a "-", find gives npos and substr returns the whole text, so "en" stays "en".
  return language.substr(0, language.find('-'));
}

bool is_known(const std::optional<std::string>& job_language) {
  return job_language && *job_language != "auto";
}

}  // namespace

std::expected<std::string, StageError> absolute_arg(const fs::path& path) {
  auto text = util::absolute_text(path);
  if (!text) return std::unexpected(StageError::permanent(text.error().message()));
  return std::move(*text);
}

bool is_web_link(std::string_view link) {
  // The prefix check keeps libcurl from guessing a scheme or reading a
  // relative path; the parse refuses spaces, control bytes and bad hosts.
  if (!starts_with_ignoring_case(link, "http://") && !starts_with_ignoring_case(link, "https://"))
    return false;
  return util::parse_url(link).has_value();
}

std::string_view unsupported_link_message() { return kUnsupportedLink; }

// --ignore-config keeps the user's own downloader settings from changing the output, and
// --no-playlist takes just the video when a link names both a video and its playlist.
// --no-warnings leaves the error lines that classify_download_error searches free of warnings.
Argv downloader_common_args() {
  return {"--ignore-config", "--no-exec", "--no-playlist", "--no-warnings"};
}

std::expected<Argv, StageError> build_metadata_args(std::string_view link) {
  if (auto ok = check_link(link); !ok) return std::unexpected(ok.error());
  Argv args = downloader_common_args();
  // "-J" prints the metadata as one JSON document on standard output and downloads nothing.
  args.emplace_back("-J");
  args.emplace_back(link);
  return args;
}

// --newline gives each progress update its own line instead of overwriting the last one, which a
// line reader needs. The format asks for separate picture and sound streams and falls back to a
// single file holding both. In the sort order the codec comes before the resolution, so a 480-line
// H.264 stream is taken ahead of a 720-line VP9 one.
std::expected<Argv, StageError> build_download_args(std::string_view link, const fs::path& output,
                                                    const fs::path& ffmpeg) {
  if (auto ok = check_link(link); !ok) return std::unexpected(ok.error());
  auto output_text = absolute_arg(output);
  if (!output_text) return std::unexpected(output_text.error());
  auto ffmpeg_text = absolute_arg(ffmpeg);
  if (!ffmpeg_text) return std::unexpected(ffmpeg_text.error());
  Argv args = downloader_common_args();
  // "<=?" lets a format of unknown height through (a link straight to a
  // video file has none), while known heights stay capped at 720.
  append(args, {"--newline", "--no-part", "--progress-template", kProgressTemplate, "-f",
                "bv*[height<=?720]+ba/b[height<=?720]", "-S", "vcodec:h264,res,acodec:m4a",
                "--merge-output-format", "mp4", "--ffmpeg-location"});
  args.push_back(std::move(*ffmpeg_text));
  args.emplace_back("-o");
  // Only the "-o" value is a template. The ffmpeg path goes in as it is, since doubling a "%"
  // there would name another file.
  args.push_back(output_template(*output_text));
  args.emplace_back(link);
  return args;
}

std::expected<Argv, StageError> subtitle_download_args(std::string_view link,
                                                       const CaptionChoice& choice,
                                                       const fs::path& output_base,
                                                       const fs::path& ffmpeg) {
  if (auto ok = check_link(link); !ok) return std::unexpected(ok.error());
  auto base_text = absolute_arg(output_base);
  if (!base_text) return std::unexpected(base_text.error());
  auto ffmpeg_text = absolute_arg(ffmpeg);
  if (!ffmpeg_text) return std::unexpected(ffmpeg_text.error());
  Argv args = downloader_common_args();
  append(args, {"--skip-download", "--write-subs", "--sub-langs"});
  // Not tested again here, so the choice must come from choose_caption_language: the characters it
  // lets through stand for themselves in a regular expression, and "en-US" is matched literally.
  args.push_back(choice.language);
  append(args, {"--sub-format", "vtt", "--convert-subs", "vtt"});
  // --write-subs covers human-made tracks alone; an automatic one is fetched only with this option
  // as well.
  if (choice.automatic) args.emplace_back("--write-auto-subs");
  // A site's SRT or TTML track is converted by ffmpeg.
  args.emplace_back("--ffmpeg-location");
  args.push_back(std::move(*ffmpeg_text));
  args.emplace_back("-o");
  args.push_back(output_template(*base_text));
  args.emplace_back(link);
  return args;
}

std::expected<Argv, StageError> ffprobe_args(const fs::path& file) {
  auto file_text = absolute_arg(file);
  if (!file_text) return std::unexpected(file_text.error());
  return Argv{"-v",           "error",         "-print_format",     "json",
              "-show_format", "-show_streams", "file:" + *file_text};
}

std::expected<Argv, StageError> ffprobe_packet_args(const fs::path& file,
                                                    std::string_view stream_specifier) {
  auto file_text = absolute_arg(file);
  if (!file_text) return std::unexpected(file_text.error());
  // "p=0" drops the section name in front of each line, leaving "12.480000,0.040000", the form
  // packet_end_ms reads.
  return Argv{"-v",
              "error",
              "-select_streams",
              std::string(stream_specifier),
              "-show_entries",
              "packet=pts_time,duration_time",
              "-of",
              "csv=p=0",
              "file:" + *file_text};
}

// "PROGRESS 50 200 NA" gives 0.25 and "PROGRESS 50 NA 100" gives 0.5, but "PROGRESS 50 0 100"
// gives none, because a readable total of 0 keeps the estimate from being used.
std::optional<double> parse_progress_line(std::string_view line) {
  if (!line.starts_with(kProgressPrefix)) return std::nullopt;
  auto pieces = util::unicode::split_white_space(line.substr(kProgressPrefix.size()));
  // A piece that is absent counts the same as one that does not parse, so a short line needs no
  // test of its own.
  auto piece = [&](size_t i) {
    return i < pieces.size() ? util::parse_real(pieces[i]) : std::nullopt;
  };
  auto downloaded = piece(0);
  if (!downloaded) return std::nullopt;
  double divisor = 0;
  if (auto total = piece(1)) {
    divisor = *total;  // a readable total decides, even 0
  } else if (auto estimate = piece(2)) {
    divisor = *estimate;
  }
  // Written as a negation so that a NaN divisor is refused too; "divisor <= 0" would let it
  // through.
  if (!(divisor > 0)) return std::nullopt;
  double fraction = *downloaded / divisor;
  if (std::isnan(fraction)) return std::nullopt;
  // The downloaded count can pass an estimate: 120 of an estimated 100 is reported as 1.0.
  return std::clamp(fraction, 0.0, 1.0);
}

// The first matching row wins, so the general network row must stay last: "Unable to download
// webpage: HTTP Error 404" contains needles of two rows and has to end as permanent. The needles
// are written in lower case because the text is lowered before the search.
StageError classify_download_error(std::string_view error_text) {
  struct Row {
    std::array<std::string_view, 5> needles;
    StageError::Kind kind;
    std::string_view message;
  };
  // A page the site says is not there (404, 410) is as gone as a removed
  // video: another attempt cannot find it.
  static constexpr std::array<Row, 5> kRows = {{
      {{"private video", "sign in to confirm your age", "members-only", "login required"},
       StageError::Kind::permanent,
       "This video is private or needs you to be signed in, so Quillory can't access it."},
      {{"video unavailable", "this video is not available", "has been removed", "http error 404",
        "http error 410"},
       StageError::Kind::permanent,
       "This video is unavailable or has been removed."},
      {{"unsupported url"}, StageError::Kind::permanent, kUnsupportedLink},
      {{"http error 429", "too many requests"},
       StageError::Kind::retryable,
       "The site is rate-limiting requests. Retrying shortly."},
      {{"unable to download", "timed out", "temporary failure", "connection"},
       StageError::Kind::retryable,
       "Couldn't reach the video site. Check your internet connection."},
  }};
  std::string lower = util::unicode::to_lower(error_text);
  for (const Row& row : kRows) {
    for (std::string_view needle : row.needles) {
      // Rows with fewer than five needles are padded with empty views, and an empty needle is
      // found in any text. Without this skip the first row would claim every error.
      if (needle.empty() || lower.find(needle) == std::string::npos) continue;
      std::string message(row.message);
      return row.kind == StageError::Kind::permanent ? StageError::permanent(std::move(message))
                                                     : StageError::retryable(std::move(message));
    }
  }
  return StageError::retryable(std::string(kDownloaderFailed));
}

std::optional<std::string> choose_subtitle_language(
    const media::SourceInfo& info, const std::optional<std::string>& job_language) {
  // A known job language is final: with "de" wanted and only "en" listed the result is none, with
  // no fall back to English.
  if (is_known(job_language)) return first_qualifying(info.subtitle_langs, *job_language);
  // The video's language is cut to its base, so a video in "en-US" also accepts "en-GB". The job's
  // language above is compared whole.
  if (info.language) {
    if (auto code = first_qualifying(info.subtitle_langs, base_language(*info.language)))
      return code;
  }
  return first_qualifying(info.subtitle_langs, "en");
}

std::optional<CaptionChoice> choose_caption_language(
    const media::SourceInfo& info, const std::optional<std::string>& job_language) {
  // A human-made track in any accepted language, even the English fallback, ends the search before
  // the automatic list is looked at.
  if (auto code = choose_subtitle_language(info, job_language)) {
    return CaptionChoice{std::move(*code), false};
  }
  const auto& codes = info.auto_caption_langs;
  std::optional<std::string> code;
  if (is_known(job_language)) {
    code = find_auto_caption_language(codes, *job_language);
  } else {
    // With the job's language unknown, the order is the video's language, the first usable "-orig"
    // track, then English. For the codes "en", "de-orig" and no video language the result is
    // "de-orig".
    if (info.language) code = find_auto_caption_language(codes, base_language(*info.language));
    for (size_t i = 0; !code && i < codes.size(); ++i) {
      if (usable(codes[i]) && codes[i].ends_with("-orig")) code = codes[i];
    }
    if (!code) code = find_auto_caption_language(codes, "en");
  }
  if (!code) return std::nullopt;
  return CaptionChoice{std::move(*code), true};
}

// Separate passes make rank count before list position: from "en-US", "en", "en-orig" the code
// "en" picks "en-orig", though it is listed last.
std::optional<std::string> find_auto_caption_language(const std::vector<std::string>& codes,
                                                      std::string_view code) {
  std::string orig = std::string(code) + "-orig";
  for (const auto& c : codes) {
    if (usable(c) && c == orig) return c;
  }
  for (const auto& c : codes) {
    if (usable(c) && c == code) return c;
  }
  for (const auto& c : codes) {
    if (qualifies(c, code) && c != code) return c;
  }
  return std::nullopt;
}

}  // namespace quillory::pipeline
