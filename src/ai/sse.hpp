// Reader of server-sent events, the subset the model providers use.
//
// Feed it the body bytes as they arrive; it returns the events each piece
// completes and keeps an unfinished line (scanned only once, however many
// pieces it arrives in). When the body ends, feed "\n\n" once so a last line
// or event without its terminator is delivered. Lines are decoded as UTF-8
// only when complete (invalid bytes become U+FFFD), so a character split
// between chunks reads correctly. An event whose data is empty (a keep-alive
// such as "event: ping" alone) is not delivered. One parser per stream,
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
  // Bound on one line and on one event's data, its line separators
  // included; a stream past it fails.
  static constexpr size_t kMaxLine = size_t{16} << 20;

  explicit SseParser(size_t max_bytes = kMaxLine) : max_bytes_(max_bytes) {}

  // The events completed by `bytes`, in stream order; an error text when a
  // line or an event grows past the bound.
  std::expected<std::vector<SseEvent>, std::string> feed(std::string_view bytes);

 private:
  void take_line(std::string_view raw, std::vector<SseEvent>& out);

  const size_t max_bytes_;
  std::string buffer_;  // the unfinished line
  size_t scanned_ = 0;  // bytes of buffer_ known to hold no line break
  std::string data_;    // the event's data lines so far, each followed by "\n"
  std::optional<std::string> event_;
};

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quillory::ai
