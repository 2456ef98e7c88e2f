/*
 * Assigns frames to each section of the outline and saves the chosen ids in it. For each section,
 * section_candidates narrows the frames by time and usefulness, and choose_section_frames then
 * decides between the model's pick and a ranking by score. The model is asked only when there are
 * more candidates than places and at least half of them are described; an unusable answer falls
 * back to the ranking. Candidates are references into the stage's frames vector, which must stay
 * unchanged while the picks run. The outline is saved once, after the picks have ended without an
 * error.
 */
#include "pipeline/frames/matching.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <compare>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "media/frames_file.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "prompts/render.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using nlohmann::json;

// The ranking and the prompt values both read usefulness through this function, so an unrated
// frame has the same value in each.
double usefulness_of(const media::FrameRecord& frame) {
  return frame.usefulness.value_or(kUnratedUsefulness);
}

bool earlier(const FrameRef& a, const FrameRef& b) {
  return a.get().timestamp_ms < b.get().timestamp_ms;
}

std::vector<std::string> ids_of(std::span<const FrameRef> frames) {
  std::vector<std::string> ids;
  ids.reserve(frames.size());
  for (const auto& frame : frames) ids.push_back(frame.get().id);
  return ids;
}

// |a - b| without overflow at the ends of the range.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
  // Subtracting as unsigned gives the right distance even when the signed difference would not
  // fit, as between the smallest and largest 64-bit times.
  return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

std::int64_t span_of(const writing::OutlineSection& section) {
  // Wraps like the signed subtraction it stands for, without its undefined overflow.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(section.end_ms) -
                                   static_cast<std::uint64_t>(section.start_ms));
}

// The model's choice; none when the deterministic pick should decide.
std::expected<std::optional<std::vector<std::string>>, jobs::StageError> model_pick(
    Completer& completer, const writing::OutlineSection& section,
    std::span<const FrameRef> candidates, std::size_t k) {
  std::vector<std::string> ids = ids_of(candidates);
  // The schema is built from this section's candidate ids, so each request needs its own.
  json schema = writing::frame_pick_schema(ids);
  json values = {{"heading", section.heading},
                 {"key_points", section.key_points},
                 {"max_frames", k},
                 {"frames", frame_pick_values(candidates)}};
  auto prompt = prompts::render_prompt("frame_pick", values);
  if (!prompt) return std::unexpected(jobs::StageError::permanent(prompt.error()));

  ReplyCheck<writing::FramePickReply> check = [k](const writing::FramePickReply& reply) {
    return frame_pick_reply_problems(reply, k);
  };
  auto answer = structured_call<writing::FramePickReply>(
      completer, call_spec(StructuredStep::frame_pick), std::nullopt, *prompt, schema, check);
  // An error from the call ends the stage, while an answer that is merely unusable gives none and
  // leaves the choice to the score.
  if (!answer) return std::unexpected(std::move(answer.error()));
  // No usable answer, or one with problems left: the score pick decides.
  if (!answer->accepted || !answer->accepted->problems.empty()) return std::nullopt;
  // An accepted reply with an empty list yields an empty choice, not none, so the section then
  // gets no frames and the score pick does not step in.
  return ids_of(frames_for_ids(answer->accepted->reply.frame_ids, candidates));
}

}  // namespace

std::size_t max_frames_per_section(const records::JobOptions& options) {
  if (options.format == records::ArticleFormat::summary) return 1;
  switch (options.density) {
    case records::FrameDensity::low: return 1;
    case records::FrameDensity::medium: return 2;
    case records::FrameDensity::high: return 4;
  }
  return 1;
}

std::vector<FrameRef> section_candidates(std::span<const media::FrameRecord> frames,
                                         const writing::OutlineSection& section) {
  std::vector<FrameRef> out;
  for (const auto& frame : frames) {
    // Both ends are inclusive, so a frame exactly on the border of two adjoining sections is a
    // candidate for both.
    bool inside = section.start_ms <= frame.timestamp_ms && frame.timestamp_ms <= section.end_ms;
    // An unrated frame passes; only a rating below the limit excludes a frame.
    bool useful = !frame.usefulness || *frame.usefulness >= kLeastCandidateUsefulness;
    if (inside && useful) out.emplace_back(frame);
  }
  return out;
}

json frame_pick_values(std::span<const FrameRef> candidates) {
  json values = json::array();
  for (const auto& ref : candidates) {
    const media::FrameRecord& frame = ref.get();
    // Missing descriptions become fixed text and usefulness is written with two decimals as a
    // string, so each frame has the same five fields.
    values.push_back({{"id", frame.id},
                      {"timestamp_ms", frame.timestamp_ms},
                      {"usefulness", fmt::format("{:.2f}", usefulness_of(frame))},
                      {"caption", frame.caption.value_or("(not described)")},
                      {"visible_text", frame.visible_text.value_or("")}});
  }
  return values;
}

std::vector<std::string> frame_pick_reply_problems(const writing::FramePickReply& reply,
                                                   std::size_t k) {
  std::vector<std::string> problems;
  if (reply.frame_ids.size() > k) problems.push_back(fmt::format("choose at most {} frames", k));
  std::set<std::string_view> seen;
  for (const auto& id : reply.frame_ids) {
    // Stops at the first repeat, so the problem is listed once however many ids are repeated.
    if (!seen.insert(id).second) {
      problems.push_back("do not repeat a frame");
      break;
    }
  }
  return problems;
}

