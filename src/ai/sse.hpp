// Reader of server-sent events, the subset the model providers use.
//
// Feed it the body bytes as they arrive; it returns the events each piece
// completes and keeps an unfinished line. When the body ends, feed "\n\n"
// once so a last line or event without its terminator is delivered. Lines
// are decoded as UTF-8 only when complete (invalid bytes become U+FFFD), so a
// character split between chunks reads correctly. One parser per stream,
// owned by one thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::ai {

struct SseEvent {
  std::string data;  // data lines joined with "\n"
  std::optional<std::string> event;
  bool operator==(const SseEvent&) const = default;
};

class SseParser {
 public:
  // Bound on one line and on one event's data; a stream past it fails.
  static constexpr size_t kMaxLine = size_t{16} << 20;

  // The events completed by `bytes`, in stream order; an error text when a
  // line or an event grows past the bound.
  std::expected<std::vector<SseEvent>, std::string> feed(std::string_view bytes);

 private:
  void take_line(std::string_view raw, std::vector<SseEvent>& out);

  std::string buffer_;
  std::vector<std::string> data_lines_;
  size_t data_size_ = 0;
  std::optional<std::string> event_;
};

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quillory::ai
