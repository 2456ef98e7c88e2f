/*
 * Reads 16-bit samples from WAV data in memory or on disk, chooses where to cut long recordings,
 * and writes samples back as WAV. Both readers find the audio through the same chunk walk, each
 * supplying its own way to fetch bytes. Both splitters likewise share one planner, which asks for
 * the samples around each intended cut and moves the cut to the quietest window there. An opened
 * file keeps one stream, repositioned for every read, so calls on the same object must not
 * overlap.
 */
#include "media/wav.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <fstream>
#include <limits>
#include <system_error>

namespace quillory::media {
namespace {

// Where the "data" chunk's bytes lie in a file of `size` bytes.
struct DataSpan {
  uint64_t offset = 0;
  uint64_t length = 0;
};

uint32_t read_u32_le(std::string_view bytes, size_t at) {
  // Goes through unsigned char because a byte of 0x80 or more would otherwise be sign-extended and
  // spoil the higher bits. The bytes 24 08 00 00 give 0x0824, or 2084.
  auto b = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

void put_u16_le(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32_le(std::string& out, uint32_t v) {
  put_u16_le(out, static_cast<uint16_t>(v & 0xffff));
  put_u16_le(out, static_cast<uint16_t>(v >> 16));
}

std::vector<int16_t> decode_samples(std::string_view data) {
  // Half the byte count, rounded down, so an odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<int16_t> samples(data.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    auto lo = static_cast<uint16_t>(static_cast<unsigned char>(data[2 * i]));
    auto hi = static_cast<uint16_t>(static_cast<unsigned char>(data[2 * i + 1]));
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  }
  return samples;
}

// Finds the "data" chunk of a RIFF/WAVE file of `size` bytes; read(at, n)
// gives the n bytes at `at`, fewer at the end.
template <class Read>
std::expected<DataSpan, std::string> find_data_chunk(uint64_t size, Read&& read) {
  const std::string head = read(0, 12);
  if (size < 12 || head.size() < 12 || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "WAVE") {
    return std::unexpected("not a WAV file");
  }
  uint64_t at = 12;
  // Keeps a whole chunk header inside the file, so the reader is never asked for a position past
  // the end. Each round moves at least 8 bytes on, so the walk ends even with zero-length chunks.
  while (at + 8 <= size) {
    const std::string header = read(at, 8);
    if (header.size() < 8) break;
    const uint64_t length = read_u32_le(header, 4);
    const uint64_t data_start = at + 8;
    // The declared length is cut to what the file holds. With 1044 bytes, data starting at 44 and
    // a declared length of 0xFFFFFFFF, the span is 1000 bytes.
    if (header.substr(0, 4) == "data")
      return DataSpan{data_start, std::min(length, size - data_start)};
    const uint64_t next = data_start + length + (length & 1);  // chunks are padded to even lengths
    if (next > size) break;
    at = next;
  }
  return std::unexpected("WAV file has no audio data");
}

// Sum of absolute values of one window; -32768 counts as 32768.
int64_t loudness(std::span<const int16_t> window) {
  int64_t sum = 0;
  for (int16_t s : window) sum += s < 0 ? -static_cast<int64_t>(s) : s;
  return sum;
}

// The samples a cut near `e` is searched in: [from, to).
struct SearchSpan {
  // Both are sample positions in the whole recording, not in the buffer read for the search.
  int64_t from = 0;
  int64_t to = 0;
};

// Every window starting in [max(e - r, 0), min(e + r, n - 800)) lies inside.
SearchSpan search_span(int64_t e, int64_t r, int64_t n) {
  // The extra window at the end lets one that starts just before e + r be read in full. For e =
  // 10000, r = 2000, n = 50000 and windows of 800 the span is [8000, 12800).
  return {std::max<int64_t>(e - r, 0), std::min(e + r + kWindowSamples, n)};
}

// The quietest window's middle between e - r and e + r; e when none fits.
// `near` holds the samples of search_span(e, r, n).
int64_t find_cut(std::span<const int16_t> near, int64_t e, int64_t r, int64_t n) {
  const int64_t from = search_span(e, r, n).from;
  // Stops early enough that no window runs past the recording. In the example above, windows start
  // at 8000, 8800, 9600, 10400 and 11200.
  const int64_t stop = std::min(e + r, n - kWindowSamples);
  int64_t best_start = -1;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (int64_t w = from; w < stop; w += kWindowSamples) {
    int64_t sum = loudness(near.subspan(static_cast<size_t>(w - from), kWindowSamples));
    // Strictly smaller, so the earliest of equally quiet windows wins.
    if (sum < best) {
      best = sum;
      best_start = w;
    }
  }
  // Cutting in the middle leaves half a quiet window on each side: a best start of 9600 gives a
  // cut at 10000.
  return best_start < 0 ? e : best_start + kWindowSamples / 2;
}

// The pieces of n samples; near(span) gives the samples of a search span.
template <class Near>
std::expected<std::vector<AudioPiece>, AppError> plan_pieces(int64_t n, int64_t piece_seconds,
                                                             int64_t radius_seconds, Near&& near) {
  const int64_t p = piece_seconds * kSampleRate;
  const int64_t r = radius_seconds * kSampleRate;
  // A recording only slightly longer than one piece stays whole. An empty one gives a single empty
  // piece.
  if (n <= p + r) return std::vector<AudioPiece>{{0, static_cast<size_t>(n)}};

  std::vector<int64_t> cuts{0};
  // e is the intended end of the current piece. The cut is either e or at least half a window past
  // e - r, so a positive piece length and a radius no longer than it keep the cuts rising.
  for (int64_t e = p; e + r < n;) {
    auto samples = near(search_span(e, r, n));
    if (!samples) return std::unexpected(samples.error());
    const int64_t cut = find_cut(*samples, e, r, n);
    cuts.push_back(cut);
    // The next piece is measured from the real cut, not from a fixed grid, so moving one cut does
    // not shorten or stretch the piece after it.
    e = cut + p;
  }
  cuts.push_back(n);

  std::vector<AudioPiece> pieces;
  // Neighbouring cuts become half-open pieces, without gaps or overlap: cuts 0, a, n give [0, a)
  // and [a, n).
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    pieces.push_back({static_cast<size_t>(cuts[i]), static_cast<size_t>(cuts[i + 1])});
  }
  if (pieces.size() >= 2 &&
      static_cast<int64_t>(pieces.back().end - pieces.back().start) < kShortestLastPiece) {
    // The end is saved before the short piece is removed, then handed to the piece before it,
    // which may therefore be longer than the usual maximum.
    size_t end = pieces.back().end;
    pieces.pop_back();
    pieces.back().end = end;
  }
  return pieces;
}

// The 44 header bytes of encode_wav for `samples` samples.
std::string wav_header(size_t samples) {
  const auto data_bytes = static_cast<uint32_t>(samples * 2);
  std::string out;
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 on top of the audio. 1000
  // samples give 2000 data bytes and a size of 2036.
  put_u32_le(out, data_bytes + 36);
  out += "WAVEfmt ";
  put_u32_le(out, 16);
  put_u16_le(out, 1);  // PCM
  put_u16_le(out, 1);  // one channel
  put_u32_le(out, static_cast<uint32_t>(kSampleRate));
  // Bytes per second, followed by bytes per sample (2) and bits per sample (16); these three must
  // change together with the sample width.
  put_u32_le(out, static_cast<uint32_t>(kSampleRate * 2));
  put_u16_le(out, 2);
  put_u16_le(out, 16);
  out += "data";
  put_u32_le(out, data_bytes);
  return out;
}

AppError cannot_read(const std::filesystem::path& path, std::error_code ec) {
  return AppError::internal(fmt::format("cannot read \"{}\": {}", path.string(), ec.message()));
}

}  // namespace

std::expected<std::vector<int16_t>, std::string> read_wav_samples(std::string_view bytes) {
  auto span = find_data_chunk(bytes.size(), [&](uint64_t at, size_t n) {
    // substr shortens the result at the end of the data, as find_data_chunk expects. Only chunk
    // headers are copied here, not the audio.
    return std::string(bytes.substr(static_cast<size_t>(at), n));
  });
  if (!span) return std::unexpected(span.error());
  return decode_samples(
      bytes.substr(static_cast<size_t>(span->offset), static_cast<size_t>(span->length)));
}

WavFile::WavFile(std::filesystem::path path, std::ifstream file, uint64_t data_offset,
                 size_t samples)
    : path_(std::move(path)),
      file_(std::move(file)),
      data_offset_(data_offset),
      samples_(samples) {}

std::expected<WavFile, AppError> WavFile::open(const std::filesystem::path& path) {
  // Cleared so that an error left by an earlier call is not taken for the reason this open failed.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (errno == ENOENT)
      return std::unexpected(AppError::not_found(fmt::format("no file \"{}\"", path.string())));
    return std::unexpected(cannot_read(path, std::error_code(errno, std::generic_category())));
  }
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(cannot_read(path, ec));
  auto span = find_data_chunk(size, [&](uint64_t at, size_t n) {
    std::string head(n, '\0');
    // A short read leaves the stream in a failed state, in which later seeks and reads would do
    // nothing.
    file.clear();
    file.seekg(static_cast<std::streamoff>(at));
    file.read(head.data(), static_cast<std::streamsize>(n));
    head.resize(static_cast<size_t>(file.gcount()));
    return head;
  });
  if (!span) return std::unexpected(AppError::invalid_input(span.error()));
  return WavFile(path, std::move(file), span->offset, static_cast<size_t>(span->length / 2));
}

