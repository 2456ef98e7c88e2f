/*
 * Checks WAV reading, encoding and splitting on byte strings built by hand, so the expected
 * samples and cut points can be worked out on paper. Small helpers assemble chunks whose stated
 * sizes may differ from their real ones. Inputs go through the in-memory functions and, written to
 * a temporary folder, through `WavFile`, and both paths must agree on samples, errors and pieces.
 * The splitting test runs on synthetic audio, loud except for chosen silences, with its cuts given
 * as sample indexes.
 */
#include "media/wav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.hpp"

namespace quillory::media {
namespace wav_test {

// Least significant byte first, as RIFF stores its numbers: 1000 (0x3e8) becomes e8 03 00 00.
std::string u32le(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// `stated` goes into the size field unchecked against `data`, which lets a case claim more or
// fewer bytes than follow. No pad byte is added after odd data; the caller appends it.
std::string chunk(std::string_view name, std::string_view data, uint32_t stated) {
  std::string s(name);
  s += u32le(stated);
  s += data;
  return s;
}

// The RIFF size field is zero here whatever follows, so the cases that succeed also show that the
// reader does not depend on it.
std::string riff(std::string_view chunks) {
  return "RIFF" + u32le(0) + "WAVE" + std::string(chunks);
}

TEST(Wav, ReadsTheDataChunkOnly) {
  testing::TempDir dir;
  // Samples 1, -2, -32768, 32767.
  const std::string samples("\x01\x00\xfe\xff\x00\x80\xff\x7f", 8);
  // The format fields are filled with 7s and some cases leave the chunk out, yet samples are still
  // expected: the reader skips this chunk without checking it.
  const std::string fmt_chunk = chunk("fmt ", std::string(16, '\x07'), 16);
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<int16_t> samples;
    std::string error;
  };
  // The data size is the smaller of the stated one and what is there, rounded down to whole
  // samples: 1000 stated with 8 bytes present gives four samples, 4 stated gives two, and 3 bytes
  // give one. A chunk before the data has no such leniency: a LIST stating 100 bytes swallows the
  // data chunk behind it, so no audio is found.
  for (const auto& c : std::vector<Case>{
           {"plain", riff(fmt_chunk + chunk("data", samples, 8)), {1, -2, -32768, 32767}, ""},
           {"LIST chunk of odd length is padded",
            riff(fmt_chunk + chunk("LIST", "abc", 3) + std::string(1, '\0') +
                 chunk("data", samples, 8)),
            {1, -2, -32768, 32767},
            ""},
           {"stated length beyond the end",
            riff(chunk("data", samples, 1000)),
            {1, -2, -32768, 32767},
            ""},
           {"stated length shorter", riff(chunk("data", samples, 4)), {1, -2}, ""},
           {"odd last byte ignored", riff(chunk("data", samples.substr(0, 3), 3)), {1}, ""},
           {"empty data", riff(chunk("data", "", 0)), {}, ""},
           {"too short", "RIFF\0\0\0\0WAV", {}, "not a WAV file"},
           {"not RIFF",
            "RIFX" + u32le(0) + "WAVE" + chunk("data", samples, 8),
            {},
            "not a WAV file"},
           {"not WAVE",
            "RIFF" + u32le(0) + "AVI " + chunk("data", samples, 8),
            {},
            "not a WAV file"},
           {"no data chunk", riff(fmt_chunk), {}, "WAV file has no audio data"},
           {"chunk runs past the end",
            riff(chunk("LIST", "ab", 100) + chunk("data", samples, 8)),
            {},
            "WAV file has no audio data"},
           {"head only", riff(""), {}, "WAV file has no audio data"},
       }) {
    SCOPED_TRACE(c.name);
    auto r = read_wav_samples(c.bytes);
    // The file reader gives the same, its format errors as invalid_input.
    testing::write_file(dir / "audio.wav", c.bytes);
    auto from_file = WavFile::open(dir / "audio.wav");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.samples);
      ASSERT_TRUE(from_file) << from_file.error().text();
      EXPECT_EQ(from_file->sample_count(), c.samples.size());
      // Asking for 100 samples of a shorter file is no error; the count is limited to what the
      // file had when opened.
      EXPECT_EQ(from_file->read(0, 100).value(), c.samples);
      // An empty vector has no `begin() + 1`. With one sample both ends of the expected range
      // meet, so a read starting at the end must give an empty result.
      if (!c.samples.empty()) {
        EXPECT_EQ(from_file->read(1, 2).value(),
                  std::vector(c.samples.begin() + 1,
                              c.samples.begin() + std::min<size_t>(3, c.samples.size())));
      }
      // The piece gets a newly encoded header, so it equals `encode_wav` even where the source had
      // extra chunks or a wrong size.
      EXPECT_EQ(from_file->piece_wav({0, c.samples.size()}).value(), encode_wav(c.samples));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      ASSERT_FALSE(from_file);
      EXPECT_EQ(from_file.error(), AppError::invalid_input(c.error));
    }
  }
  EXPECT_EQ(WavFile::open(dir / "none.wav").error(),
            AppError::not_found("no file \"" + (dir / "none.wav").string() + "\""));
  // A folder exists but cannot be read as a file, so it is neither `not_found` nor a format error.
  EXPECT_EQ(WavFile::open(dir.path()).error().kind(), AppError::Kind::internal);  // a folder
}

