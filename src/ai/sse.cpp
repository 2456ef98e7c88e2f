/*
 * Incoming bytes collect in a buffer, are cut at each line feed and go line by line to take_line,
 * which builds one event until an empty line closes it. Buffer, data and event name outlive a
 * call, so an event may span several feeds. An error return leaves the buffer uncut, so a parser
 * that has failed must not be fed again.
 */
#include "ai/sse.hpp"

#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

std::string_view trim_white(std::string_view s) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  if (util::unicode::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (util::unicode::Scalar c : util::unicode::scalars(bytes)) {
    util::unicode::append_utf8(out, c.value);
  }
  return out;
}

void SseParser::take_line(std::string_view raw, std::vector<SseEvent>& out) {
  if (raw.empty()) {
    // The data is every data line joined with "\n": the last separator goes.
    if (!data_.empty()) data_.pop_back();
    // A lone "data:" line leaves just its separator, which is popped, so nothing is delivered; two
    // of them deliver "\n".
    if (!data_.empty()) out.push_back({std::move(data_), std::move(event_)});
    // A moved-from string has no specified content, so it is cleared before the next event.
    data_.clear();
    event_.reset();
    return;
  }
  // Five bytes is the length of "data:", the shortest prefix handled below.
  if (raw.front() == ':' || raw.size() < 5) return;
  std::string line = decode_utf8_lossy(raw);
  std::string_view view = line;
  if (view.starts_with("data:")) {
    view.remove_prefix(5);
    // One space belongs to the syntax; a second one is data.
    if (view.starts_with(' ')) view.remove_prefix(1);
    data_.append(view);
    data_ += '\n';
  } else if (view.starts_with("event:")) {
    event_ = std::string(trim_white(view.substr(6)));
  }
}

std::expected<std::vector<SseEvent>, std::string> SseParser::feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<SseEvent> out;
  size_t start = 0;
  // What was scanned before holds no line break: only the new bytes are searched.
  for (size_t from = scanned_;;) {
    size_t lf = buffer_.find('\n', from);
    if (lf == std::string::npos) break;
    size_t end = lf;
    // For "ab\r\n" the line feed is at 3 and the line ends at 2.
    if (end > start && buffer_[end - 1] == '\r') --end;
    if (end - start > max_bytes_) return std::unexpected("a line in the reply stream is too long");
    take_line(std::string_view(buffer_).substr(start, end - start), out);
    start = from = lf + 1;
    if (data_.size() > max_bytes_)
      return std::unexpected("an event in the reply stream is too large");
  }
  buffer_.erase(0, start);
  scanned_ = buffer_.size();
  if (buffer_.size() > max_bytes_) return std::unexpected("a line in the reply stream is too long");
  return out;
}

}  // namespace quillory::ai
