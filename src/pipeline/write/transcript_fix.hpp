// The transcript fix of the thorough write stage: before a section is
// written, its transcript excerpt is shown to a model beside the text the
// frames showed around it ("transcript_fix"), and a misheard word is
// replaced only where text::merge_transcript_fix confirms the single
// replacement against the words on screen. Best effort: without a usable
// answer the excerpt goes on unchanged.
//
// The screen text is the visible text of every frame in [from_ms, to_ms]
// (both ends included) that has one, as stored (an empty one too, repeats
// kept), joined with " | "; the model sees its first 1500 characters. With
// fewer than two words of it (the bar counts), or a blank excerpt, no
// request is made. The call does not read the job's stop request. Runs on
// any thread; keeps nothing between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "pipeline/common/llm.hpp"

namespace quillory::pipeline {

// The screen text of the frames in [from_ms, to_ms], as described above.
std::string fix_screen_text(std::span<const media::FrameRecord> frames, int64_t from_ms,
                            int64_t to_ms);

// The text to write the section from: the merged answer, or a copy of the
// excerpt when no request was due or no answer was usable. Errors: the
// provider's (stage_error_from_ai), or permanent with the renderer's text
// when the prompt or its repair does not render.
std::expected<std::string, jobs::StageError> fix_transcript(
    Completer& completer, std::string_view excerpt, std::span<const media::FrameRecord> frames,
    int64_t from_ms, int64_t to_ms);

}  // namespace quillory::pipeline
