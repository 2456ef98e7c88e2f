// The transcribe stage: the job's timed text, from its captions when they
// give at least one segment, otherwise from the local speech server, stored
// as the job's `transcript_segments` rows and as "transcript.json".
//
// Caption path: "subs.vtt" (automatic captions when "subs.auto" exists
// beside it) becomes segments without words; the transcript's language is
// the job's `language` option as stored. Speech path
// (transcribe_with_whisper_server): "audio.wav" is cut into pieces of about
// five minutes at quiet moments, read from the file one search window and
// one piece at a time; each piece goes as a WAV file to the
// speech server's "/inference" (one request at a time, the job's stop
// request honoured before each piece and while a reply is awaited), and the
// reply's segments, moved onto the video's clock, stream out as
// "transcript-segment" events. While the server works on a piece it may
// stay silent as long as services.local_calls allows, provided it answers
// its health path (ai::LocalCallWatch), and the job's progress tells how
// long it has worked. The speech server stays running afterwards.
// Runs on the job worker's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/stage.hpp"
#include "media/transcript.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kNoSpeechModel =
    "No speech recognition model is installed yet. Download one under AI Models.";

// One word of the speech server's verbose reply; times in seconds from the
// start of the piece.
struct WhisperWord {
  std::string word;
  double start = 0;
  double end = 0;
};

struct WhisperSegment {
  std::string text;
  double start = 0;
  double end = 0;
  std::vector<WhisperWord> words;  // absent: none
};

// The reply read strictly: a repeated key or a missing text or time fails;
// unknown keys are skipped.
struct WhisperResponse {
  std::optional<std::string> language;   // absent or null: none
  std::vector<WhisperSegment> segments;  // absent: none
};

// The reply's segments on the video's clock: texts trimmed of white space,
// a segment or word left empty dropped, each time `offset_ms` plus the
// seconds in whole milliseconds (half away from zero, saturated, NaN as 0).
// Neither sorted nor clipped.
std::vector<media::Segment> segments_from_whisper_reply(std::vector<WhisperSegment> segments,
                                                        int64_t offset_ms);

// "503 Service Unavailable": the code and its standard reason phrase, or
// "<unknown status code>" in place of the phrase.
std::string http_status_text(int status);

// The language sent with every piece: "en" for an English-only model (its
// file name holds ".en."), else the job's language, else "auto".
std::string speech_language(const std::filesystem::path& model,
                            const std::optional<std::string>& job_language);

// The speech path. Errors, each ending the call at once:
// - permanent kNoSpeechModel when no speech model is installed;
// - permanent "audio.wav is missing: {reason}", the WAV reader's sentence,
//   or "The audio track is empty." for audio without samples;
// - retryable with the manager's sentence when the server cannot be had;
// - interrupted on a pause or cancel request before a piece, while a reply
//   is awaited, or while the server starts;
// - retryable "speech recognition request failed: {reason}", "speech
//   recognition failed (HTTP {status text})" or "unexpected speech
//   recognition reply: {reason}" for a piece.
// The transcript's language is the first one a reply reported, else the
// language sent unless that was "auto", else none.
// Requires: services.local_servers set.
std::expected<media::Transcript, jobs::StageError> transcribe_with_whisper_server(
    const PipelineServices& services, jobs::StageContext& context);

// The stage body. Errors: permanent with the file system's text when
// "subs.vtt" exists but cannot be read as UTF-8 text; the speech path's
// errors unchanged; retryable with the storage error's text when the rows
// cannot be replaced (earlier rows stay, no file is written); permanent
// with the file system's text when "transcript.json" cannot be written.
// An empty transcript is stored and written like any other.
std::expected<void, jobs::StageError> run_transcribe_stage(const PipelineServices& services,
                                                           jobs::StageContext& context);

}  // namespace quillory::pipeline
