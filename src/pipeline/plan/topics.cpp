/*
 * Turns a stored transcript into a stored list of topics with the help of a model. segment_topics
 * loads the input and drives the rest: find_topics asks about each window in parallel and joins
 * the answers in window order, merge_topics has the model combine them when there were several
 * windows, and with_enough_coverage swaps in a list made without the model when too little of the
 * video is covered. A failed call, an unrendered prompt or a stop ends the run with an error,
 * while a reply that is merely unusable is replaced by topics made from the transcript.
 * TopicsInput is filled once and then only read, which lets the windows share it.
 */
#include "pipeline/plan/topics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "media/source_info.hpp"
#include "media/transcript_file.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "pipeline/plan/topic_rules.hpp"
#include "pipeline/steps/outline_rules.hpp"
#include "prompts/languages.hpp"
#include "prompts/render.hpp"
#include "text/transcript_range.hpp"
#include "util/json_write.hpp"
#include "util/log.hpp"
#include "util/saturating.hpp"
#include "util/unicode.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

namespace unicode = util::unicode;
using jobs::StageError;
using nlohmann::json;
using writing::Topic;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::topics";
constexpr uint64_t kWindowWordBudget = 3500;
// The coverage check starts at a duration of 120000 ms; one of 119999 ms is still let through.
constexpr int64_t kLongestUncheckedMs = 119'999;
constexpr double kLeastCoverage = 0.6;
constexpr std::string_view kWholeVideoTitle = "Full video";
constexpr std::string_view kNoSpeech =
    "No speech was found in this video, so there is nothing to write an article from.";
constexpr std::string_view kTimesBeforeStart =
    "the transcript's times are not valid: every segment ends before the start of the video";
constexpr std::string_view kInventedBoundaries =
    "boundaries must be timestamps from the topics you were given";

// What a run reads before its first model request.
struct TopicsInput {
  std::vector<media::Segment> segments;
  std::optional<media::SourceInfo> source;  // none when "source.json" is missing or broken
  int64_t duration_ms = 0;
};

// One segment with non-blank text is enough. An empty list gives false, and segment_topics relies
// on that to keep empty lists away from video_duration.
bool has_speech(std::span<const media::Segment> segments) {
  return std::ranges::any_of(
      segments, [](const media::Segment& s) { return !unicode::trim(s.text).empty(); });
}

// The source's duration when it gives one, else the latest segment end;
// at most 100 hours, since it sizes the windows, the merge's range and the
// whole-video topic. Requires: segments not empty.
int64_t video_duration(const std::optional<media::SourceInfo>& source,
                       std::span<const media::Segment> segments) {
  // A source that gives 0 or a negative duration is treated like a missing one.
  if (source && source->duration_ms > 0) return media::working_duration_ms(source->duration_ms);
  // The maximum is searched for rather than read from the last segment, so the result does not
  // depend on the order of the segments. It can be negative here, which segment_topics tests for.
  return media::working_duration_ms(std::ranges::max(segments, {}, &media::Segment::end_ms).end_ms);
}

// The span points into `input`, so it must not be used after `input` is gone or its source
// replaced.
std::span<const media::Chapter> chapters_of(const TopicsInput& input) {
  return input.source ? std::span<const media::Chapter>(input.source->chapters)
                      : std::span<const media::Chapter>();
}

// Used both for checking a reply and for taking its topics, so the checks see the same trimmed
// texts that are kept. Times pass through unchanged; clamping is left to normalize_topics.
std::vector<Topic> topics_from_reply(const writing::TopicsReply& reply) {
  std::vector<Topic> topics;
  topics.reserve(reply.topics.size());
  for (const writing::TopicReply& t : reply.topics) {
    topics.push_back({std::string(unicode::trim(t.title)), std::string(unicode::trim(t.summary)),
                      t.start_ms, t.end_ms});
  }
  return topics;
}

// The chapters that overlap the window, as stored.
json window_chapters(std::span<const media::Chapter> chapters, const TopicWindow& window) {
  json out = json::array();
  for (const media::Chapter& c : chapters) {
    // Both comparisons are strict, so a chapter that merely touches the window is left out: for a
    // window starting at 480000, one ending at 480000 does not count, one ending at 480001 does.
    if (c.end_ms > window.start_ms && c.start_ms < window.end_ms) {
      out.push_back({{"title", c.title}, {"start_ms", c.start_ms}, {"end_ms", c.end_ms}});
    }
  }
  return out;
}

