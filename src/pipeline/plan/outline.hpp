// The outline stage: the article planned from the video's topics. The
// article's size comes from the job's target length and the video's
// duration; the model is asked for an outline of that size, its reply is
// checked (one repair turn), completed with left-out chapters and tidied;
// an outline built from the topics stands in when the model gives none,
// none worth keeping or far too few sections. Stored as "outline.json".
// Fast jobs get a stub outline without sections and no model request.
//
// Reads "topics.json" and, when it can, "source.json" (title, duration,
// chapters); writes "outline.json" once, at the end, so a run that fails
// leaves an earlier file as it was. The stop request is not polled, but a
// stop that ends the model request in flight ends the stage as interrupted.
// Runs on the job worker's thread through the router under the job's
// routing ("outline"). Warnings go to quillory_lib::pipeline::outline.
#pragma once

#include <expected>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

// The stage body. Permanent when "topics.json" cannot be read, a prompt does
// not render or "outline.json" cannot be written, each with that failure's
// text; a provider's failure as stage_error_from_ai makes it. Requires:
// services.ai set (thorough jobs).
std::expected<void, jobs::StageError> build_outline(const PipelineServices& services,
                                                    jobs::StageContext& context);

}  // namespace quillory::pipeline
