// A job on a real database file with its job folder, and the pipeline
// services of the media stages around a scripted process runner: stand-in program
// files that the probe cache already vouches for (so nothing is started to
// check them), and one disk with plenty of room.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/database.hpp"
#include "db/jobs.hpp"
#include "jobs/events.hpp"
#include "jobs/stage.hpp"
#include "pipeline/common/services.hpp"
#include "pipeline/fake_process_runner.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace quillory::testing {

class MediaStageTest : public ::testing::Test {
 protected:
  MediaStageTest() {
    for (auto sidecar :
         {sidecar::Sidecar::yt_dlp, sidecar::Sidecar::ffmpeg, sidecar::Sidecar::ffprobe}) {
      auto path = program_path(sidecar);
      write_file(path, "#!/bin/sh\n");
      probes_.remember(path, *sidecar::file_stamp(path));
    }
  }

  std::filesystem::path program_path(sidecar::Sidecar sidecar) const {
    return dir_ / "bin" / std::string(sidecar::program_name(sidecar));
  }

  // Stores a queued job and creates its folder.
  void make_job(std::optional<std::string> source, std::optional<records::SourceKind> kind,
                records::JobOptions options = {}) {
    job_ = records::new_job("0f8fad5b-d9cb-469f-a165-70867728950e", std::move(source), kind,
                            std::move(options), 1000);
    auto inserted = db::insert_job(pool_, job_);
    ASSERT_TRUE(inserted) << inserted.error().text();
    std::filesystem::create_directories(job_dir());
  }

  std::filesystem::path job_dir() const { return projects_ / job_.id; }

  std::unique_ptr<jobs::StageContext> context(records::Stage stage) {
    return std::make_unique<jobs::StageContext>(job_, job_dir(), control_, pool_, events_, stage,
                                                clock_);
  }

  pipeline::PipelineServices services() {
    return {.data_dir = folders_.data_dir,
            .folders = folders_,
            .probe_cache = &probes_,
            .processes = processes_,
            .disks = &disks_};
  }

  static db::Pool open_pool(const TempDir& dir) {
    auto pool = db::open_database(dir / "quillory.db");
    if (!pool) throw std::runtime_error(pool.error().text());
    return std::move(*pool);
  }

  TempDir dir_;
  std::filesystem::path projects_ = dir_ / "projects";  // the job folders' folder
  db::Pool pool_ = open_pool(dir_);
  records::Job job_;
  std::shared_ptr<jobs::JobControl> control_ = std::make_shared<jobs::JobControl>();
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
  util::FakeClock clock_;
  FakeProcessRunner runner_;
  pipeline::ProcessRunner* processes_ = &runner_;  // tests of real runs point it elsewhere
  sidecar::ProbeCache probes_;
  sidecar::SidecarFolders folders_{dir_ / "data", dir_ / "bin"};
  platform::FixedDiskList disks_{{{"/", 1e15, 1e15}}};
};

}  // namespace quillory::testing