std::vector<FrameRef> frames_for_ids(std::span<const std::string> ids,
                                     std::span<const FrameRef> candidates) {
  std::vector<FrameRef> out;
  for (const auto& id : ids) {
    auto found =
        std::ranges::find_if(candidates, [&](const FrameRef& f) { return f.get().id == id; });
    // An id that matches no candidate is dropped without an error, so the result can be shorter
    // than ids.
    if (found != candidates.end()) out.push_back(*found);
  }
  // The result is in time order, whatever order the ids came in.
  std::ranges::stable_sort(out, earlier);
  return out;
}

std::vector<std::string> pick_frames_by_score(std::span<const FrameRef> candidates, std::size_t k,
                                              std::int64_t span_ms) {
  std::vector<FrameRef> ranked(candidates.begin(), candidates.end());
  std::ranges::stable_sort(ranked, [](const FrameRef& a, const FrameRef& b) {
    // The operands are swapped to rank higher usefulness first, with sharpness deciding ties.
    // strong_order gives a total order even for NaN, which a plain < would not, and the sort
    // requires a consistent order.
    auto by_use = std::strong_order(usefulness_of(b.get()), usefulness_of(a.get()));
    if (by_use != 0) return by_use < 0;
    return std::strong_order(b.get().sharpness, a.get().sharpness) < 0;
  });
  // The gap is half of an even share of the section: 60000 ms and k = 2 give 4 slots and a gap of
  // 15000 ms. Using at least 1 for k avoids a division by zero.
  auto slots = static_cast<std::int64_t>(2 * std::max<std::size_t>(k, 1));
  std::int64_t gap = span_ms / slots;

  std::vector<FrameRef> taken;
  for (const auto& candidate : ranked) {
    if (taken.size() >= k) break;
    // Going from best to worst, a frame nearer than the gap to one already taken is skipped, so
    // fewer than k may be returned. A gap of zero or less, from a very short or reversed section,
    // turns the spacing off.
    bool too_close = gap > 0 && std::ranges::any_of(taken, [&](const FrameRef& t) {
                       return distance(candidate.get().timestamp_ms, t.get().timestamp_ms) <
                              static_cast<std::uint64_t>(gap);
                     });
    if (!too_close) taken.push_back(candidate);
  }
  std::ranges::stable_sort(taken, earlier);
  return ids_of(taken);
}

std::expected<std::vector<std::string>, jobs::StageError> choose_section_frames(
    Completer& completer, const writing::OutlineSection& section,
    std::span<const FrameRef> candidates, std::size_t max_frames) {
  std::size_t n = candidates.size();
  if (n == 0) return std::vector<std::string>{};
  std::int64_t span_ms = span_of(section);
  // Even when all candidates would fit, the spacing rule still applies. Two frames 5000 ms apart
  // in a 60000 ms section have a gap of 15000 ms, so only the better one stays.
  if (n <= max_frames) return pick_frames_by_score(candidates, n, span_ms);

  auto described = std::ranges::count_if(
      candidates, [](const FrameRef& f) { return f.get().caption.has_value(); });
  // Doubling avoids the rounding of n / 2: of 5 candidates, 2 described give 4 < 5 and the score
  // decides, while 3 give 6 and the model is asked.
  if (2 * static_cast<std::size_t>(described) < n)
    return pick_frames_by_score(candidates, max_frames, span_ms);

  auto picked = model_pick(completer, section, candidates, max_frames);
  if (!picked) return std::unexpected(picked.error());
  if (*picked) return std::move(**picked);
  return pick_frames_by_score(candidates, max_frames, span_ms);
}

std::expected<void, jobs::StageError> run_frame_matching_stage(const PipelineServices& services,
                                                               jobs::StageContext& context) {
  const records::Job& job = context.job;
  // Fast jobs leave the outline file as it is.
  if (job.options.depth == records::Depth::fast) return {};

  auto outline = writing::load_outline(context.job_dir);
  if (!outline) return std::unexpected(jobs::StageError::permanent(outline.error().message()));
  // Without usable frames every section simply gets none.
  std::vector<media::FrameRecord> frames =
      media::load_frames(context.job_dir).value_or(std::vector<media::FrameRecord>{});
  std::size_t max_frames = max_frames_per_section(job.options);

  // services.ai is dereferenced without a check, so it must be set for jobs that are not fast.
  RoutedCompleter completer(*services.ai, context, stage_cancel_token(context));
  const std::size_t total = outline->sections.size();
  using Chosen = std::expected<std::vector<std::string>, jobs::StageError>;
  std::optional<jobs::StageError> failure;
  std::size_t done = 0;
  // The sections are independent: their picks go side by side.
  run_in_flight<Chosen>(
      total, completer.most_at_once(ai::RouteStep::outline),
      [&](std::size_t i, const util::CancelToken&) {
        const writing::OutlineSection& section = outline->sections[i];
        // The candidates refer into frames and live until this call returns. A pick reads the
        // section's heading, key points and times, while the result handler below writes only
        // frame_ids.
        return choose_section_frames(completer, section, section_candidates(frames, section),
                                     max_frames);
      },
      [&](std::size_t i, Chosen chosen) {
        if (!chosen) {
          // The error is kept and handled after the run, where a stop request can be told apart
          // from a real failure.
          failure = std::move(chosen.error());
          return false;
        }
        outline->sections[i].frame_ids = std::move(*chosen);
        jobs::report_progress(context, static_cast<double>(++done) / static_cast<double>(total));
        return true;
      });
  // A stop ends a request in flight; that is the stop, not a provider fault.
  if (failure && stop_requested(context)) return std::unexpected(jobs::StageError::interrupted());
  if (failure) return std::unexpected(*failure);

  // Reached only without a failure, so an error or a stop that ended a pick leaves the saved
  // outline unchanged.
  auto saved = writing::save_outline(context.job_dir, *outline);
  if (!saved) return std::unexpected(jobs::StageError::permanent(saved.error().message()));
  return {};
}

}  // namespace quillory::pipeline