// The cleaned topics of one window; a slice topic when the model gave none.
std::expected<std::vector<Topic>, StageError> window_topics(Completer& completer,
                                                            const jobs::StageContext& context,
                                                            const TopicsInput& input,
                                                            const TopicWindow& window,
                                                            std::size_t index) {
  json values = {{"window_start_ms", window.start_ms},
                 {"window_end_ms", window.end_ms},
                 {"chapters", window_chapters(chapters_of(input), window)},
                 {"transcript", text::transcript_text_for_range(input.segments, window.start_ms,
                                                                window.end_ms, kWindowWordBudget)}};
  auto prompt =
      prompts::render_prompt(step_settings(StructuredStep::topics_window).template_name, values);
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));

  // Captures the window by reference, which holds because the check is only handed to the call
  // made in this function.
  ReplyCheck<writing::TopicsReply> check = [&](const writing::TopicsReply& reply) {
    return topic_range_problems(topics_from_reply(reply), window.start_ms, window.end_ms);
  };
  auto answer =
      structured_call<writing::TopicsReply>(completer, call_spec(StructuredStep::topics_window),
                                            std::nullopt, *prompt, writing::topics_schema(), check);
  // An error here fails the whole stage, unlike a call that ends without an accepted reply, which
  // only costs this window its model topics.
  if (!answer) return std::unexpected(failed_call_error(context, std::move(answer.error())));
  if (answer->accepted) {
    // Problems still attached to an accepted reply are not looked at here, in contrast to
    // merge_topics, because normalizing clamps the times into the window and drops what has no
    // length or title.
    auto topics = normalize_topics(topics_from_reply(answer->accepted->reply), window.start_ms,
                                   window.end_ms);
    if (!topics.empty()) return topics;
  } else {
    util::get_logger(kLogTarget)
        ->warn(
            "topic segmentation gave no usable result for window {} ({}); using a fallback "
            "topic",
            index, answer->reasons);
  }
  // Reached without an accepted reply, and also, without a warning, when cleaning left nothing of
  // one. The list returned is therefore never empty, and each window that succeeds adds at least
  // one topic.
  return std::vector<Topic>{slice_topic(input.segments, window.start_ms, window.end_ms, index)};
}

// The merge call's check: the range, then whether every topic keeps at
// least one boundary of the topics it was given.
std::vector<std::string> merge_problems(const writing::TopicsReply& reply,
                                        const std::unordered_set<uint64_t>& boundaries,
                                        int64_t duration_ms) {
  std::vector<Topic> topics = topics_from_reply(reply);
  std::vector<std::string> problems = topic_range_problems(topics, 0, duration_ms);
  // One known boundary is enough, whichever end has it. With boundaries 0, 300000 and 540000, a
  // topic from 0 to 410000 passes while one from 10000 to 410000 is reported. The casts match the
  // set's element type; a negative time turns into a very large number there.
  bool invented = std::ranges::any_of(topics, [&](const Topic& t) {
    return !boundaries.contains(static_cast<uint64_t>(t.start_ms)) &&
           !boundaries.contains(static_cast<uint64_t>(t.end_ms));
  });
  if (invented) problems.emplace_back(kInventedBoundaries);
  return problems;
}

// The model's merge of the window topics when it passes every check, else
// the window topics cleaned over the whole video.
std::expected<std::vector<Topic>, StageError> merge_topics(Completer& completer,
                                                           const jobs::StageContext& context,
                                                           const TopicsInput& input,
                                                           const std::vector<Topic>& flattened) {
  const int64_t duration = input.duration_ms;
  // Prepared from a copy, since the prompt and the boundary set below still need the topics as the
  // windows gave them. This is the result whenever the model's merge is not used.
  std::vector<Topic> merged = normalize_topics(flattened, 0, duration);
  json values = {{"duration_ms", duration},
                 {"topics_json", util::write_json(topics_prompt_json(flattened))}};
  auto prompt =
      prompts::render_prompt(step_settings(StructuredStep::topics_reduce).template_name, values);
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));

  const std::unordered_set<uint64_t> boundaries = topic_boundary_set(flattened);
  ReplyCheck<writing::TopicsReply> check = [&](const writing::TopicsReply& reply) {
    return merge_problems(reply, boundaries, duration);
  };
  auto answer =
      structured_call<writing::TopicsReply>(completer, call_spec(StructuredStep::topics_reduce),
                                            std::nullopt, *prompt, writing::topics_schema(), check);
  if (!answer) return std::unexpected(failed_call_error(context, std::move(answer.error())));
  // An accepted reply may still carry problems, such as invented boundaries that clamping could
  // not repair, so it is used only when the list of problems is empty.
  if (!answer->accepted || !answer->accepted->problems.empty()) return merged;
  std::vector<Topic> topics =
      normalize_topics(topics_from_reply(answer->accepted->reply), 0, duration);
  // Cleaning can empty even a reply that passed, for instance when its titles are all blank, which
  // the checks do not test.
  return topics.empty() ? merged : topics;
}

