/*
 * Turns a job's captions or audio into a timed transcript and stores it. run_transcribe_stage
 * tries the caption file first and starts the speech server only when that gives no segment. On
 * the speech path the audio is cut into pieces that go to the server one after another; the times
 * in each reply count from the start of its piece, so they are shifted before the segments are
 * emitted and collected. Both paths meet again at the end, where the database rows are replaced
 * before the file is written. Failures travel up as StageError values, and a stop request is told
 * apart from a real failure wherever a cancelled call could look like one.
 */
#include "pipeline/intake/transcribe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "ai/local_server.hpp"
#include "ai/local_watch.hpp"
#include "db/transcript.hpp"
#include "media/transcript_file.hpp"
#include "media/vtt.hpp"
#include "media/wav.hpp"
#include "models/files.hpp"
#include "net/http.hpp"
#include "pipeline/intake/audio.hpp"
#include "pipeline/intake/captions.hpp"
#include "platform/sysinfo.hpp"
#include "util/convert.hpp"
#include "util/fsio.hpp"
#include "util/json_codec.hpp"
#include "util/unicode.hpp"

namespace quillory::util::json {

template <>
struct Record<pipeline::WhisperWord> {
  using R = pipeline::WhisperWord;
  static constexpr std::string_view name = "WhisperWord";
  static constexpr auto fields = std::tuple{
      field("word", &R::word),
      field("start", &R::start),
      field("end", &R::end),
  };
};

template <>
struct Record<pipeline::WhisperSegment> {
  using R = pipeline::WhisperSegment;
  static constexpr std::string_view name = "WhisperSegment";
  // `words` alone has a default here, so a reply without word times still decodes, while one
  // segment lacking its text or a time fails the whole reply and makes recognise_piece return a
  // retryable error.
  static constexpr auto fields = std::tuple{
      field("text", &R::text),
      field("start", &R::start),
      field("end", &R::end),
      field("words", &R::words, kAbsentDefault),
  };
};

template <>
struct Record<pipeline::WhisperResponse> {
  using R = pipeline::WhisperResponse;
  static constexpr std::string_view name = "WhisperResponse";
  static constexpr auto fields = std::tuple{
      field("language", &R::language),
      field("segments", &R::segments, kAbsentDefault),
  };
};

}  // namespace quillory::util::json

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
using jobs::StageError;

// Both in seconds and handed to split_audio_file, which chooses the actual cuts; an hour of audio
// comes to about 3600 / 300 = 12 requests.
constexpr int64_t kPieceSeconds = 300;
constexpr int64_t kSearchSeconds = 10;

bool path_exists(const fs::path& path) {
  std::error_code ec;
  // The error_code overload reports trouble instead of throwing. A path whose state cannot be
  // determined counts as absent, so for the captions file the job moves on to the speech path.
  return fs::exists(path, ec) && !ec;
}

// The processors this process may use, at most 8; 4 when that is unknown.
unsigned speech_threads() {
  unsigned n = platform::usable_processors();
  // Zero is tested before the cap, because min(0, 8) would ask the server for 0 threads. 16
  // processors give 8, 6 give 6.
  return n == 0 ? 4 : std::min(n, 8u);
}

// Sends events in the order given and leaves the segments intact, so callers can still store or
// move them afterwards.
void emit_segments(jobs::StageContext& context, std::span<const media::Segment> segments) {
  for (const auto& s : segments) {
    context.events->transcript_segment({context.job.id, s.start_ms, s.end_ms, s.text});
  }
}

// The piece's start in whole milliseconds, half away from zero, in integers
// so that a half is never lost to rounding.
int64_t piece_offset_ms(size_t start_sample) {
  constexpr auto kPerMs = static_cast<size_t>(media::kSampleRate / 1000);
  // Adding half a millisecond of samples before the division does the rounding. With 16 samples
  // per millisecond, sample 24 (1.5 ms) gives (24 + 8) / 16 = 2, and sample 23 gives 31 / 16 = 1.
  return static_cast<int64_t>((start_sample + kPerMs / 2) / kPerMs);
}

net::HttpRequest inference_request(const std::string& address, std::string wav,
                                   const std::string& language) {
  net::HttpRequest request;
  request.method = "POST";
  // The path is appended as it is, so `address` must come without a trailing slash. The
  // "verbose_json" format asked for below is the one that carries the segments and times
  // WhisperResponse decodes.
  request.url = address + "/inference";
  request.multipart = {
      {"file", std::move(wav), "chunk.wav", "audio/wav"},
      {"response_format", "verbose_json", "", ""},
      {"temperature", "0.0", "", ""},
      {"language", language, "", ""},
  };
  return request;
}

// What one piece is sent with: the server, the language, the job's stop
// request, and what to tell the job while the server works on it.
struct PieceCall {
  // Holds references only: everything named here must outlive the loop over the pieces.
  // transcribe_with_whisper_server builds it once from its own locals and arguments.
  net::HttpClient& client;
  const std::string& address;
  const std::string& language;
  const ai::LocalCallLimits& limits;
  jobs::StageContext& context;
};

