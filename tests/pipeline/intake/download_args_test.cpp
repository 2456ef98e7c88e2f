/*
 * Pins the functions that prepare downloader runs and read their results, calling them directly
 * without starting a program. Argument lists are compared whole, so order counts as much as
 * content, and each builder that takes a link must refuse one that is not a web link. The progress
 * tests read the lines that the download run's own template prints. The remaining tables cover how
 * the downloader's error text becomes a retryable or permanent error, and which caption track is
 * picked from the probed languages.
 */
#include "pipeline/intake/download_args.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "support/comma_locale.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
using jobs::StageError;

constexpr std::string_view kLink = "https://www.youtube.com/watch?v=abc";

// The shared arguments come first and the link last. "--ignore-config" keeps a user's own yt-dlp
// settings from changing the run.
TEST(DownloaderArgs, MetadataRun) {
  EXPECT_EQ(downloader_common_args(),
            (Argv{"--ignore-config", "--no-exec", "--no-playlist", "--no-warnings"}));
  EXPECT_EQ(build_metadata_args(kLink).value(),
            (Argv{"--ignore-config", "--no-exec", "--no-playlist", "--no-warnings", "-J",
                  std::string(kLink)}));
}

TEST(DownloaderArgs, DownloadRun) {
  auto args = build_download_args(kLink, "/jobs/j1/video.mp4", "/opt/q/bin/ffmpeg");
  ASSERT_TRUE(args);
  // The template prints the word PROGRESS and three fields, the form parse_progress_line expects,
  // and "--newline" gives each report its own line. The format takes the best video up to 720
  // lines high plus the best audio, or else a combined file within the same limit; the "?" also
  // admits formats of unknown height.
  EXPECT_EQ(*args,
            (Argv{"--ignore-config", "--no-exec", "--no-playlist", "--no-warnings", "--newline",
                  "--no-part", "--progress-template",
                  "PROGRESS %(progress.downloaded_bytes)s %(progress.total_bytes)s "
                  "%(progress.total_bytes_estimate)s",
                  "-f", "bv*[height<=?720]+ba/b[height<=?720]", "-S", "vcodec:h264,res,acodec:m4a",
                  "--merge-output-format", "mp4", "--ffmpeg-location", "/opt/q/bin/ffmpeg", "-o",
                  "/jobs/j1/video.mp4", std::string(kLink)}));
  // Relative paths are handed over as absolute ones.
  auto relative = build_download_args(kLink, "j1/./video.mp4", "bin/ffmpeg");
  ASSERT_TRUE(relative);
  // Index 15 is the value after "--ffmpeg-location" and index 17 the one after "-o". An argument
  // added ahead of them shifts both.
  EXPECT_EQ((*relative)[15], (fs::current_path() / "bin/ffmpeg").string());
  // The "./" in the middle is dropped as well.
  EXPECT_EQ((*relative)[17], (fs::current_path() / "j1/video.mp4").string());
  // "-o" takes an output template: a "%" of the path is doubled there only.
  auto percent = build_download_args(kLink, "/data/50% done/j1/video.mp4", "/opt/100%/ffmpeg");
  ASSERT_TRUE(percent);
  EXPECT_EQ((*percent)[15], "/opt/100%/ffmpeg");
  EXPECT_EQ((*percent)[17], "/data/50%% done/j1/video.mp4");
}

TEST(DownloaderArgs, CaptionRun) {
  Argv common = downloader_common_args();
  Argv human = common;
  human.insert(human.end(), {"--skip-download", "--write-subs", "--sub-langs", "en-US",
                             "--sub-format", "vtt", "--convert-subs", "vtt", "--ffmpeg-location",
                             "/opt/q/bin/ffmpeg", "-o", "/jobs/j1/subs", std::string(kLink)});
  EXPECT_EQ(
      subtitle_download_args(kLink, {"en-US", false}, "/jobs/j1/subs", "/opt/q/bin/ffmpeg").value(),
      human);
  Argv automatic = common;
  // Automatic captions add "--write-auto-subs" and keep "--write-subs". As in the download run,
  // the percent sign is doubled for "-o" but not in the ffmpeg path.
  automatic.insert(automatic.end(),
                   {"--skip-download", "--write-subs", "--sub-langs", "en-orig", "--sub-format",
                    "vtt", "--convert-subs", "vtt", "--write-auto-subs", "--ffmpeg-location",
                    "/opt/100%/ffmpeg", "-o", "/data/50%% done/subs", std::string(kLink)});
  EXPECT_EQ(
      subtitle_download_args(kLink, {"en-orig", true}, "/data/50% done/subs", "/opt/100%/ffmpeg")
          .value(),
      automatic);
}

