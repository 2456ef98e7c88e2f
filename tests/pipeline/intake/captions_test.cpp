/*
 * Runs the subtitles stage against a scripted downloader and checks which caption track it asks
 * for and what it leaves in the job folder. A test makes a job, saves the probed languages, writes
 * the track a real download would leave, queues a reply and then runs the stage. The results are
 * subs.vtt for the text, the subs.auto marker for automatic captions and subs.language for the
 * chosen code. Missing captions fail the stage for other people's videos, while an own video goes
 * on without them. The last test covers the search for the downloaded file by itself.
 */
#include "pipeline/intake/captions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "media/source_info.hpp"
#include "pipeline/intake/download_args.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace captions_test {

namespace fs = std::filesystem;
using jobs::StageError;
using records::SourceKind;
using testing::read_file;
using testing::write_file;
using Reply = testing::FakeProcessRunner::Reply;

constexpr std::string_view kLink = "https://www.youtube.com/watch?v=abc";

class CaptionsStageTest : public testing::MediaStageTest {
 protected:
  // Makes a new context for each call, so a test can run the stage several times over the same job
  // folder.
  std::expected<void, StageError> run() {
    auto ctx = context(records::Stage::subtitles);
    return run_subtitles_stage(services(), *ctx);
  }

  // Saves the languages from which the stage picks its track. A second call sets new ones for the
  // next run.
  void probed(std::vector<std::string> human, std::vector<std::string> automatic,
              std::optional<std::string> language = "en-US") {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(media::save_source_info(job_dir(), {.title = "t",
                                                    .language = std::move(language),
                                                    .subtitle_langs = std::move(human),
                                                    .auto_caption_langs = std::move(automatic)}));
  }

  // What the downloader leaves for one track; the scripted run writes nothing.
  void downloaded(std::string_view code) {
    write_file(job_dir() / ("subs." + std::string(code) + ".vtt"), "WEBVTT\n");
  }

  // Uses the real argument builder, whose literal output the DownloaderArgs tests pin. What is
  // compared here is therefore the choice of track that the stage passes on.
  Argv args_for(CaptionChoice choice) {
    return subtitle_download_args(kLink, choice, job_dir() / "subs",
                                  program_path(sidecar::Sidecar::ffmpeg))
        .value();
  }

  bool exists(std::string_view name) { return fs::exists(job_dir() / name); }
};

TEST_F(CaptionsStageTest, SomeoneElsesVideoPrefersHumanCaptions) {
  make_job(std::string(kLink), SourceKind::youtube);
  // The video's language is en-US by default, so the human en-US track wins over "de", which is
  // listed first, and over both automatic ones.
  probed({"de", "en-US"}, {"en", "en-orig"});
  write_file(job_dir() / "subs.auto", "");  // left by an earlier run
  downloaded("en-US");
  runner_.replies.push_back({});
  ASSERT_TRUE(run());
  ASSERT_EQ(runner_.ran.size(), 1u);
  EXPECT_EQ(runner_.ran[0].program, program_path(sidecar::Sidecar::yt_dlp));
  EXPECT_EQ(runner_.ran[0].args, args_for({"en-US", false}));
  EXPECT_EQ(read_file(job_dir() / "subs.vtt"), "WEBVTT\n");
  // The track is moved to subs.vtt, not copied, so its language-coded name is gone afterwards.
  EXPECT_FALSE(exists("subs.en-US.vtt"));
  EXPECT_FALSE(exists("subs.auto"));
}

TEST_F(CaptionsStageTest, AutomaticCaptionsLeaveTheMarker) {
  make_job(std::string(kLink), SourceKind::youtube);
  probed({}, {"en", "en-orig"});
  downloaded("en-orig");
  runner_.replies.push_back({});
  ASSERT_TRUE(run());
  // Both automatic codes fit the en-US video, and the "-orig" one is taken although "en" is listed
  // first.
  EXPECT_EQ(runner_.ran[0].args, args_for({"en-orig", true}));
  EXPECT_TRUE(exists("subs.vtt"));
  EXPECT_TRUE(exists("subs.auto"));
  EXPECT_EQ(read_file(job_dir() / "subs.language"), "en-orig");
}

TEST_F(CaptionsStageTest, OnlyTheChosenTrackIsTakenAndAFailedMoveIsRetried) {
  make_job(std::string(kLink), SourceKind::youtube);
  probed({"en"}, {});
  write_file(job_dir() / "subs.de.vtt", "WEBVTT\n\nstale");  // another language, left behind
  // The run succeeds but leaves no English track. The stage must report missing captions and not
  // settle for the German file.
  runner_.replies.push_back({});
  auto none = run();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), no_captions_error());
  EXPECT_FALSE(exists("subs.vtt"));

  downloaded("en");
  // A file cannot be renamed over a directory, and the entry inside also keeps a plain remove from
  // clearing the way.
  fs::create_directories(job_dir() / "subs.vtt" / "in-the-way");  // the move cannot replace it
  runner_.replies.push_back({});
  auto failed = run();
  ASSERT_FALSE(failed);
  // The track itself was downloaded, so a failed move may be tried again, unlike the missing
  // captions above.
  EXPECT_EQ(failed.error().kind(), StageError::Kind::retryable);
  EXPECT_TRUE(failed.error().text().starts_with("could not keep the captions: "))
      << failed.error().text();
}

