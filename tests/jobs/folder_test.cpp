/*
 * Checks how a job folder tells which stages are finished, and which jobs work with a video file.
 * A stage counts as done when its marker exists and, if it has an output file, that file is there
 * and not empty.
 */
#include "jobs/folder.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quillory::jobs {

using records::Job;
using records::SourceKind;
using records::Stage;

namespace {

using testing::TempDir;
using testing::write_file;

// The marker's content does not matter; an empty file is enough.
void mark(const std::filesystem::path& dir, Stage stage) {
  write_file(stage_marker_path(dir, stage), "");
}

TEST(JobFolder, MarkerPath) {
  EXPECT_EQ(stage_marker_path("/p/j", Stage::frame_understanding),
            std::filesystem::path("/p/j/.stages/frame_understanding.done"));
}

TEST(JobFolder, StageDoneRules) {
  TempDir dir;
  const auto& d = dir.path();
  EXPECT_FALSE(stage_done(d, Stage::probe, UsesVideo::yes));  // nothing yet
  write_file(d / "topics.json", "[]");
  EXPECT_FALSE(stage_done(d, Stage::topics, UsesVideo::yes));  // output without marker
  mark(d, Stage::topics);
  EXPECT_TRUE(stage_done(d, Stage::topics, UsesVideo::yes));
  mark(d, Stage::transcribe);
  write_file(d / "transcript.json", "");
  EXPECT_FALSE(stage_done(d, Stage::transcribe, UsesVideo::yes));  // empty output
  mark(d, Stage::download);
  EXPECT_FALSE(stage_done(d, Stage::download, UsesVideo::yes));  // no video.mp4
  // Same folder and same marker as the line before: the flag alone changes the answer.
  EXPECT_TRUE(stage_done(d, Stage::download, UsesVideo::no));    // captions-only job
  mark(d, Stage::illustrate);
  EXPECT_TRUE(stage_done(d, Stage::illustrate, UsesVideo::yes));  // marker alone
}

TEST(JobFolder, UsesVideo) {
  Job job;
  job.source_kind = SourceKind::youtube;
  EXPECT_EQ(uses_video(job), UsesVideo::no);
  job.options.own_video = true;
  EXPECT_EQ(uses_video(job), UsesVideo::yes);
  // Cleared again, so that the source kind alone decides the next answer.
  job.options.own_video.reset();
  job.source_kind = SourceKind::file;
  EXPECT_EQ(uses_video(job), UsesVideo::yes);
}

}  // namespace
}  // namespace quillory::jobs
