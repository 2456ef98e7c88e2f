// The audio of the speech path: 16 kHz mono 16-bit PCM samples, read from
// the audio stage's "audio.wav", cut into pieces of about five minutes at
// quiet moments, and each piece written back as a WAV file for the speech
// server.
//
// Only the "data" chunk of a WAV file is read: the samples are taken to be
// 16 kHz mono as the audio stage writes them, whatever the "fmt " chunk
// says. Pure functions apart from WavFile, which reads one file piece by
// piece, so that hours of audio are never held whole; any thread, a
// WavFile on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace quillory::media {

inline constexpr int64_t kSampleRate = 16'000;         // samples per second, fixed
inline constexpr int64_t kWindowSamples = 800;         // 50 ms: loudness unit when seeking a cut
inline constexpr int64_t kShortestLastPiece = 80'000;  // 5 s: a shorter tail joins the piece before
inline constexpr size_t kWavHeaderBytes = 44;

// The samples of a RIFF/WAVE file's "data" chunk, signed 16-bit little
// endian, up to the chunk's stated length or the end of the bytes (an odd
// last byte is ignored). Errors: "not a WAV file" (shorter than 12 bytes or
// no "RIFF"…"WAVE" head), "WAV file has no audio data" (no "data" chunk
// before the bytes end).
std::expected<std::vector<int16_t>, std::string> read_wav_samples(std::string_view bytes);

// A 44-byte PCM header (mono, 16 000 Hz, 16 bits) followed by the samples.
std::string encode_wav(std::span<const int16_t> samples);

// Sample indexes [start, end) of one piece of the audio.
struct AudioPiece {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const AudioPiece&) const = default;
};

// The "data" chunk of a WAV file, read where it lies as each range is asked
// for: the samples are those read_wav_samples gives for the file's bytes.
class WavFile {
 public:
  // Reads only the chunk headers. not_found "no file \"{path}\"", internal
  // "cannot read \"{path}\": {reason}", or invalid_input with the texts of
  // read_wav_samples.
  static std::expected<WavFile, AppError> open(const std::filesystem::path& path);

  size_t sample_count() const { return samples_; }

  // Samples [start, min(start + count, sample_count())). Internal "cannot
  // read \"{path}\": {reason}" when the file gives fewer (it was cut short
  // or cannot be read).
  std::expected<std::vector<int16_t>, AppError> read(size_t start, size_t count);

  // encode_wav of the piece's samples, its bytes copied from the file as
  // they lie (both are little endian). Errors as read().
  std::expected<std::string, AppError> piece_wav(AudioPiece piece);

 private:
  WavFile(std::filesystem::path path, std::ifstream file, uint64_t data_offset, size_t samples);
  std::expected<void, AppError> read_bytes(size_t start, size_t count, char* out);

  std::filesystem::path path_;
  std::ifstream file_;
  uint64_t data_offset_ = 0;  // where the samples begin in the file
  size_t samples_ = 0;
};

// Pieces covering all samples in order, without gaps. Audio of at most
// piece + radius seconds is one piece; otherwise each cut lies in the
// quietest 50 ms window within `radius_seconds` of its nominal place
// (`piece_seconds` after the cut before), at the window's middle, the first
// of equally quiet windows winning. A last piece under 5 s joins the one
// before. Empty audio gives the one empty piece [0, 0).
// Requires: piece_seconds > radius_seconds >= 0.
std::vector<AudioPiece> split_audio_chunks(std::span<const int16_t> samples, int64_t piece_seconds,
                                           int64_t radius_seconds);

// The same pieces for the samples of `audio`, reading only each cut's
// search window (20 s and one window) from the file. Errors as
// WavFile::read().
std::expected<std::vector<AudioPiece>, AppError> split_audio_file(WavFile& audio,
                                                                  int64_t piece_seconds,
                                                                  int64_t radius_seconds);

}  // namespace quillory::media
