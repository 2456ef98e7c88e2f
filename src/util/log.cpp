#include "util/log.hpp"

#include <spdlog/details/registry.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace quillory::util {

namespace {

constexpr std::string_view kRootTarget = "quillory_lib";

using Hub = spdlog::sinks::dist_sink_mt;

// The filter "quillory_lib=info" as a level per target.
spdlog::level::level_enum level_for(std::string_view target) {
  bool under_root = target == kRootTarget || (target.starts_with(kRootTarget) &&
                                              target.substr(kRootTarget.size()).starts_with("::"));
  return under_root ? spdlog::level::info : spdlog::level::off;
}

// Registers a logger unless another thread got there first; either way the
// registered one is returned. The registry's own lock makes this safe.
std::shared_ptr<spdlog::logger> get_or_register(const std::string& name,
                                                std::shared_ptr<spdlog::sinks::sink> sink) {
  if (auto found = spdlog::get(name)) return found;
  auto made = std::make_shared<spdlog::logger>(name, std::move(sink));
  made->set_level(level_for(name));
  try {
    spdlog::register_logger(made);
    return made;
  } catch (const spdlog::spdlog_ex&) {
    // Lost the race: the name is taken now.
    if (auto found = spdlog::get(name)) return found;
    return made;
  }
}

// The fan-out every logger writes into. It lives as the only sink of the
// root target's logger, so the registry is the one holder of shared state.
std::shared_ptr<Hub> hub() {
  auto root = get_or_register(std::string(kRootTarget), std::make_shared<Hub>());
  // The root logger's sink list is set at construction and never changed.
  return std::static_pointer_cast<Hub>(root->sinks().front());
}

}  // namespace

std::shared_ptr<spdlog::logger> get_logger(std::string_view target) {
  std::string name(target);
  if (auto found = spdlog::get(name)) return found;
  return get_or_register(name, hub());
}

void flush_logs() { hub()->flush(); }

LogColour log_colour_from_environment() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && *no_color != '\0' ? LogColour::off : LogColour::on;
}

namespace {

// "<UTC time> <level> <target>: <message>"; %^ and %$ mark the coloured
// range, and without colour they write nothing.
std::unique_ptr<spdlog::formatter> line_formatter() {
  return std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v",
                                                     spdlog::pattern_time_type::utc);
}

}  // namespace

LogToStdout::LogToStdout(LogColour colour)
    : sink_(std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(
          colour == LogColour::on ? spdlog::color_mode::always : spdlog::color_mode::never)) {
  sink_->set_formatter(line_formatter());
  hub()->add_sink(sink_);
}

LogToStdout::~LogToStdout() {
  sink_->flush();
  hub()->remove_sink(sink_);
}

namespace {

// Writes each line to the rotating file at once, so a crash loses none.
class FlushingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  FlushingFileSink(const std::filesystem::path& file, size_t max_bytes, size_t older)
      : file_(file.string(), max_bytes, older) {
    file_.set_formatter(line_formatter());
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    file_.log(msg);
    file_.flush();
  }
  void flush_() override { file_.flush(); }

 private:
  spdlog::sinks::rotating_file_sink_st file_;  // guarded by the base class's mutex_
};

}  // namespace

LogToFile::LogToFile(const std::filesystem::path& file, size_t max_bytes, size_t older) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  try {
    sink_ = std::make_shared<FlushingFileSink>(file, max_bytes, older);
  } catch (const spdlog::spdlog_ex& e) {
    get_logger(kRootTarget)->warn("the log is not written to {}: {}", file.string(), e.what());
    return;
  }
  hub()->add_sink(sink_);
}

LogToFile::~LogToFile() {
  if (!sink_) return;
  sink_->flush();
  hub()->remove_sink(sink_);
}

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back(LogLine{std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                             std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;  // guarded by the base class's mutex_
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { hub()->add_sink(sink_); }

LogCapture::~LogCapture() { hub()->remove_sink(sink_); }

std::vector<LogLine> LogCapture::lines() const { return sink_->lines(); }

}  // namespace quillory::util