TEST(DownloaderArgs, FfprobeInputIsAFileUrl) {
  // The name holds a space and "-i", yet stays one argument.
  EXPECT_EQ(ffprobe_args("/videos/-i talk.mp4").value(),
            (Argv{"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                  "file:/videos/-i talk.mp4"}));
  // This is a relative file name that looks like a link. It is made absolute and prefixed, so
  // ffprobe opens a file and not a network address.
  EXPECT_EQ(ffprobe_args("http:x.mp4").value().back(),
            "file:" + (fs::current_path() / "http:x.mp4").string());
}

TEST(DownloaderArgs, OnlyWebLinksReachTheDownloader) {
  // Refused are an empty text, options posing as links, other schemes, plain paths, a missing
  // scheme or host, and blanks or line breaks. A leading dash matters most, since yt-dlp would
  // take such a text as an option.
  for (std::string_view link :
       {"", "-o/tmp/x", "--exec=rm", "file:///etc/passwd", "ftp://example.com/v", "/tmp/v.mp4",
        "https://", "https:// example.com", "https://example.com/\nx", "example.com/v"}) {
    SCOPED_TRACE(link);
    StageError refused = StageError::permanent(std::string(unsupported_link_message()));
    EXPECT_FALSE(is_web_link(link));
    // Each builder checks the link for itself, so a caller that skipped is_web_link gets the same
    // permanent error.
    EXPECT_EQ(build_metadata_args(link).error(), refused);
    EXPECT_EQ(build_download_args(link, "/j/video.mp4", "/b/ffmpeg").error(), refused);
    EXPECT_EQ(subtitle_download_args(link, {"en", false}, "/j/subs", "/b/ffmpeg").error(), refused);
  }
  // The scheme is matched in either case, and a port, a query or a fragment is allowed.
  for (std::string_view link :
       {"http://127.0.0.1:8080/page", "HTTPS://Example.com", "https://vimeo.com/123?x=1#t"}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(is_web_link(link));
  }
}

TEST(ProgressLine, Fractions) {
  // With a decimal comma in force, a locale-aware reader would stop at the "." of "2.5e2" and
  // yield 2 in place of 250, so the expected 250 / 1000 = 0.25 would fail.
  testing::CommaDecimalLocale german;  // byte counts read with "." whatever the locale
  struct Case {
    std::string_view line;
    std::optional<double> fraction;
  };
  // The estimate is used only when the total is NA: 500 of 2000 gives 0.25. A total of 0 or -1
  // gives no fraction even though an estimate follows. Results are held within 0 and 1, so 1500 of
  // 1000 gives 1.0 and -5 gives 0.0. The third field may be absent, and the prefix must be
  // followed by a space, not a tab.
  for (const auto& c : std::to_array<Case>({
           {"PROGRESS 500 1000 NA", 0.5},
           {"PROGRESS 500 NA 2000", 0.25},
           {"PROGRESS 500 NA NA", std::nullopt},
           {"PROGRESS NA 1000 1200", std::nullopt},
           {"PROGRESS 500 0 1000", std::nullopt},
           {"PROGRESS 500 -1 1000", std::nullopt},
           {"PROGRESS 500", std::nullopt},
           {"PROGRESS 1500 1000 NA", 1.0},
           {"PROGRESS -5 1000 NA", 0.0},
           {"PROGRESS  500   1000", 0.5},
           {"PROGRESS 2.5e2 +1e3", 0.25},
           {"PROGRESS nan 1000 NA", std::nullopt},
           {"progress 1 2 3", std::nullopt},
           {"PROGRESS", std::nullopt},
           {"PROGRESS\t1 2 3", std::nullopt},
           {"[download]  50.0% of 10MiB", std::nullopt},
       })) {
    SCOPED_TRACE(c.line);
    // Exact comparison works because 0, 0.25, 0.5 and 1 have exact binary forms.
    EXPECT_EQ(parse_progress_line(c.line), c.fraction);
  }
}

TEST(ClassifyDownloadError, Table) {
  constexpr std::string_view kPrivate =
      "This video is private or needs you to be signed in, so Quillory can't access it.";
  constexpr std::string_view kGone = "This video is unavailable or has been removed.";
  constexpr std::string_view kUnsupported =
      "This link isn't a video page Quillory can read. Try the direct video URL.";
  constexpr std::string_view kRate = "The site is rate-limiting requests. Retrying shortly.";
  constexpr std::string_view kNetwork =
      "Couldn't reach the video site. Check your internet connection.";
  constexpr std::string_view kOther =
      "The video downloader could not get this video. Try again later, or try the direct video "
      "URL.";
  struct Case {
    std::string_view error_text;
    StageError expected;
  };
  auto permanent = [](std::string_view t) { return StageError::permanent(std::string(t)); };
  auto retryable = [](std::string_view t) { return StageError::retryable(std::string(t)); };
  // A specific cause wins over the general "unable to download": status 429 means rate limiting,
  // 404 and 410 mean gone for good, and 403 stays a network error worth a retry. Case is ignored,
  // as "Sign In To Confirm" shows. A text that says both "unavailable" and "is private" counts as
  // gone.
  for (const auto& c : std::to_array<Case>({
           {"ERROR: [youtube] abc: Private video. Sign in", permanent(kPrivate)},
           {"ERROR: Sign In To Confirm Your Age", permanent(kPrivate)},
           {"ERROR: members-only content", permanent(kPrivate)},
           {"ERROR: [site] abc: Video unavailable. This video is private", permanent(kGone)},
           {"ERROR: This video has been removed by the uploader", permanent(kGone)},
           {"ERROR: Unsupported URL: https://example.com", permanent(kUnsupported)},
           {"ERROR: unable to download video data: HTTP Error 429: Too Many Requests",
            retryable(kRate)},
           {"ERROR: unable to download video data: HTTP Error 403: Forbidden", retryable(kNetwork)},
           // A page that is not there stays so: no retry.
           {"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found",
            permanent(kGone)},
           {"ERROR: unable to download video data: HTTP Error 410: Gone", permanent(kGone)},
           {"first\nERROR: Connection reset by peer", retryable(kNetwork)},
           // Anything else: one sentence, none of the downloader's words.
           {"", retryable(kOther)},
           {"first line\nERROR: something odd\r\n", retryable(kOther)},
           {"first line\n\n", retryable(kOther)},
           {"one\ntwo\nThree Strange", retryable(kOther)},
       })) {
    SCOPED_TRACE(c.error_text);
    EXPECT_EQ(classify_download_error(c.error_text), c.expected);
  }
}

// Fills just the three fields that the choice depends on in these tables and leaves the rest at
// their defaults.
media::SourceInfo with_langs(std::optional<std::string> language, std::vector<std::string> subs,
                             std::vector<std::string> autos) {
  return {.language = std::move(language),
          .subtitle_langs = std::move(subs),
          .auto_caption_langs = std::move(autos)};
}

TEST(CaptionLanguage, ChoiceTable) {
  struct Case {
    std::string_view name;
    media::SourceInfo info;
    // None and "auto" both leave the choice to the video's language and then English. Another
    // value is the only language tried.
    std::optional<std::string> job_language;
    std::optional<CaptionChoice> choice;
    std::optional<std::string> human;  // choose_subtitle_language alone
  };
  using V = std::vector<std::string>;
  // A video language is cut to its first part, so en-US finds "en-orig", but a job language is
  // not, so pt-BR does not find "pt". Among human tracks the first match in list order wins, which
  // is why "en-GB" beats a later "en". An "EN" video still gets "en", through the English fallback
  // and not through a match.
  const auto cases = std::to_array<Case>({
      {"video language picks human en-US",
       with_langs("en-US", V{"de", "en-US"}, V{"en", "en-orig"}), std::nullopt,
       CaptionChoice{"en-US", false}, "en-US"},
      {"no human: the video's own track", with_langs("en-US", V{}, V{"en", "en-orig"}),
       std::nullopt, CaptionChoice{"en-orig", true}, std::nullopt},
      {"English fallback", with_langs("fr", V{"en"}, V{}), std::nullopt, CaptionChoice{"en", false},
       "en"},
      {"job language tries only itself", with_langs("fr", V{"en"}, V{"de", "fr-orig", "fr"}), "fr",
       CaptionChoice{"fr-orig", true}, std::nullopt},
      {"job language prefix is exact", with_langs(std::nullopt, V{"pt"}, V{}), "pt-BR",
       std::nullopt, std::nullopt},
      {"job language matches a region code", with_langs(std::nullopt, V{"de", "en-GB", "en"}, V{}),
       "en", CaptionChoice{"en-GB", false}, "en-GB"},
      {"auto is no job language", with_langs("fr", V{"en"}, V{}), "auto",
       CaptionChoice{"en", false}, "en"},
      {"Auto is a language code", with_langs("fr", V{"en"}, V{}), "Auto", std::nullopt,
       std::nullopt},
      {"video language before -orig", with_langs("en", V{}, V{"de-orig", "en"}), std::nullopt,
       CaptionChoice{"en", true}, std::nullopt},
      {"no video language: -orig", with_langs(std::nullopt, V{}, V{"de-orig", "en"}), std::nullopt,
       CaptionChoice{"de-orig", true}, std::nullopt},
      {"automatic English last", with_langs("ja", V{}, V{"de", "en-US"}), std::nullopt,
       CaptionChoice{"en-US", true}, std::nullopt},
      {"nothing at all", with_langs("en", V{}, V{}), std::nullopt, std::nullopt, std::nullopt},
      {"case matters", with_langs("EN", V{"en"}, V{}), std::nullopt, CaptionChoice{"en", false},
       "en"},
      // Codes become a file name and a --sub-langs pattern: other characters mean no track.
      {"unsafe human codes are skipped", with_langs("en", V{"en.*", "en/../x", "en"}, V{}),
       std::nullopt, CaptionChoice{"en", false}, "en"},
      {"an unsafe code is no caption language", with_langs("en", V{"en-US|.*"}, V{"en .*"}),
       std::nullopt, std::nullopt, std::nullopt},
      {"unsafe -orig codes are skipped", with_langs(std::nullopt, V{}, V{"x$-orig", "de-orig"}),
       std::nullopt, CaptionChoice{"de-orig", true}, std::nullopt},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_caption_language(c.info, c.job_language), c.choice);
    // This function sees human tracks alone, so it gives none in the rows where an automatic track
    // is chosen.
    EXPECT_EQ(choose_subtitle_language(c.info, c.job_language), c.human);
  }
}

// The list is searched once for "-orig", then for the exact code, then for a regional one, so the
// kind of match counts before the position.
TEST(CaptionLanguage, AutomaticPassesAreSeparate) {
  using V = std::vector<std::string>;
  EXPECT_EQ(find_auto_caption_language(V{"en", "en-GB", "en-orig"}, "en"), "en-orig");
  // The exact code wins although the regional one is listed first.
  EXPECT_EQ(find_auto_caption_language(V{"en-GB", "en"}, "en"), "en");
  EXPECT_EQ(find_auto_caption_language(V{"en-GB", "en-US"}, "en"), "en-GB");
  // Sharing the first letters is not enough: a longer code must go on with a hyphen.
  EXPECT_EQ(find_auto_caption_language(V{"eng", "de"}, "en"), std::nullopt);
  // Codes with "*", "?" or a letter outside ASCII are passed over, even where "-orig" would have
  // come first.
  EXPECT_EQ(find_auto_caption_language(V{"en-orig*", "en?", "en-\u00E9", "en-GB"}, "en"), "en-GB");
}

}  // namespace
}  // namespace quillory::pipeline
