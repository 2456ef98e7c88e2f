#include "pipeline/frames/understanding.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

#include "ai/ai_error.hpp"
#include "db/transcript.hpp"
#include "media/face_detector.hpp"
#include "media/frames_file.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "pipeline/frames/describe.hpp"
#include "pipeline/frames/faces.hpp"
#include "pipeline/frames/frames_note.hpp"
#include "prompts/languages.hpp"
#include "text/captions.hpp"
#include "util/fsio.hpp"
#include "util/json_codec.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::frame_understanding";
// Speech this close to a frame counts as said at that frame.
constexpr int64_t kSpokenWindowMs = 5000;

std::vector<media::Segment> load_segments(const std::filesystem::path& job_dir) {
  auto text = util::read_file_bytes(job_dir / "transcript.json");
  if (!text) return {};
  auto transcript = util::json::read_json<media::Transcript>(*text);
  if (!transcript) return {};
  return std::move(transcript->segments);
}

bool face_hiding_asked(const records::JobOptions& options) {
  return options.hide_faces != records::HideFaces::off ||
         (options.screenshot_prompt && !options.screenshot_prompt->empty());
}

// The English name of the language the article is written in, when it is
// known and not English. Captions are written in it.
std::string caption_language(const jobs::StageContext& context) {
  const std::string code = job_article_language(context).code().value_or("en");
  return code == "en" ? std::string() : prompts::language_name(code);
}

// The describing phase over the frames without a caption.
class Describing {
 public:
  Describing(jobs::StageContext& context, std::vector<media::FrameRecord>& frames)
      : context_(context),
        frames_(frames),
        segments_(load_segments(context.job_dir)),
        caption_language_(caption_language(context)),
        work_(frames_to_describe(frames, context.job_dir)),
        total_(frames.size()),
        done_(total_ - work_.size()) {}

  // The stage's end when describing ended it early: success (nothing
  // written) or an error. None when every result was handled.
  std::optional<std::expected<void, StageError>> run(ai::AiRouter& router) {
    const size_t at_once =
        RoutedCompleter(router, context_).most_at_once(ai::RouteStep::describe_frames);
    run_in_flight<DescribeOutcome>(
        work_.size(), at_once,
        [&](size_t i, const util::CancelToken& abandoned) {
          const FrameToDescribe& item = work_[i];
          if (!item.picture)
            return DescribeOutcome{
                i, std::unexpected(ai::AiError::bad_output(item.picture.error().message()))};
          // A stop request cancels the requests in flight; their results are dropped.
          util::CancelToken cancel([&, abandoned] {
            return context_.control->stop_requested() || abandoned.cancelled();
          });
          RoutedCompleter completer(router, context_, cancel);
          return describe_frame(i, *item.picture, completer, caption_language_);
        },
        [&](size_t, DescribeOutcome outcome) { return handle(std::move(outcome)); });
    return end_;
  }

  size_t failed() const { return failed_; }
  // What the model's answers did, when every frame that failed had answers
  // that could not be used: the most frequent kind.
  std::optional<UnusableAnswer> unusable_answers() const {
    size_t unusable = 0;
    for (size_t count : unusable_) unusable += count;
    if (failed_ == 0 || unusable != failed_) return std::nullopt;
    const auto most = std::ranges::max_element(unusable_);
    return static_cast<UnusableAnswer>(most - unusable_.begin());
  }
  // The error every frame of this run failed with, when there was one error
  // for all of them (kind and text; a rate limit's wait aside).
  std::optional<ai::AiError> common_error() const {
    if (failed_ == 0 || failed_ != work_.size() || !same_error_) return std::nullopt;
    return first_error_;
  }

 private:
  bool handle(DescribeOutcome outcome) {
    if (context_.control->stop_requested()) {
      (void)media::save_frames(context_.job_dir, frames_);
      end_ = std::unexpected(StageError::interrupted());
      return false;
    }
    const bool was_first = std::exchange(first_, false);
    media::FrameRecord& frame = frames_[work_[outcome.index].index];
    if (outcome.described) {
      record(frame, *outcome.described);
    } else if (!settle_error(frame, outcome.described.error(), was_first)) {
      return false;
    } else if (outcome.unusable) {
      ++unusable_[static_cast<size_t>(*outcome.unusable)];
    }
    ++done_;
    if (done_ % 10 == 0) (void)media::save_frames(context_.job_dir, frames_);
    jobs::report_progress(context_, static_cast<double>(done_) / total_,
                          fmt::format("{}/{} frames", done_, total_));
    return true;
  }

  void record(media::FrameRecord& frame, const Described& d) {
    std::string spoken;
    for (const std::string& text :
         segment_texts_between(segments_, frame.timestamp_ms - kSpokenWindowMs,
                               frame.timestamp_ms + kSpokenWindowMs)) {
      if (!spoken.empty()) spoken += ' ';
      spoken += text;
    }
    std::string visible = text::drop_covered_parts(d.visible_text, spoken);
    context_.events->frame_described(
        {context_.job.id, frame.id, d.caption, d.frame_type, d.usefulness});
    frame.caption = d.caption;
    frame.frame_type = d.frame_type;
    frame.usefulness = d.usefulness;
    frame.visible_text = visible.empty() ? std::nullopt : std::optional(std::move(visible));
  }