TEST_F(CaptionsStageTest, RequiredCaptionsFailures) {
  const StageError no_captions = no_captions_error();
  EXPECT_EQ(no_captions.text().size(), 218u);
  struct Case {
    std::string_view name;
    bool probe_file;
    // None means the stage must end before it starts the downloader.
    std::optional<Reply> reply;
    StageError error;
  };
  for (auto& c : std::to_array<Case>({
           {"no source.json", false, std::nullopt, no_captions},
           {"no caption language", true, std::nullopt, no_captions},
           {"downloader left no track", true, Reply{}, no_captions},
           {"downloader failed", true,
            Reply{.stderr_lines = {"ERROR: HTTP Error 429: Too Many Requests"}, .code = 1},
            StageError::retryable("The site is rate-limiting requests. Retrying shortly.")},
       })) {
    SCOPED_TRACE(c.name);
    make_job(std::string(kLink), SourceKind::direct);
    // Only probe_file may decide whether the stage finds a probe result, so any earlier one is
    // cleared.
    fs::remove(job_dir() / "source.json");
    // A case with a reply offers "en", which is chosen as the English fallback since the video has
    // no language. A case without one offers no track at all.
    if (c.probe_file)
      probed(c.reply ? std::vector<std::string>{"en"} : std::vector<std::string>{}, {});
    if (c.reply) runner_.replies.push_back(*c.reply);
    // The runner's list grows over all the cases, so each case counts only what it added.
    size_t runs_before = runner_.ran.size();
    EXPECT_EQ(run().error(), c.error);
    EXPECT_EQ(runner_.ran.size() - runs_before, c.reply ? 1u : 0u);
    EXPECT_FALSE(exists("subs.vtt"));
    EXPECT_FALSE(exists("subs.auto"));
    ASSERT_TRUE(db::delete_job_row(pool_, job_.id));
  }
}

TEST_F(CaptionsStageTest, OwnVideoCaptionsAreAShortcutOnly) {
  make_job(std::string(kLink), SourceKind::youtube, {.own_video = true});
  probed({}, {"en-orig"});
  ASSERT_TRUE(run());  // automatic captions are not fetched: the speech is recognised
  EXPECT_TRUE(runner_.ran.empty());

  probed({"en"}, {});
  // The same kind of failure that ends the stage for a direct link is only logged here: the stage
  // succeeds, and the warning carries both error lines.
  runner_.replies.push_back(Reply{.stderr_lines = {"first", "ERROR: odd"}, .code = 1});
  util::LogCapture logs;
  ASSERT_TRUE(run());
  EXPECT_EQ(runner_.ran.back().args, args_for({"en", false}));
  auto lines = logs.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      util::LogLine{"quillory_lib::pipeline::download", spdlog::level::warn,
                                    "subtitle download failed, falling back to transcription: "
                                    "first\nERROR: odd"}),
            lines.end());

  write_file(job_dir() / "subs.auto", "");  // the own-video branch leaves the marker alone
  downloaded("en");
  runner_.replies.push_back({});
  ASSERT_TRUE(run());
  EXPECT_TRUE(exists("subs.vtt"));
  EXPECT_TRUE(exists("subs.auto"));
}

// No reply is queued and no probe result is saved: a local file needs neither, and even an old
// marker stays.
TEST_F(CaptionsStageTest, LocalFileIsLeftAlone) {
  make_job((dir_ / "talk.mp4").string(), SourceKind::file);
  write_file(job_dir() / "subs.auto", "");
  ASSERT_TRUE(run());
  EXPECT_TRUE(runner_.ran.empty());
  EXPECT_TRUE(exists("subs.auto"));
}

TEST(FindDownloadedCaptions, OnlyTheChosenLanguagesTrack) {
  testing::TempDir dir;
  // A folder that does not exist gives no track, not an exception.
  EXPECT_EQ(find_downloaded_captions(dir / "missing", "de"), std::nullopt);
  // Near misses for "de": no language, no base name, another language, an extension in capitals
  // and an unfinished download.
  for (std::string_view name :
       {"subs.vtt", ".vtt", "subs.en.vtt", "subs.de.VTT", "subs.de.vtt.part"}) {
    write_file(dir / std::string(name), "");
  }
  EXPECT_EQ(find_downloaded_captions(dir.path(), "de"), std::nullopt);
  write_file(dir / "subs.de.vtt", "");
  EXPECT_EQ(find_downloaded_captions(dir.path(), "de"), dir / "subs.de.vtt");
}

}  // namespace captions_test
}  // namespace quillory::pipeline
