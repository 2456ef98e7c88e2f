#include "ai/sse.hpp"

namespace quillory::ai {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t sequence_length(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = b(0);
  if (b0 < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return len;
}

std::string_view trim_white(std::string_view s) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t len = sequence_length(bytes);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, len));
      bytes.remove_prefix(len);
    }
  }
  return out;
}

void SseParser::take_line(std::string_view raw, std::vector<SseEvent>& out) {
  if (raw.empty()) {
    if (!data_lines_.empty() || event_) {
      SseEvent ev;
      for (size_t i = 0; i < data_lines_.size(); ++i) {
        if (i > 0) ev.data += '\n';
        ev.data += data_lines_[i];
      }
      ev.event = std::move(event_);
      out.push_back(std::move(ev));
      data_lines_.clear();
      data_size_ = 0;
      event_.reset();
    }
    return;
  }
  if (raw.front() == ':' || raw.size() < 5) return;
  std::string line = decode_utf8_lossy(raw);
  std::string_view view = line;
  if (view.starts_with("data:")) {
    view.remove_prefix(5);
    if (view.starts_with(' ')) view.remove_prefix(1);
    data_lines_.emplace_back(view);
    data_size_ += view.size() + 1;
  } else if (view.starts_with("event:")) {
    event_ = std::string(trim_white(view.substr(6)));
  }
}

std::expected<std::vector<SseEvent>, std::string> SseParser::feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<SseEvent> out;
  size_t start = 0;
  for (;;) {
    size_t lf = buffer_.find('\n', start);
    if (lf == std::string::npos) break;
    size_t end = lf;
    if (end > start && buffer_[end - 1] == '\r') --end;
    take_line(std::string_view(buffer_).substr(start, end - start), out);
    start = lf + 1;
    if (data_size_ > kMaxLine) return std::unexpected("an event in the reply stream is too large");
  }
  buffer_.erase(0, start);
  if (buffer_.size() > kMaxLine) return std::unexpected("a line in the reply stream is too long");
  return out;
}

}  // namespace quillory::ai