  // False when the error ends the stage (end_ is then set).
  bool settle_error(const media::FrameRecord& frame, const ai::AiError& e, bool was_first) {
    using K = ai::AiError::Kind;
    if (e.kind() == K::other && was_first && done_ == 0) {
      // How a missing vision model shows: nothing can be described.
      if (!face_hiding_asked(context_.job.options)) {
        jobs::report_progress(context_, 1.0, "Frames will not be described: " + e.text());
        // The job ends done without screenshots: its warnings say why.
        if (auto kept = keep_frames_note(context_.job_dir, frames_not_described_sentence(e.text()));
            !kept) {
          util::get_logger(kLogTarget)
              ->warn("the reason the frames were not described could not be kept: {}",
                     kept.error().message());
        }
        end_ = std::expected<void, StageError>();
      } else {
        end_ = std::unexpected(
            StageError::permanent("Hiding faces in screenshots needs a vision model. " + e.text()));
      }
      return false;
    }
    if (e.kind() == K::auth || e.kind() == K::privacy) {
      end_ = std::unexpected(StageError::permanent(ai::ai_error_user_message(e)));
      return false;
    }
    if (ai::is_network_fault(e)) {
      // The router has tried this frame again; the others would wait as long.
      (void)media::save_frames(context_.job_dir, frames_);
      end_ = std::unexpected(jobs::stage_error_from_ai(e));
      return false;
    }
    ++failed_;
    if (!first_error_) {
      first_error_ = e;
    } else if (first_error_->kind() != e.kind() || first_error_->text() != e.text() ||
               first_error_->local() != e.local()) {
      same_error_ = false;
    }
    util::get_logger(kLogTarget)
        ->warn("frame {} could not be described: {}", frame.id, ai::fmt_ai_error(e));
    return true;
  }

  jobs::StageContext& context_;
  std::vector<media::FrameRecord>& frames_;
  const std::vector<media::Segment> segments_;
  const std::string caption_language_;
  const std::vector<FrameToDescribe> work_;
  const size_t total_;
  size_t done_;
  size_t failed_ = 0;
  // Frames that failed for answers that could not be used, by kind.
  std::array<size_t, kUnusableAnswerKinds> unusable_{};
  std::optional<ai::AiError> first_error_;  // of the first frame that failed
  bool same_error_ = true;                  // every failure so far was first_error_
  bool first_ = true;
  std::optional<std::expected<void, StageError>> end_;
};

}  // namespace

std::string unusable_answers_sentence(UnusableAnswer what, size_t failed, size_t total) {
  std::string_view did = "its answers were not JSON";
  if (what == UnusableAnswer::wrong_form) did = "its answers lacked the fields asked for";
  if (what == UnusableAnswer::empty_caption) did = "its answers had no caption";
  return fmt::format(
      "The vision model did not answer in the form asked ({}) on {} of {} frames. Try a larger "
      "vision model or another provider under AI Models.",
      did, failed, total);
}

std::vector<FrameToDescribe> frames_to_describe(std::span<const media::FrameRecord> frames,
                                                const std::filesystem::path& job_dir) {
  std::vector<FrameToDescribe> out;
  for (size_t i = 0; i < frames.size(); ++i)
    if (!frames[i].caption) out.push_back({i, media::frame_picture_path(job_dir, frames[i])});
  return out;
}

std::vector<std::string> segment_texts_between(std::span<const media::Segment> segments,
                                               int64_t from, int64_t to) {
  std::vector<std::string> out;
  for (const media::Segment& s : segments)
    if (s.end_ms >= from && s.start_ms <= to) out.push_back(s.text);
  return out;
}

std::expected<void, StageError> run_frame_understanding_stage(const PipelineServices& services,
                                                              jobs::StageContext& context) {
  if (!services.ai) return std::unexpected(StageError::permanent("no AI service"));
  auto text = util::read_file_bytes(context.job_dir / media::kFramesFile);
  if (!text) return std::unexpected(StageError::permanent(text.error().message()));
  auto parsed = media::parse_frame_records(*text);
  if (!parsed) return std::unexpected(StageError::permanent(parsed.error().text()));
  std::vector<media::FrameRecord> frames = std::move(*parsed);
  drop_frames_note(context.job_dir);
  if (frames.empty()) return {};

  Describing describing(context, frames);
  if (auto end = describing.run(*services.ai)) return *end;
  if (frames.size() > 3 && describing.failed() * 2 > frames.size()) {
    // Answers that could not be used will not mend with more runs of the same model.
    if (auto unusable = describing.unusable_answers())
      return std::unexpected(StageError::retryable_once(
          unusable_answers_sentence(*unusable, describing.failed(), frames.size())));
    // One cause for every frame (a provider that is down, a rate limit) is
    // told in its own words.
    if (auto common = describing.common_error())
      return std::unexpected(jobs::stage_error_from_ai(*common));
    return std::unexpected(StageError::retryable(fmt::format(
        "the vision model failed on {} of {} frames", describing.failed(), frames.size())));
  }

  if (face_hiding_asked(context.job.options)) {
    std::unique_ptr<media::FaceDetector> own;
    const media::FaceDetector* detector = services.faces;
    if (!detector) detector = (own = media::new_cascade_face_detector()).get();
    auto hidden = hide_faces_in_frames(*services.ai, *detector, context, frames);
    if (!hidden) return std::unexpected(hidden.error());
  }

  if (auto saved = media::save_frames(context.job_dir, frames); !saved)
    return std::unexpected(StageError::permanent(saved.error().message()));
  if (auto stored = db::replace_frames(context.db, context.job.id, frames); !stored)
    return std::unexpected(StageError::retryable(stored.error().text()));
  return {};
}

}  // namespace quillory::pipeline
