/*
 * Runs one ffmpeg per span, each on its own thread, and joins the cuts as if one search had run.
 * search_scenes builds a Span from each start and hands them to SpanSearch, whose threads record
 * printed times under one mutex while the calling thread passes cuts on in order. One failed span
 * sets a flag that stops the others. The joined result counts only when all spans ended soundly;
 * otherwise, unless a stop was requested, run_scene_pass searches the whole video and on_cut is
 * spared the cuts it already heard.
 */
#include "pipeline/intake/scene_spans.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "pipeline/intake/download_args.hpp"
#include "platform/sysinfo.hpp"
#include "util/convert.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
using Run = std::expected<ProcessOutput, jobs::StageError>;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::scenes";

// What a printed time told of a span's lead.
enum class Heard { nothing_new, lead_failed };

// One span's state; its thread writes it under the search's lock.
struct Span {
  int64_t keep_from;               // first time kept (the first span: every time)
  std::optional<int64_t> keep_to;  // first time not kept; none: to the end
  std::vector<std::string> args;
  bool first = false;
  std::size_t lines = 0;      // showinfo lines heard
  bool lead_held = false;     // its two dropped frames lie before keep_from
  std::vector<int64_t> cuts;  // the cuts it keeps, as printed
  std::optional<Run> run;     // set once it has ended

  // A later span that printed fewer than two times never had its lead checked, so it is unsound
  // even when ffmpeg succeeded.
  bool sound() const { return lead_held && run && *run && (*run)->success; }

  // Takes a printed time; lead_failed when it shows the lead did not hold.
  Heard hear(int64_t ms) {
    const std::size_t index = lines++;
    if (!first && index < 2) {
      // Times ascend, so the second lead frame decides for both: with keep_from 60000, times 58000
      // and 58040 hold, while 58000 and 61000 fail.
      if (index == 1) lead_held = ms < keep_from;
      return index == 1 && !lead_held ? Heard::lead_failed : Heard::nothing_new;
    }
    // The range is half open, so a cut exactly at keep_to is left to the next span and not counted
    // twice.
    if (ms >= keep_from && (!keep_to || ms < *keep_to)) cuts.push_back(ms);
    return Heard::nothing_new;
  }
};

// How a search in spans ended.
struct SpansEnd {
  bool all_sound = false;          // every span ended soundly
  std::size_t cuts_forwarded = 0;  // cuts handed to on_cut, in order
};

// Call run once and first: cuts and last_run take no lock and rely on the threads having been
// joined. The caller's stop token is held by reference and must outlive the search.
class SpanSearch {
 public:
  SpanSearch(ProcessRunner& processes, fs::path ffmpeg, std::vector<Span> spans,
             const util::CancelToken& stop)
      : processes_(processes),
        ffmpeg_(std::move(ffmpeg)),
        spans_(std::move(spans)),
        span_stop_([this, &stop] { return abandoned_.load() || stop.cancelled(); }) {}

  // Runs every span and hands their cuts to `on_cut` in order.
  SpansEnd run(const std::function<void(int64_t)>& on_cut) {
    {
      std::vector<std::jthread> threads;
      try {
        for (std::size_t i = 0; i < spans_.size(); ++i)
          threads.emplace_back([this, i] { run_span(i); });
      } catch (const std::system_error& e) {
        util::get_logger(kLogTarget)
            ->warn("could not start a span of the scene search: {}", e.what());
        // A span without a thread never gets a run, so forward would wait for it forever; the flag
        // ends that wait and the spans already started.
        abandon();
      }
      forward(on_cut);
    }  // every span has ended here
    return {.all_sound = std::ranges::all_of(spans_, &Span::sound), .cuts_forwarded = forwarded_};
  }

  std::vector<int64_t> cuts() const {
    std::vector<int64_t> all;
    for (const Span& span : spans_) all.insert(all.end(), span.cuts.begin(), span.cuts.end());
    return all;
  }

  // Moves the outcome out, so it is taken once, and only after all_sound has shown that run is
  // set.
  Run last_run() { return std::move(*spans_.back().run); }

 private:
  void abandon() {
    abandoned_ = true;
    changed_.notify_all();
  }

  void run_span(std::size_t i) {
    auto on_line = [this, i](std::string_view line) {
      auto ms = parse_showinfo_pts_ms(line);
      if (!ms) return;
      Heard heard = Heard::nothing_new;
      {
        std::lock_guard lock(mu_);
        heard = spans_[i].hear(*ms);
      }
      if (heard == Heard::lead_failed) abandon();
      changed_.notify_all();
    };
    // An exception leaving a thread's function would end the process, so it becomes the span's
    // error and makes the span unsound.
    Run run = [&]() -> Run {
      try {
        return processes_.run({ffmpeg_, spans_[i].args, CaptureStdout::no}, on_line, span_stop_);
      } catch (...) {
        return std::unexpected(jobs::StageError::permanent(jobs::exception_sentence()));
      }
    }();
    bool sound = false;
    {
      std::lock_guard lock(mu_);
      spans_[i].run = std::move(run);
      sound = spans_[i].sound();
    }
    if (!sound) abandon();
    changed_.notify_all();
  }

