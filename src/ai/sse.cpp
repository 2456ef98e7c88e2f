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
