// The topics stage: the transcript cut into overlapping windows, the topics
// of each window named by the model, merged by a second call when there is
// more than one window, and rebuilt from the chapters or equal slices when
// they cover too little of a video longer than two minutes; stored as
// "topics.json" in the job folder. Fast jobs store an empty list.
//
// Reads "transcript.json" and, when it can, "source.json" (its duration,
// title and chapters); writes "topics.json" once, at the end, so a run that
// fails or is stopped leaves no file behind. The windows are asked side by
// side, as many at once as the router takes; each window answered reports
// k / (n + 1), "Reading the transcript: {k} of {n} parts done", k counting
// the windows answered. The stop request is read before each window, and a
// stop that ends the model requests in flight also ends the stage as
// interrupted. The calls carry no system text: naming the topics of a
// transcript needs none of the writers' rules. Runs on the job worker's
// thread and threads of its own, through the router under the job's
// routing ("segment").
// Warnings go to quillory_lib::pipeline::topics.
#pragma once

#include <expected>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

// The stage body. Permanent when the transcript cannot be read, holds no
// speech, has times that all lie before the video's start, a prompt does not
// render or "topics.json" cannot be written; a provider's failure as
// stage_error_from_ai makes it. Requires: services.ai set (thorough jobs).
std::expected<void, jobs::StageError> segment_topics(const PipelineServices& services,
                                                     jobs::StageContext& context);

}  // namespace quillory::pipeline
