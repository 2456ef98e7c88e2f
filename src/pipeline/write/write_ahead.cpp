/*
 * Starts write stage requests early in two ways: a background thread lists the verdicts from
 * construction on, and send_fixes passes the transcript fixes to the early request store. Both go
 * through one completer, whose cancel token reads the job's stop request and this object's own
 * ending flag. Failures to read or prepare input are dropped here, as the write stage does the
 * same work again.
 */
#include "pipeline/write/write_ahead.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "media/frames_file.hpp"
#include "media/transcript_file.hpp"
#include "pipeline/write/drafting.hpp"
#include "pipeline/write/parts_folder.hpp"
#include "pipeline/write/run_values.hpp"
#include "pipeline/write/section_prep.hpp"
#include "util/log.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {
namespace {

constexpr std::string_view kFixAhead = "transcript_fix";

// The verdicts of the job into "verdicts.json"; nothing on any failure,
// which the write stage meets again and reports.
void list_verdicts_ahead(const PipelineServices& services, Completer& completer,
                         const jobs::StageContext& context) {
  // An exception that left a thread's function would end the process, so it is caught and logged
  // here.
  try {
    auto transcript = media::load_transcript(context.job_dir);
    if (!transcript) return;
    std::vector<media::FrameRecord> frames;
    if (auto loaded = media::load_frames(context.job_dir)) frames = std::move(*loaded);
    (void)list_run_verdicts(completer, context, transcript->segments, frames, transcript->language,
                            run_transcript_budget(services, context));
  } catch (const std::exception& e) {
    util::get_logger(kWriteLogTarget)->warn("the verdicts could not be listed ahead: {}", e.what());
  }
}

}  // namespace

// The context is built anew with the write stage as its stage, because the object is made while a
// planning stage is running. The cancel token captures `this`, so the object must stay where it
// was made.
WriteAhead::WriteAhead(const PipelineServices& services, const jobs::StageContext& context)
    : services_(services),
      context_(context.job, context.job_dir, context.control, context.db, context.events,
               records::Stage::write, context.clock),
      completer_(*services.ai, context_.job.routing, context_.job.options.ai_mode,
                 util::CancelToken(
                     [this] { return ending_.load() || context_.control->stop_requested(); })) {
  // Without a thread, verdicts_ is not joinable, and both the wait and the destructor return at
  // once.
  if (writing::load_verdicts(context_.job_dir, writing::VerdictFile::verdicts)) return;
  verdicts_ = std::jthread([this] { list_verdicts_ahead(services_, completer_, context_); });
}

WriteAhead::~WriteAhead() {
  // The flag has to be set before the join: it cancels the listing's calls, where a join alone
  // would wait for the listing to run its full course.
  ending_ = true;
  if (verdicts_.joinable()) verdicts_.join();
}

void WriteAhead::send_fixes() {
  auto inputs = read_write_inputs(context_.job_dir, context_.job.options.content_type);
  if (!inputs) return;
  auto values = values_before_verdicts(services_, context_, *inputs);
  if (!values) return;
  SendAheadCompleter ahead(completer_, early_, std::string(kFixAhead));
  for (std::size_t i = 0; i < inputs->outline.sections.size(); ++i) {
    if (read_part(values->parts_folder, inputs->outline.sections[i], PartPass::drafted)) continue;
    // The write stage prepares its sections with this same function, so both start from the same
    // excerpt. The fixed text is discarded here; what counts is the request sent through `ahead`.
    // A section that fails to prepare is passed over and the loop goes on.
    auto material = prepare_section(context_.job.options, *inputs, *values, i);
    if (material) (void)fixed_excerpt(ahead, *inputs, i, *material);
  }
}

void WriteAhead::wait_for_verdicts() {
  // The check lets this be called again, and lets the destructor run after it, since a thread can
  // be joined only once.
  if (verdicts_.joinable()) verdicts_.join();
}

}  // namespace quillory::pipeline