// The caller must keep start and count within samples_ and give room for count * 2 bytes. The
// bytes arrive in file order, low byte first.
std::expected<void, AppError> WavFile::read_bytes(size_t start, size_t count, char* out) {
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(data_offset_ + uint64_t{2} * start));
  file_.read(out, static_cast<std::streamsize>(count * 2));
  // All or nothing: a file that became shorter since it was opened gives an error, not a partly
  // filled buffer.
  if (static_cast<size_t>(file_.gcount()) != count * 2)
    return std::unexpected(cannot_read(path_, std::make_error_code(std::errc::io_error)));
  return {};
}

std::expected<std::vector<int16_t>, AppError> WavFile::read(size_t start, size_t count) {
  // start is limited first so that the subtraction below cannot wrap. Of 1000 samples, start 900
  // and count 300 yield 100; a start past the end yields none.
  start = std::min(start, samples_);
  count = std::min(count, samples_ - start);
  std::vector<int16_t> samples(count);
  if (auto done = read_bytes(start, count, reinterpret_cast<char*>(samples.data())); !done)
    return std::unexpected(done.error());
  // The samples were read straight into memory in little-endian order, so only a big-endian
  // machine has to swap them.
  if constexpr (std::endian::native == std::endian::big) {
    for (int16_t& sample : samples) sample = std::byteswap(sample);
  }
  return samples;
}

