// The stage dispatcher: the job worker's StageRunner for the real program.
//
// run_stage picks the body of the context's stage and returns its outcome,
// but a failure while the job's stop request stands is returned as
// interrupted: a stop ends the model calls in flight, and the body may see
// the ended call as its failure. It writes nothing and reports no progress
// (the bodies do that and test the stop request themselves). The write
// stage runs the fast article for a job of depth `fast` and the
// section-by-section article otherwise.
//
// One thing is kept between calls: when the audio or the transcription
// stage of a job starts while its scenes stage is still to run, the scene
// pass over its video starts beside it (EarlyScenePass), and the scenes
// stage takes that pass's outcome (whether the scenes stage is done is read
// from its marker and "scenes.json"). The pass stops with the job's stop
// request and is dropped when the job's run ends. No pass is started when
// ffmpeg cannot be used: the stages then say why themselves.
//
// While the scenes stage waits for that pass, the stills of the candidate
// moments its cuts have settled are taken ahead (StillsAhead), batch by
// batch, and the frames stage of the same job moves them in instead of
// taking them again; they are dropped when the scenes stage runs again or
// the job's run ends. The batches started are waited for before the scenes
// stage goes on.
//
// A thorough job's first write calls go ahead too (WriteAhead): its
// verdicts are listed from the first planning stage of the run on, and its
// sections' transcript fixes are sent once the frame matching stage starts
// (the outline then stands); the write stage takes them, and they are
// dropped when the job's run ends.
//
// Runs on the worker's thread. The services are borrowed and outlive the
// runner; their process runner must be safe to call from a second thread.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/common/services.hpp"
#include "pipeline/frames/stills_ahead.hpp"
#include "pipeline/intake/early_scene_pass.hpp"
#include "pipeline/write/write_ahead.hpp"

namespace quillory::pipeline {

class PipelineRunner final : public jobs::StageRunner {
 public:
  explicit PipelineRunner(const PipelineServices& services) : services_(services) {}

  std::expected<void, jobs::StageError> run_stage(jobs::StageContext& context) override;
  void job_run_ended(const records::Job& job) override;

 private:
  std::expected<void, jobs::StageError> run_stage_body(jobs::StageContext& context);
  // Starts the job's scene pass unless it runs already or is not wanted.
  void start_scene_pass(const jobs::StageContext& context);
  // The job's pass started ahead, handed over; none when there is none.
  std::unique_ptr<EarlyScenePass> take_scene_pass(const records::Job& job);
  // Takes stills of the moments `pass` settles until it ends or the job is
  // stopped, and keeps them for the job's frames stage.
  void take_stills_ahead(const jobs::StageContext& context, EarlyScenePass& pass);

  // How long the wait for new cuts lasts before queued stills are offered
  // again to batches that may have ended.
  static constexpr std::chrono::milliseconds kCutWait{200};

  const PipelineServices& services_;
  std::string scene_pass_job_;                  // the job whose pass scene_pass_ holds
  std::unique_ptr<EarlyScenePass> scene_pass_;  // none: no pass running ahead
  // Starts the job's write calls ahead unless they run already or are not
  // wanted (write_ahead.hpp: thorough jobs with a router only).
  void start_write_ahead(const jobs::StageContext& context);
  // The job's write calls ahead, handed over; none when there are none.
  std::unique_ptr<WriteAhead> take_write_ahead(const records::Job& job);

  std::string stills_ahead_job_;                // the job whose stills stills_ahead_ holds
  std::unique_ptr<StillsAhead> stills_ahead_;   // none: no stills taken ahead
  std::string write_ahead_job_;                 // the job whose calls write_ahead_ makes
  std::unique_ptr<WriteAhead> write_ahead_;     // none: nothing sent ahead for the write stage
};

}  // namespace quillory::pipeline
