// Two conversions that decide what reaches a stored transcript and a
// published page.
//
// collect_filtered_items turns the words of one segment of the local speech
// server's reply into timed transcript words: each text trimmed of Unicode
// White_Space (empty ones left out), each time in seconds turned into
// milliseconds (x 1000, rounded half away from zero, saturated into the
// signed 64-bit range, NaN as 0) plus the audio piece's offset, added with
// two's-complement wrap-around. Nothing is clamped, sorted or merged. It is a
// template over the reply word type (members `word`, `start`, `end`) and the
// transcript word type (members `start_ms`, `end_ms`, `text`), which the
// media modules own.
//
// website_picture_address names a picture of a published website page by
// the last component of its document path, split by Windows rules.
// Pure functions; any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/unicode.hpp"

namespace quillory::util {

// Milliseconds of a time in seconds: round(t * 1000.0) half away from zero,
// saturated; NaN gives 0.
int64_t seconds_to_ms(double seconds);

// offset + seconds_to_ms(seconds), wrapping at the ends of the range.
int64_t offset_ms(int64_t offset, double seconds);

// `ms` as seconds for a command line: "-" when negative, the digits of
// |ms| / 1000, a point and three digits ("12.345", "-0.001"); any locale.
std::string ms_to_seconds_text(int64_t ms);

template <class In>
concept ReplyWord = requires(In w) {
  { w.word } -> std::convertible_to<std::string_view>;
  { w.start } -> std::convertible_to<double>;
  { w.end } -> std::convertible_to<double>;
};

// The kept words in reply order. Takes over the reply's words: each text is
// released once its word has been converted or left out. Never fails.
template <class Word, ReplyWord In>
std::vector<Word> collect_filtered_items(std::vector<In> words, int64_t offset) {
  std::vector<Word> out;
  out.reserve(words.size());
  for (In& in : words) {
    std::string_view trimmed = unicode::trim(in.word);
    if (!trimmed.empty()) {
      Word word{};
      word.start_ms = offset_ms(offset, in.start);
      word.end_ms = offset_ms(offset, in.end);
      word.text = std::string(trimmed);
      out.push_back(std::move(word));
    }
    [[maybe_unused]] auto released = std::move(in.word);
  }
  return out;
}

// The last component of a picture path when it is an ordinary name (not
// ".", "..", a root or a "C:" or "\\server\share" prefix); otherwise, and
// for the empty path, the whole path unchanged. Both "/" and "\" separate;
// repeated and trailing separators and "." components are ignored. Neither
// escaped nor encoded; never touches the file system.
std::string website_picture_address(std::string_view picture_path);

}  // namespace quillory::util
