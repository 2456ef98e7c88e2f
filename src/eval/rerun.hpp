// The "rerun" mode: an existing job of a data folder run again from a
// chosen stage on its stored inputs. The markers of that stage and of every
// later one are removed (outputs and earlier markers stay), the job is
// forced to `failed` and handed to the queue's retry step; the worker then
// skips every stage still done. The set-up and the end of run are the main
// mode's; no "JOB=" line and no status lines, "FAILED: <error>" for a job
// that fails again.
//
// Runs on the calling thread; the worker runs on its own.
#pragma once

#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "app/services.hpp"
#include "eval/command_line.hpp"
#include "eval/program_end.hpp"
#include "eval/run.hpp"
#include "records/job.hpp"

namespace quillory::eval {

// The stage whose snake_case name equals the text with "-" made "_",
// compared exactly; none for any other text.
std::optional<records::Stage> rerun_start_stage(std::string_view stage_text);

// The fatal stop for a stage text that names no stage: "stage" with
// "there is no stage \"<text>\"; the stages are probe, download, …" (all
// fourteen in order).
EvalStop unknown_stage_stop(std::string_view stage_text);

// The exit code (0 done, 1 failed or cancelled), or a fatal stop: an unknown
// stage (unknown_stage_stop, before anything is opened), the set-up's,
// "retry" (an id that is not a UUID, before anything is touched, or the
// retry step's refusal), "job" (the status update or a read while waiting).
// `keep` receives the services, as for the main mode.
std::expected<int, EvalStop> rerun_eval_job(const RerunArgs& rerun, EvalSeams seams, std::FILE* out,
                                            ProgramEnd& keep);

}  // namespace quillory::eval
