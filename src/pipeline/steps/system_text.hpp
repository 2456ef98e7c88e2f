// The system text every review step that sends one shares (the extras and
// FAQ steps of both write stages): the job's system prompt at one fixed
// size, whatever the article's. Pure; any thread.
#pragma once

#include <expected>
#include <string>

#include "jobs/stage_error.hpp"
#include "records/job.hpp"
#include "text/language.hpp"

namespace quillory::pipeline {

// The job's system prompt for 200 words per section and 1000 in total.
// Permanent with the rendering's text when it does not render.
std::expected<std::string, jobs::StageError> review_system_text(const records::JobOptions& options,
                                                                text::Translating translating);

}  // namespace quillory::pipeline
