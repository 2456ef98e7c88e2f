// The job commands: creating a job, listing and reading jobs, and steering
// one through the status machine (pause, resume, cancel, retry, delete).
//
// create_job checks, before anything is stored, the own-video answer, that
// the source is one link or path (no control character inside, nor in a
// link a format character, line or paragraph separator, space other than
// U+0020 or character shown as nothing; white space at its ends is
// trimmed; a link of at most 8 KiB), and that this computer can carry the
// job out: a speech model, what the AI mode needs (a local writing model,
// or a cloud provider whose client can be made; nothing is sent to it), a
// local vision model where screenshots are inspected here; then it
// replaces the brand-voice texts
// with a snapshot of the chosen stored voice and hands the job to the queue,
// which stores and announces it. A refused job leaves no row, event or wake-up. The control
// commands are the queue's steps of the same name. Bodies of the command
// table: any command thread, any number at once; `env.state` is required.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "error.hpp"
#include "records/job.hpp"

namespace quillory::commands {

// The job as stored. invalid_input with one sentence for the first check
// that fails; not_found "That brand voice no longer exists." for a
// `brand_voice_id` no stored voice has; internal when the voices cannot be
// read; enqueue_job's errors unchanged (a source that is neither an http(s)
// link nor an existing file).
std::expected<records::Job, AppError> create_job(const app::CallEnv& env, records::NewJob input);

// Every job, newest first.
std::expected<std::vector<records::Job>, AppError> list_jobs(const app::CallEnv& env);
// not_found "job {id}" for an unknown id.
std::expected<records::Job, AppError> get_job(const app::CallEnv& env, std::string id);

std::expected<records::Job, AppError> pause_job(const app::CallEnv& env, std::string id);
std::expected<records::Job, AppError> resume_job(const app::CallEnv& env, std::string id);
std::expected<records::Job, AppError> cancel_job(const app::CallEnv& env, std::string id);
std::expected<records::Job, AppError> retry_job(const app::CallEnv& env, std::string id);
std::expected<void, AppError> delete_job(const app::CallEnv& env, std::string id);

}  // namespace quillory::commands