// A file that loses its samples after it was opened fails the read, never
// gives fewer samples than it promised.
TEST(Wav, AFileCutShortAfterOpeningFailsTheRead) {
  testing::TempDir dir;
  const std::vector<int16_t> samples(1000, 7);
  testing::write_file(dir / "audio.wav", encode_wav(samples));
  auto audio = WavFile::open(dir / "audio.wav");
  ASSERT_TRUE(audio);
  // The file is cut under the open reader, which still counts 1000 samples; a read inside the
  // remaining ten works.
  std::filesystem::resize_file(dir / "audio.wav", kWavHeaderBytes + 20);  // ten samples left
  EXPECT_EQ(audio->read(0, 10).value(), std::vector<int16_t>(10, 7));
  const AppError cut = AppError::internal("cannot read \"" + (dir / "audio.wav").string() + "\": " +
                                          std::make_error_code(std::errc::io_error).message());
  EXPECT_EQ(audio->read(0, 1000).error(), cut);
  // This piece starts at sample 500, wholly behind the cut, and must fail like the read that
  // crosses it.
  EXPECT_EQ(audio->piece_wav({500, 1000}).error(), cut);
}

// Five samples take 10 bytes, so the RIFF size is 36 + 10 = 46 and the whole file 44 + 10 = 54.
// The format is PCM, mono, 16000 Hz, 32000 bytes a second, 2 bytes a frame, 16 bits. The explicit
// length 4 on the literals keeps their zero bytes.
TEST(Wav, EncodesTheFixedHeaderAndReadsBack) {
  const std::vector<int16_t> samples{0, 1, -1, 32767, -32768};
  const std::string bytes = encode_wav(samples);
  const std::string header = "RIFF" + u32le(10 + 36) + "WAVEfmt " + u32le(16) +
                             std::string("\x01\x00\x01\x00", 4) + u32le(16000) + u32le(32000) +
                             std::string("\x02\x00\x10\x00", 4) + "data" + u32le(10);
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 44), header);
  EXPECT_EQ(read_wav_samples(bytes).value(), samples);
  EXPECT_EQ(encode_wav({}).size(), 44u);
}

constexpr int64_t kSec = kSampleRate;

// Loud audio of `samples` samples with silent stretches [from, to), given
// in samples.
std::vector<int16_t> audio(int64_t samples,
                           std::vector<std::pair<int64_t, int64_t>> silences = {}) {
  std::vector<int16_t> out(static_cast<size_t>(samples));
  // Alternating signs at one level make all windows equally loud, so only the silences can attract
  // a cut.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(i % 2 ? 9000 : -9000);
  for (auto [from, to] : silences) {
    // The stretches must lie within `samples`; the index is not checked.
    for (int64_t i = from; i < to; ++i) out[static_cast<size_t>(i)] = 0;
  }
  return out;
}

// With a 300 s target and 10 s of leeway, audio up to 310 s stays whole. Beyond that the cut is
// searched between 290 s and 310 s in windows of 50 ms (800 samples) and falls in the middle of
// the quietest: 290 * 16000 + 400 = 4 640 400. For the silence starting at 301 s + 160, the first
// window wholly inside begins at + 800, so the cut is at + 1200.
TEST(Wav, SplitsAtQuietPoints) {
  struct Case {
    std::string name;
    std::vector<int16_t> samples;
    std::vector<AudioPiece> pieces;
  };
  const int64_t n310 = 310 * kSec;
  const int64_t n600 = 600 * kSec;
  testing::TempDir dir;
  for (const auto& c : std::vector<Case>{
           {"empty", {}, {{0, 0}}},
           {"310 s stays one piece", audio(n310), {{0, 4'960'000}}},
           // One sample more: the search runs from 290 s; all windows are
           // equally loud, so the first one wins.
           {"310 s and one sample", audio(n310 + 1), {{0, 4'640'400}, {4'640'400, 4'960'001}}},
           {"pure silence cuts at 290.025 s",
            std::vector<int16_t>(static_cast<size_t>(n600)),
            {{0, 4'640'400}, {4'640'400, 9'600'000}}},
           {"the cut lands in the silence",
            audio(n600, {{303 * kSec, 303 * kSec + 800}}),
            {{0, 303 * kSec + 400}, {303 * kSec + 400, n600}}},
           {"a silence off the 50 ms grid: its first whole window",
            audio(n600, {{301 * kSec + 160, 301 * kSec + 3200}}),
            {{0, 301 * kSec + 1200}, {301 * kSec + 1200, n600}}},
           {"a silence outside the search span is not used",
            audio(n600, {{280 * kSec, 289 * kSec}}),
            {{0, 4'640'400}, {4'640'400, n600}}},
           // Cut at 4 880 400, 80 000 samples (5 s) before the end.
           {"a last piece of 5 s stays",
            audio(4'960'400, {{4'880'000, 4'880'800}}),
            {{0, 4'880'400}, {4'880'400, 4'960'400}}},
           {"a shorter last piece joins the one before",
            audio(4'960'399, {{4'880'000, 4'880'800}}),
            {{0, 4'960'399}}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_audio_chunks(c.samples, 300, 10), c.pieces);
    // The same from the file, and each piece's WAV as from memory.
    testing::write_file(dir / "audio.wav", encode_wav(c.samples));
    // From here `audio` is the opened file and hides the helper function of that name.
    auto audio = WavFile::open(dir / "audio.wav");
    ASSERT_TRUE(audio);
    EXPECT_EQ(split_audio_file(*audio, 300, 10).value(), c.pieces);
    for (const AudioPiece& piece : c.pieces) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of WAV bytes.
      EXPECT_TRUE(audio->piece_wav(piece).value() ==
                  encode_wav(std::span(c.samples).subspan(piece.start, piece.end - piece.start)));
    }
  }
}

}  // namespace wav_test
}  // namespace quillory::media