  // Cuts of the spans in order, each span's once all before it ended soundly.
  void forward(const std::function<void(int64_t)>& on_cut) {
    std::unique_lock lock(mu_);
    std::size_t at = 0;
    std::size_t sent = 0;  // of spans_[at].cuts
    for (;;) {
      std::vector<int64_t> ready;
      // Cuts of the current span go out while it still runs; the next span's turn comes once this
      // one is sound. `sent` keeps the place: with 3 of 5 cuts sent, the next round takes the last
      // 2.
      while (!abandoned_ && at < spans_.size() && spans_[at].lead_held) {
        const Span& span = spans_[at];
        ready.insert(ready.end(), span.cuts.begin() + static_cast<std::ptrdiff_t>(sent),
                     span.cuts.end());
        sent = span.cuts.size();
        if (!span.sound()) break;
        ++at;
        sent = 0;
      }
      if (!ready.empty()) {
        // The callback runs unlocked so that span threads can go on recording; the state may
        // change meanwhile, so the loop looks again before it waits.
        lock.unlock();
        for (int64_t cut : ready)
          if (on_cut) on_cut(cut);
        forwarded_ += ready.size();
        lock.lock();
        continue;
      }
      if (abandoned_ || at == spans_.size()) return;
      changed_.wait(lock);
    }
  }

  ProcessRunner& processes_;
  const fs::path ffmpeg_;
  std::mutex mu_;  // guards the spans' state once their threads run
  std::condition_variable changed_;
  std::vector<Span> spans_;
  std::atomic<bool> abandoned_{false};  // a span failed: stop the others
  std::size_t forwarded_ = 0;
  const util::CancelToken span_stop_;
};

}  // namespace

std::size_t scene_spans_at_once(unsigned processors) {
  // Half of 1 is 0, which the lower bound lifts to 1; 6 gives 3, and 16 is held to 4.
  return std::clamp<std::size_t>(processors / 2, 1, kMaxSceneSpans);
}

std::size_t scene_spans_at_once(const PipelineServices& services) {
  if (services.scene_spans > 0) return services.scene_spans;
  return scene_spans_at_once(platform::usable_processors());
}

std::vector<int64_t> scene_span_starts(int64_t duration_ms, std::size_t spans) {
  const auto longest =
      static_cast<std::size_t>(std::max<int64_t>(duration_ms, 0) / kMinSceneSpanMs);
  const std::size_t count = std::clamp<std::size_t>(std::min(spans, longest), 1, kMaxSceneSpans);
  std::vector<int64_t> starts;
  // Dividing before multiplying avoids overflow and leaves the remainder to the last span: 200000
  // ms in 3 spans starts at 0, 66666 and 133332.
  for (std::size_t i = 0; i < count; ++i)
    starts.push_back(duration_ms / static_cast<int64_t>(count) * static_cast<int64_t>(i));
  return starts;
}

std::expected<std::vector<std::string>, jobs::StageError> scene_span_args(
    const media::VideoSource& video, int64_t start_ms, std::optional<int64_t> next_ms) {
  auto whole = scene_detect_args(video);
  if (!whole) return whole;
  const int64_t from = start_ms > 0 ? std::max<int64_t>(start_ms - kSceneSpanLeadMs, 0) : 0;
  // -ss and -t act on the input only when they stand before "-i", hence the split after the first
  // three arguments.
  std::vector<std::string> args(whole->begin(), whole->begin() + 3);  // through "-an"
  if (start_ms > 0) {
    args.insert(args.end(), std::initializer_list<std::string>{"-copyts", "-start_at_zero", "-ss",
                                                               util::ms_to_seconds_text(from)});
  }
  // -t is a length counted from the seek point: start 60000 and next 120000 seek to 58 s and read
  // 64 s, up to 122 s.
  if (next_ms) {
    args.insert(args.end(),
                std::initializer_list<std::string>{
                    "-t", util::ms_to_seconds_text(*next_ms - from + kSceneSpanLeadMs)});
  }
  args.insert(args.end(), whole->begin() + 3, whole->end());
  if (start_ms > 0) {
    // n counts frames from 0, so lt(n,2) lets the first two through whatever their score;
    // Span::hear takes exactly these as the lead.
    auto filter = std::ranges::find(args, "-vf");
    filter[1] = fmt::format("select='lt(n,2)+gt(scene,{})',showinfo", kSceneThreshold);
  }
  return args;
}

ScenePass search_scenes(ProcessRunner& processes, const fs::path& ffmpeg,
                        const media::VideoSource& video, std::span<const int64_t> starts,
                        const util::CancelToken& stop, const std::function<void(int64_t)>& on_cut) {
  if (starts.size() <= 1) return run_scene_pass(processes, ffmpeg, video, stop, on_cut);

  std::vector<Span> spans;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::optional<int64_t> next =
        i + 1 < starts.size() ? std::optional(starts[i + 1]) : std::nullopt;
    auto args = scene_span_args(video, starts[i], next);
    if (!args) return ScenePass{std::unexpected(args.error()), {}};
    // The first span has no lead to check, and its open lower bound keeps even negative times, as
    // the whole search would.
    Span span{.keep_from = i == 0 ? std::numeric_limits<int64_t>::min() : starts[i],
              .keep_to = next,
              .args = std::move(*args),
              .first = i == 0,
              .lead_held = i == 0};
    spans.push_back(std::move(span));
  }

  SpanSearch search(processes, ffmpeg, std::move(spans), stop);
  const SpansEnd end = search.run(on_cut);
  if (end.all_sound) return ScenePass{search.last_run(), search.cuts()};
  // A requested stop also leaves spans unsound; without this check it would set off the whole
  // search.
  if (stop.cancelled()) return ScenePass{std::unexpected(jobs::StageError::interrupted()), {}};

  util::get_logger(kLogTarget)
      ->info("the scene search in spans did not hold; searching the whole video");
  std::size_t heard = 0;
  // The cuts already forwarded are counted off from the front: after 3 of them, on_cut hears the
  // fourth onward, while the returned pass holds the full list.
  return run_scene_pass(processes, ffmpeg, video, stop, [&](int64_t cut) {
    if (heard++ >= end.cuts_forwarded && on_cut) on_cut(cut);
  });
}

}  // namespace quillory::pipeline