std::expected<std::string, AppError> WavFile::piece_wav(AudioPiece piece) {
  const size_t start = std::min(piece.start, samples_);
  // The inner min makes a reversed piece empty: {500, 200} gives 200 - 200 = 0, while {900, 1200}
  // of 1000 samples gives 100.
  const size_t count = std::min(piece.end, samples_) - std::min(start, piece.end);
  std::string wav = wav_header(count);
  // Growing the string keeps the header and makes room for the audio, which is copied without
  // decoding because source and result share the same byte order.
  wav.resize(kWavHeaderBytes + count * 2);
  if (auto done = read_bytes(start, count, wav.data() + kWavHeaderBytes); !done)
    return std::unexpected(done.error());
  return wav;
}

std::string encode_wav(std::span<const int16_t> samples) {
  std::string out = wav_header(samples.size());
  out.reserve(kWavHeaderBytes + samples.size() * 2);
  // The cast keeps the bit pattern: -2 becomes 0xFFFE and is written as FE FF.
  for (int16_t s : samples) put_u16_le(out, static_cast<uint16_t>(s));
  return out;
}

std::vector<AudioPiece> split_audio_chunks(std::span<const int16_t> samples, int64_t piece_seconds,
                                           int64_t radius_seconds) {
  return plan_pieces(static_cast<int64_t>(samples.size()), piece_seconds, radius_seconds,
                     [&](SearchSpan span) -> std::expected<std::span<const int16_t>, AppError> {
                       // Hands out views of the caller's samples, so the search copies nothing.
                       return samples.subspan(static_cast<size_t>(span.from),
                                              static_cast<size_t>(span.to - span.from));
                     })
      .value();  // reading memory cannot fail
}

std::expected<std::vector<AudioPiece>, AppError> split_audio_file(WavFile& audio,
                                                                  int64_t piece_seconds,
                                                                  int64_t radius_seconds) {
  return plan_pieces(static_cast<int64_t>(audio.sample_count()), piece_seconds, radius_seconds,
                     [&](SearchSpan span) {
                       // Holds only the samples around one cut in memory at a time. The span
                       // already lies inside the recording, so read does not shorten it and
                       // find_cut gets each window it expects.
                       return audio.read(static_cast<size_t>(span.from),
                                         static_cast<size_t>(span.to - span.from));
                     });
}

}  // namespace quillory::media