// One piece through the server, the `number`th of `count`: its reply, or
// how the call ends. While the server is healthy it may work on the piece
// as long as the limits allow, and the job's progress says for how long.
std::expected<WhisperResponse, StageError> recognise_piece(const PieceCall& call, std::string wav,
                                                           size_t number, size_t count) {
  const jobs::JobControl& control = *call.context.control;
  ai::LocalCallWatch watch(call.address + "/", call.limits, [&](std::chrono::seconds elapsed) {
    jobs::report_waiting(call.context, fmt::format("Recognising speech, part {} of {} ({} so far)",
                                                   number, count, ai::elapsed_text(elapsed)));
  });
  // The watch wraps the job's cancel token in one of its own, so a single token ends the request
  // both on a stop request and when the server is lost. The watch therefore has to exist before
  // the call and live until its outcome has been judged.
  auto reply = call.client.send(inference_request(call.address, std::move(wav), call.language),
                                watch.cancel_token(control.cancel_token()));
  if (!reply) {
    // A cancelled request also arrives here as a missing reply, so the stop request is checked
    // first; otherwise a pause would be reported as a retryable failure.
    if (control.stop_requested()) return std::unexpected(StageError::interrupted());
    const std::string reason = watch.server_lost()
                                   ? "the speech server stopped answering its health checks"
                                   : reply.error().message;
    return std::unexpected(StageError::retryable("speech recognition request failed: " + reason));
  }
  if (!reply->success()) {
    return std::unexpected(StageError::retryable("speech recognition failed (HTTP " +
                                                 http_status_text(reply->status) + ")"));
  }
  auto decoded = util::json::read_json<WhisperResponse>(reply->body);
  if (!decoded) {
    return std::unexpected(
        StageError::retryable("unexpected speech recognition reply: " + decoded.error().text()));
  }
  return std::move(*decoded);
}

// Shared by the opening, the splitting and the piece reads, so these failures carry the same
// prefix and are permanent.
StageError unreadable_audio(const AppError& error) {
  return StageError::permanent("audio.wav is missing: " + error.message());
}

// The job's spoken language, else the code of the track the captions came
// from (a link left on "detect automatically"), else unknown.
std::optional<std::string> captions_language(const jobs::StageContext& context) {
  if (context.job.options.language) return context.job.options.language;
  auto noted = util::read_file_bytes(context.job_dir / kCaptionsLanguageFile);
  if (!noted) return std::nullopt;
  // `code` is a view into the bytes of `noted`, hence the copy into a string on return. A file
  // holding "en" and a line break gives "en"; one with nothing but white space counts as no
  // language.
  const std::string_view code = util::unicode::trim(*noted);
  if (code.empty()) return std::nullopt;
  return std::string(code);
}

// The captions' transcript, or none when they give no segment.
std::expected<std::optional<media::Transcript>, StageError> transcript_from_captions(
    const jobs::StageContext& context) {
  // Three outcomes: an error ends the stage, an empty optional sends run_transcribe_stage to the
  // speech path, and a transcript skips the server. A file that exists but cannot be read is an
  // error, not a reason to fall back to the audio.
  const fs::path subs = context.job_dir / kCaptionsFile;
  if (!path_exists(subs)) return std::nullopt;
  auto text = util::read_file_bytes(subs);
  if (!text) return std::unexpected(StageError::permanent(text.error().message()));
  if (!util::unicode::is_valid_utf8(*text)) {
    return std::unexpected(StageError::permanent(
        fmt::format("cannot read \"{}\": the text is not valid UTF-8", subs.string())));
  }
  // The marker picks both the source label and the parser, and the two choices have to stay in
  // step.
  const bool automatic = path_exists(context.job_dir / kAutoCaptionsMarker);
  media::Transcript transcript{
      automatic ? "auto-captions" : "subtitles", captions_language(context),
      automatic ? media::parse_auto_captions(*text) : media::parse_captions(*text)};
  if (transcript.segments.empty()) return std::nullopt;
  return transcript;
}

}  // namespace

// Takes the segments by value so that their words can be moved out. The result may be shorter than
// the input, since blank segments are skipped.
std::vector<media::Segment> segments_from_whisper_reply(std::vector<WhisperSegment> segments,
                                                        int64_t offset_ms) {
  std::vector<media::Segment> out;
  out.reserve(segments.size());
  for (WhisperSegment& in : segments) {
    std::string_view text = util::unicode::trim(in.text);
    if (text.empty()) continue;
    // For the piece starting at 300000 ms, a segment start of 1.25 s becomes 300000 + 1250 =
    // 301250. The words get the same offset, which keeps them aligned with their segment.
    out.push_back({util::offset_ms(offset_ms, in.start), util::offset_ms(offset_ms, in.end),
                   std::string(text),
                   util::collect_filtered_items<media::Word>(std::move(in.words), offset_ms)});
  }
  return out;
}

std::string http_status_text(int status) {
  return fmt::format("{} {}", status, net::http_reason_phrase(status));
}

std::string speech_language(const fs::path& model, const std::optional<std::string>& job_language) {
  // Looks at the file name alone, so a folder containing ".en." has no effect. "base.en.bin" gives
  // "en" even when the job asks for another language.
  if (model.filename().string().find(".en.") != std::string::npos) return "en";
  return job_language.value_or("auto");
}

