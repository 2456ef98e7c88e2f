// A job ready for one stage run, for tests of the intake stage bodies: a
// temp folder with a migrated database holding the job's row, the job
// folder, a stop request, a recording sink, a fake clock and a probe cache.
//
// Programs come one of two ways: fake_ffmpeg() plants an "ffmpeg" file the
// cache already trusts (nothing is probed) for use with the scripted
// runner; real_programs() looks them up in /usr/bin and runs them for real.
// One thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/database.hpp"
#include "db/jobs.hpp"
#include "jobs/stage.hpp"
#include "pipeline/fake_process_runner.hpp"
#include "pipeline/services.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/uuid.hpp"

namespace quillory::testing {

class IntakeStageFixture {
 public:
  explicit IntakeStageFixture(jobs::JobOptions options = {}) {
    auto pool = db::open_database(dir / "quillory.db");
    EXPECT_TRUE(pool) << pool.error().text();
    pool_ = std::make_unique<db::Pool>(std::move(*pool));
    job.id = util::random_uuid();
    job.source_url = (dir / "talk.mp4").string();
    job.source_kind = jobs::SourceKind::file;
    job.options = std::move(options);
    auto inserted = db::insert_job(*pool_, job);
    EXPECT_TRUE(inserted) << inserted.error().text();
    job_dir = dir / "projects" / job.id;
    std::filesystem::create_directories(job_dir);
    services.data_dir = dir / "data";
    services.folders.data_dir = services.data_dir;
    services.probe_cache = &cache;
    services.processes = &runner;
  }

  // An empty "ffmpeg" in a program folder, trusted without a probe.
  void fake_ffmpeg() {
    auto program = dir / "bin" / "ffmpeg";
    write_file(program, "");
    services.folders.program_dir = program.parent_path();
    cache.remember(program, *sidecar::file_stamp(program));
  }

  // The Debian programs, run for real.
  void real_programs() {
    services.folders.program_dir = "/usr/bin";
    services.processes = &system_runner;
  }

  std::unique_ptr<jobs::StageContext> context(jobs::Stage stage) {
    return std::make_unique<jobs::StageContext>(job, job_dir, control, *pool_, events, stage,
                                                clock);
  }

  const db::Pool& pool() const { return *pool_; }

  TempDir dir;
  jobs::Job job;
  std::filesystem::path job_dir;
  std::shared_ptr<jobs::JobControl> control = std::make_shared<jobs::JobControl>();
  std::shared_ptr<jobs::RecordingEventSink> events = std::make_shared<jobs::RecordingEventSink>();
  util::FakeClock clock;
  sidecar::ProbeCache cache;
  FakeProcessRunner runner;
  pipeline::SystemProcessRunner system_runner;
  pipeline::PipelineServices services;

 private:
  std::unique_ptr<db::Pool> pool_;
};

}  // namespace quillory::testing
