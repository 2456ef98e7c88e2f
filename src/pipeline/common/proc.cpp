#include "pipeline/common/proc.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "platform/process.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {

namespace {

constexpr std::chrono::milliseconds kStopTick{200};

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Drops a character that a length cut split in two, so a shortened line is
// still valid when its kept part was.
void drop_split_character(std::string& text) {
  std::size_t back = 0;
  while (back < 3 && back < text.size() &&
         (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  if (back == text.size()) return;
  std::size_t lead_at = text.size() - 1 - back;
  std::size_t len = sequence_length(static_cast<unsigned char>(text[lead_at]));
  if (len > back + 1) text.resize(lead_at);
}

// Splits one stream into lines, each decoded with ill-formed bytes as
// U+FFFD (ffmpeg prints raw metadata, often Latin-1, among its lines).
class LineReader {
 public:
  explicit LineReader(std::size_t max_line) : max_line_(max_line) {}

  template <class Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    while (!bytes.empty()) {
      std::size_t lf = bytes.find('\n');
      std::string_view piece = bytes.substr(0, lf);
      keep(piece);
      if (lf == std::string_view::npos) return;
      finish_line(emit);
      bytes.remove_prefix(lf + 1);
    }
  }

  // End of stream: text after the last line feed is a last line.
  template <class Emit>
  void finish(Emit&& emit) {
    if (!line_.empty() || cut_) finish_line(emit);
  }

 private:
  void keep(std::string_view piece) {
    if (cut_) return;
    std::size_t room = max_line_ - line_.size();
    if (piece.size() > room) {
      line_.append(piece.substr(0, room));
      cut_ = true;
    } else {
      line_.append(piece);
    }
  }

  template <class Emit>
  void finish_line(Emit& emit) {
    if (cut_) {
      drop_split_character(line_);
    } else if (!line_.empty() && line_.back() == '\r') {
      line_.pop_back();
    }
    if (util::unicode::is_valid_utf8(line_)) {
      emit(std::exchange(line_, std::string()));
    } else {
      emit(util::unicode::replace_ill_formed(line_));
      line_ = std::string();
    }
    cut_ = false;
  }

  std::size_t max_line_;
  std::string line_;  // the line so far, at most max_line_ bytes
  bool cut_ = false;  // the line grew past max_line_; the rest is dropped
};

// What one run collects from its two streams.
class Collector {
 public:
  Collector(const LineCallback& on_line, CaptureStdout capture)
      : on_line_(on_line),
        capture_(capture == CaptureStdout::yes),
        out_(capture_ ? std::string::npos : kMaxLineBytes),
        err_(kMaxLineBytes) {}

  void feed(platform::Stream stream, std::string_view bytes) {
    if (stream == platform::Stream::out) {
      out_.feed(bytes, [this](std::string line) { stdout_line(std::move(line)); });
    } else {
      err_.feed(bytes, [this](std::string line) { stderr_line(std::move(line)); });
    }
  }
  void finish() {
    out_.finish([this](std::string line) { stdout_line(std::move(line)); });
    err_.finish([this](std::string line) { stderr_line(std::move(line)); });
  }

  std::string take_stdout() { return std::move(stdout_); }
  std::string tail() const { return join_stderr_tail(tail_); }

 private:
  void stdout_line(std::string line) {
    if (on_line_) on_line_(line);
    if (capture_) {
      stdout_ += line;
      stdout_ += '\n';
    }
  }
  void stderr_line(std::string line) {
    if (on_line_) on_line_(line);
    if (tail_.size() == kStderrTailLines) tail_.erase(tail_.begin());
    tail_.push_back(std::move(line));
  }

  const LineCallback& on_line_;
  bool capture_;
  LineReader out_;
  LineReader err_;
  std::string stdout_;
  std::vector<std::string> tail_;  // oldest first, at most kStderrTailLines
};

}  // namespace

std::string program_display_name(const std::filesystem::path& program) {
  std::string name = program.filename().string();
  if (name.empty() || !util::unicode::is_valid_utf8(name)) return "program";
  return name;
}

void log_program_failure(std::string_view log_target, const std::filesystem::path& program,
                         const ProcessOutput& output) {
  const std::string status =
      output.code ? fmt::format("exit code: {}", *output.code) : std::string("ended by a signal");
  // One log line: its last lines joined, as the server logs are.
  std::string said = output.stderr_tail;
  for (std::size_t at; (at = said.find('\n')) != std::string::npos;) said.replace(at, 1, " | ");
  util::get_logger(log_target)
      ->warn("{} failed ({}): {}", program_display_name(program), status, said);
}

std::string join_stderr_tail(const std::vector<std::string>& lines) {
  std::size_t first = lines.size() > kStderrTailLines ? lines.size() - kStderrTailLines : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

std::expected<ProcessOutput, jobs::StageError> run_process(const ProcessRequest& request,
                                                           const LineCallback& on_line,
                                                           const util::CancelToken& stop) {
  auto child = platform::ChildProcess::spawn(request.program, request.args,
                                             {.environment = request.environment});
  if (!child) {
    return std::unexpected(jobs::StageError::permanent(fmt::format(
        "could not start {}: {}", program_display_name(request.program), child.error().message())));
  }

  Collector collector(on_line, request.capture);
  auto end = platform::pump_output(
      *child, kStopTick,
      [&](platform::Stream stream, std::string_view bytes) { collector.feed(stream, bytes); },
      [&] { return !stop.cancelled(); });
  if (end == platform::PumpEnd::stopped) {
    // Without a successful kill the wait could last forever; the
    // ChildProcess destructor then leaves the group alone as well.
    if (child->kill_group()) (void)child->wait();
    return std::unexpected(jobs::StageError::interrupted());
  }
  collector.finish();

  // Both streams are closed: only the exit is left, and a stop request is no
  // longer looked at.
  auto status = child->wait();
  if (!status) return std::unexpected(jobs::StageError::retryable(status.error().message()));
  ProcessOutput output;
  output.stderr_tail = collector.tail();
  output.stdout_text = collector.take_stdout();
  output.code = status->code;
  output.success = status->success();
  return output;
}

}  // namespace quillory::pipeline