// The windows side by side, then the merge when there was more than one.
std::expected<std::vector<Topic>, StageError> find_topics(Completer& completer,
                                                          jobs::StageContext& context,
                                                          const TopicsInput& input) {
  const std::vector<TopicWindow> windows = topic_windows(input.duration_ms);
  const std::size_t n = windows.size();
  using Found = std::expected<std::vector<Topic>, StageError>;
  // One slot per window, written by index, so the order in which calls finish does not matter. A
  // slot without a value belongs to a window that was not started.
  std::vector<std::optional<Found>> found(n);
  std::size_t done = 0;
  run_in_flight<Found>(
      n, completer.most_at_once(ai::RouteStep::segment),
      [&](std::size_t i, const util::CancelToken&) -> Found {
        // Read at the start of each window, so after a stop request the remaining windows end at
        // once without a model call.
        if (stop_requested(context)) return std::unexpected(StageError::interrupted());
        return window_topics(completer, context, input, windows[i], i);
      },
      [&](std::size_t i, Found result) {
        const bool ok = result.has_value();
        found[i] = std::move(result);
        if (ok) {
          ++done;
          // Dividing by n + 1 leaves room for the steps after the windows: with 3 windows the
          // reports are 0.25, 0.5 and 0.75, and segment_topics reports 1.0 after saving.
          jobs::report_progress(
              context, static_cast<double>(done) / static_cast<double>(n + 1),
              fmt::format("Reading the transcript: {} of {} parts done", done, n));
        }
        // Returning false after a failure keeps further windows from being started, which is where
        // the empty slots come from.
        return ok;
      });
  // In window order, whatever order they ended in.
  std::vector<Topic> flattened;
  for (std::optional<Found>& window : found) {
    if (!window) continue;  // not started after another window failed
    // The failure that comes first in window order is returned, not the one that happened first.
    // Empty slots come with a failure, so a partial list does not get past this loop.
    if (!*window) return std::unexpected(std::move(window->error()));
    flattened.insert(flattened.end(), std::make_move_iterator((*window)->begin()),
                     std::make_move_iterator((*window)->end()));
  }
  // A single window spans the whole duration and window_topics has already cleaned its list, so
  // there is nothing to merge.
  if (n == 1) return flattened;
  return merge_topics(completer, context, input, flattened);
}

// The topics, or topics from the chapters or equal slices when they cover
// too little of a video longer than two minutes.
std::vector<Topic> with_enough_coverage(std::vector<Topic> topics, const TopicsInput& input) {
  const int64_t duration = input.duration_ms;
  if (duration <= kLongestUncheckedMs) return topics;
  double covered = 0.0;
  // Lengths can simply be added because the lists from find_topics have been normalized and do not
  // overlap; otherwise shared time would count twice. For 600000 ms, 350000 covered gives about
  // 0.58 and the list is replaced, while 400000 gives about 0.67 and it stays.
  for (const Topic& t : topics) {
    covered +=
        static_cast<double>(std::max<int64_t>(0, util::saturating_sub(t.end_ms, t.start_ms)));
  }
  double coverage = topics.empty() ? 0.0 : covered / static_cast<double>(duration);
  if (coverage >= kLeastCoverage) return topics;
  util::get_logger(kLogTarget)
      ->warn(
          "topics cover only {:.0f}% of the video; building them from the chapters or even "
          "slices instead",
          coverage * 100.0);
  // This can be empty too, when three or more chapters all lie beyond the duration; segment_topics
  // then adds the whole-video topic.
  return fallback_topics(input.segments, chapters_of(input), duration);
}

// A blank source title would make a topic that every later step drops.
Topic whole_video_topic(const TopicsInput& input) {
  bool titled = input.source && !unicode::trim(input.source->title).empty();
  return Topic{titled ? input.source->title : std::string(kWholeVideoTitle), "", 0,
               input.duration_ms};
}

std::expected<void, StageError> save(const jobs::StageContext& context,
                                     const std::vector<Topic>& topics) {
  auto saved = writing::save_topics(context.job_dir, topics);
  if (!saved) return std::unexpected(StageError::permanent(saved.error().message()));
  return {};
}

}  // namespace

std::expected<void, StageError> segment_topics(const PipelineServices& services,
                                               jobs::StageContext& context) {
  auto transcript = media::load_transcript(context.job_dir);
  if (!transcript) return std::unexpected(StageError::permanent(transcript.error().message()));
  // Comes before the test for fast jobs, so those also fail on a transcript without speech instead
  // of storing an empty list.
  if (!has_speech(transcript->segments))
    return std::unexpected(StageError::permanent(std::string(kNoSpeech)));
  // Must stay ahead of the code that dereferences services.ai, which need not be set for fast
  // jobs.
  if (context.job.options.depth == records::Depth::fast) return save(context, {});

  TopicsInput input;
  input.segments = std::move(transcript->segments);
  // A source that cannot be loaded is no failure: the duration then comes from the segments, there
  // are no chapters, and the fixed title is used.
  if (auto source = media::load_source_info(context.job_dir)) input.source = std::move(*source);
  input.duration_ms = video_duration(input.source, input.segments);
  // Only the segments can lead to a negative value, since a source duration counts only above 0. A
  // duration of exactly 0 goes on and gives one window.
  if (input.duration_ms < 0)
    return std::unexpected(StageError::permanent(std::string(kTimesBeforeStart)));

  RoutedCompleter completer(*services.ai, context, stage_cancel_token(context));
  auto found = find_topics(completer, context, input);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<Topic> topics = with_enough_coverage(std::move(*found), input);
  // Guarantees that a job which is not fast stores at least one topic, even if the fallback came
  // back empty.
  if (topics.empty()) topics.push_back(whole_video_topic(input));

  if (auto saved = save(context, topics); !saved) return saved;
  jobs::report_progress(context, 1.0, fmt::format("{} topics", topics.size()));
  return {};
}

}  // namespace quillory::pipeline
