// The assemble stage, the last of a job: "article.json" and "frames.json"
// become the editor document, stored as the job's one article with a first
// "generated" revision, its word count that of the document (as every later
// save counts it); then the job row takes the article's title and the
// program's prompt version, and the stage reports "article ready".
//
// Runs on the job worker's thread. Reads two files of the job folder and
// writes none; every database write goes through the context's pool.
#pragma once

#include <expected>

#include "jobs/stage.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

// Permanent: "article.json" cannot be read (the system's reason alone, no
// path) or is not an article (the reader's line); nothing is written then.
// A missing or broken "frames.json" counts as no frames. Retryable
// "internal error: …": storing the article failed (the job's earlier
// article stays as it was), or one of the two job-row updates after it
// failed (the new article stays stored).
std::expected<void, jobs::StageError> run_assemble_stage(const PipelineServices& services,
                                                         jobs::StageContext& context);

}  // namespace quillory::pipeline