std::expected<media::Transcript, StageError> transcribe_with_whisper_server(
    const PipelineServices& services, jobs::StageContext& context) {
  // The model and the audio are checked before the server is started, so a job lacking either ends
  // without loading anything.
  auto model = models::best_whisper_model(services.data_dir);
  if (!model) return std::unexpected(StageError::permanent(std::string(kNoSpeechModel)));
  // Read piece by piece: hours of audio are never held whole.
  auto audio = media::WavFile::open(context.job_dir / kAudioFile);
  if (!audio) {
    const AppError& error = audio.error();
    if (error.kind() == AppError::Kind::invalid_input)
      return std::unexpected(StageError::permanent(error.message()));
    return std::unexpected(unreadable_audio(error));
  }
  // Also keeps the progress calculation below from dividing by zero.
  if (audio->sample_count() == 0)
    return std::unexpected(StageError::permanent("The audio track is empty."));
  auto pieces = media::split_audio_file(*audio, kPieceSeconds, kSearchSeconds);
  if (!pieces) return std::unexpected(unreadable_audio(pieces.error()));

  jobs::report_progress(context, 0.0, "Loading speech model…");
  // The speech server has no API-key option; like every local server it
  // listens on the loopback address only. It answers "/" once it is up.
  const ai::ServerSpec wanted{
      .kind = ai::ServerKind::whisper_server,
      .args = {"-m", model->string(), "-t", std::to_string(speech_threads())},
      .ready_path = "/",
      .key = ai::ServerKey::none};
  // The lease stays in this local until the function returns, covering every piece request; the
  // address used for them comes from it.
  auto lease =
      services.local_servers->start_server_sidecar(wanted, context.control->cancel_token());
  if (!lease) {
    // Same order as in recognise_piece: a start cut short by a stop request must end as
    // interrupted, not as retryable.
    if (context.control->stop_requested()) return std::unexpected(StageError::interrupted());
    return std::unexpected(StageError::retryable(lease.error()));
  }
  const std::string language = speech_language(*model, context.job.options.language);
  auto client = net::new_http_client(
      {.connect = std::chrono::seconds(15), .silence = services.local_calls.silence});
  const std::string address = lease->address();
  const PieceCall call{*client, address, language, services.local_calls, context};

  std::optional<std::string> reported;
  std::vector<media::Segment> segments;
  const auto total = static_cast<double>(audio->sample_count());
  for (size_t number = 1; const auto& piece : *pieces) {
    if (context.control->stop_requested()) return std::unexpected(StageError::interrupted());
    auto wav = audio->piece_wav(piece);
    if (!wav) return std::unexpected(unreadable_audio(wav.error()));
    auto reply = recognise_piece(call, std::move(*wav), number++, pieces->size());
    if (!reply) return std::unexpected(reply.error());
    // The first reply that names a language settles it. One without a language leaves this empty,
    // so the next piece gets its chance.
    if (!reported) reported = std::move(reply->language);
    auto fresh =
        segments_from_whisper_reply(std::move(reply->segments), piece_offset_ms(piece.start));
    // Must come before the insert, which moves the texts out of `fresh`.
    emit_segments(context, fresh);
    segments.insert(segments.end(), std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
    // Progress follows the audio covered, not the number of pieces: a piece ending at 300 s of
    // 1200 s reports 0.25.
    jobs::report_progress(context, static_cast<double>(piece.end) / total,
                          fmt::format("{} segments", segments.size()));
  }
  // "auto" is what was asked for, not a language: without a reported one
  // the transcript's language stays unknown.
  if (!reported && language != "auto") reported = language;
  return media::Transcript{"whisper", std::move(reported), std::move(segments)};
}

std::expected<void, StageError> run_transcribe_stage(const PipelineServices& services,
                                                     jobs::StageContext& context) {
  auto captions = transcript_from_captions(context);
  if (!captions) return std::unexpected(captions.error());
  media::Transcript transcript;
  // The outer layer held no error, so this tests the inner optional: whether the captions gave a
  // transcript.
  if (*captions) {
    transcript = std::move(**captions);
    // Only captions are emitted here; the speech path has already sent its segments piece by
    // piece, and a second round would duplicate them.
    emit_segments(context, transcript.segments);
  } else {
    auto spoken = transcribe_with_whisper_server(services, context);
    if (!spoken) return std::unexpected(spoken.error());
    transcript = std::move(*spoken);
  }
  // Reached only with a complete transcript. When a later piece fails, segments already emitted
  // for earlier ones are not stored.
  if (auto stored = db::replace_segments(context.db, context.job.id, transcript.segments); !stored)
    return std::unexpected(StageError::retryable(stored.error().text()));
  if (auto saved = media::save_transcript(context.job_dir, transcript); !saved)
    return std::unexpected(StageError::permanent(saved.error().message()));
  jobs::report_progress(context, 1.0, fmt::format("{} segments", transcript.segments.size()));
  return {};
}

}  // namespace quillory::pipeline
