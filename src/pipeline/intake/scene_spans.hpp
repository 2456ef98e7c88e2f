// The scene search divided into spans of the video searched side by side.
//
// ffmpeg's scene filter runs on one thread, so with processors to spare one
// search of a long video takes longer than a decode of it. The video is
// then cut into spans, one ffmpeg each, whose cuts are joined; the result
// is the whole search's list, time for time:
// - a frame's scene score depends on it, the frame before it and the
//   difference between those two frames' predecessors, so a span that
//   begins kSceneSpanLeadMs before its start and drops its first two
//   frames scores every later frame as the whole search does; its first two
//   frames must lie before its start, which is checked;
// - times are kept as the whole search prints them (-copyts -start_at_zero
//   keep the file's own offset from its start), so a span keeps exactly the
//   cuts in [its start, the next span's start); the first span is the whole
//   search cut short, the last runs to the video's end.
// When that check fails (a video with frames seconds apart, a seek landing
// late) or a span fails, the whole search runs instead and its outcome is
// the search's, so a broken video fails as it always did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pipeline/common/services.hpp"
#include "pipeline/intake/scenes.hpp"
#include "util/cancel.hpp"

namespace quillory::pipeline {

inline constexpr int64_t kSceneSpanLeadMs = 2'000;  // decoded before a span's start
inline constexpr int64_t kMinSceneSpanMs = 60'000;  // shorter spans cost more than they save
inline constexpr std::size_t kMaxSceneSpans = 4;

// Spans searched at once for `processors` usable ones: half of them, 1 to
// kMaxSceneSpans (each ffmpeg also decodes on several threads).
std::size_t scene_spans_at_once(unsigned processors);
// services.scene_spans when set, else the count for the processors this
// process may use.
std::size_t scene_spans_at_once(const PipelineServices& services);

// Where the spans of a video of `duration_ms` start: 0 first, ascending,
// at most `spans` of them, each span at least kMinSceneSpanMs long; one
// start (the whole video) when it is too short to divide.
std::vector<int64_t> scene_span_starts(int64_t duration_ms, std::size_t spans);

// ffmpeg's arguments for the span from `start_ms` to `next_ms` (none: to
// the video's end). Start 0 gives the whole search's arguments, read up to
// next_ms plus the lead; a later start reads from kSceneSpanLeadMs before it
// (from 0 at least) and always selects its first two frames, whose times
// the check needs. Permanent when the path cannot be made absolute.
std::expected<std::vector<std::string>, jobs::StageError> scene_span_args(
    const media::VideoSource& video, int64_t start_ms, std::optional<int64_t> next_ms);

// The scene search of `video` in the spans beginning at `starts` (one start
// or none: one whole search, as run_scene_pass). `on_cut` hears each cut
// once, ascending, on the calling thread, as soon as every span before the
// one it falls in has ended soundly. `stop` ends every span as the runner
// does. Requires: `processes` safe to call from several threads when there
// are several starts; starts ascending and starting at 0. Writes nothing.
ScenePass search_scenes(ProcessRunner& processes, const std::filesystem::path& ffmpeg,
                        const media::VideoSource& video, std::span<const int64_t> starts,
                        const util::CancelToken& stop,
                        const std::function<void(int64_t)>& on_cut = {});

}  // namespace quillory::pipeline
