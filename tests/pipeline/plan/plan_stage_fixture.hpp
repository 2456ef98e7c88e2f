// What the planning stage tests share: a job row in a real database, its
// folder, the real router in front of the scripted model server (every step
// routed to it), a sink that records progress and may act on it, a log
// capture, and builders of the job-folder inputs.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/config.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "jobs/events.hpp"
#include "jobs/stage.hpp"
#include "media/frame_record.hpp"
#include "media/source_info.hpp"
#include "media/transcript_file.hpp"
#include "peers/scripted_model.hpp"
#include "pipeline/common/services.hpp"
#include "pipeline/scripted_completer.hpp"
#include "support/ai_fakes.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "writing/planning.hpp"

namespace quillory::jobs {

// Readable failures of stage results.
inline void PrintTo(const StageError& e, std::ostream* os) {
  constexpr const char* kKinds[] = {"interrupted", "retryable", "permanent"};
  *os << kKinds[static_cast<int>(e.kind())] << "(\"" << e.text() << "\")";
}
inline void PrintTo(const std::expected<void, StageError>& r, std::ostream* os) {
  if (r) {
    *os << "success";
  } else {
    PrintTo(r.error(), os);
  }
}
inline void PrintTo(const std::unexpected<StageError>& u, std::ostream* os) {
  PrintTo(u.error(), os);
}

}  // namespace quillory::jobs

namespace quillory::writing {

inline void PrintTo(const Verdict& v, std::ostream* os) {
  *os << v.kind << " @" << v.timestamp_ms << " \"" << v.statement << "\" (" << v.evidence << ")";
}

}  // namespace quillory::writing

namespace quillory::pipeline::plan_test {

inline constexpr std::string_view kRejectedKey =
    "The AI provider rejected the API key. Check it under AI Models.";

// Records every progress event and hands it to `on_progress` (any thread);
// counts the other events.
class ProgressSink final : public jobs::JobEventSink {
 public:
  std::function<void(const jobs::JobProgress&)> on_progress;

  void progress(jobs::JobProgress e) override {
    {
      std::lock_guard lock(mu_);
      progress_.push_back(e);
    }
    if (on_progress) on_progress(e);
  }
  void stage_changed(jobs::JobStageChanged) override { other(); }
  void status_changed(jobs::JobStatusChanged) override { other(); }
  void transcript_segment(jobs::TranscriptSegmentEvent) override { other(); }
  void frame_described(jobs::FrameDescribed) override { other(); }
  void section_written(jobs::ArticleSectionWritten) override { other(); }

  std::vector<jobs::JobProgress> progress_events() const {
    std::lock_guard lock(mu_);
    return progress_;
  }
  std::size_t other_events() const {
    std::lock_guard lock(mu_);
    return others_;
  }

 private:
  void other() {
    std::lock_guard lock(mu_);
    ++others_;
  }
  mutable std::mutex mu_;  // guards the members below
  std::vector<jobs::JobProgress> progress_;
  std::size_t others_ = 0;
};

// One stretch of talk every `step_ms` up to the duration, each line its own
// words: "Line <i> explains point <i> of the talk in some detail".
inline std::vector<media::Segment> talk(int64_t duration_ms, int64_t step_ms = 10'000) {
  std::vector<media::Segment> segments;
  for (int64_t at = 0, i = 0; at < duration_ms; at += step_ms, ++i) {
    segments.push_back(
        {.start_ms = at,
         .end_ms = std::min(at + step_ms, duration_ms),
         .text = fmt::format("Line {} explains point {} of the talk in some detail", i, i),
         .words = {}});
  }
  return segments;
}

// A word of lower-case letters of its own for each n: its first five
// letters differ from every other's, so texts made of such words are never
// near repeats of each other.
inline std::string own_word(std::size_t n) {
  std::string word = "w";
  for (int i = 0; i < 4; ++i, n /= 26) word += static_cast<char>('a' + n % 26);
  return word + "x";
}

// `words` own words, the first numbered `first`.
inline std::string own_words(std::size_t first, std::size_t words) {
  std::string text;
  for (std::size_t i = 0; i < words; ++i) text += (i ? " " : "") + own_word(first + i);
  return text;
}

// `count` segments of `words` own words every 5 s.
inline std::vector<media::Segment> spoken(std::size_t count, std::size_t words) {
  std::vector<media::Segment> segments;
  for (std::size_t i = 0; i < count; ++i) {
    auto at = static_cast<int64_t>(i) * 5'000;
    segments.push_back({at, at + 5'000, own_words(i * words, words), {}});
  }
  return segments;
}

inline writing::Verdict finding(std::string kind, std::string statement, std::string evidence,
                                int64_t at = 0) {
  return {std::move(kind), std::move(statement), std::move(evidence), at};
}

// A facts or verdicts reply holding the items.
inline std::string findings_reply(const std::vector<writing::Verdict>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& v : items) {
    list.push_back({{"kind", v.kind},
                    {"statement", v.statement},
                    {"evidence", v.evidence},
                    {"timestampMs", v.timestamp_ms}});
  }
  return nlohmann::json{{"verdicts", list}}.dump();
}

// The words of the transcript lines ("[t] …") of a prompt, without the times.
inline uint64_t timed_line_words(std::string_view prompt) {
  uint64_t words = 0;
  for (std::string_view rest = prompt; !rest.empty();) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::size_t close = line.find("] ");
    if (line.starts_with('[') && close != std::string_view::npos)
      words += util::count_words(line.substr(close + 2));
  }
  return words;
}

class PlanStageTest : public ::testing::Test {
 protected:
  PlanStageTest() {
    settings_->text =
        ai::serialize_ai_settings(peers::scripted_provider_settings(server_.base_url()));
    job_.options.depth = records::Depth::thorough;
    job_.options.ai_mode = records::AiMode::cloud;
    job_.routing = {{"segment", "scripted"}, {"outline", "scripted"}, {"write", "scripted"}};
    std::filesystem::create_directories(job_dir());
    services_.ai = router_;
  }

  std::filesystem::path job_dir() const { return dir_ / "projects" / job_.id; }
  std::string file(std::string_view name) const {
    return quillory::testing::read_file(job_dir() / std::string(name));
  }
  bool has_file(std::string_view name) const {
    return std::filesystem::exists(job_dir() / std::string(name));
  }

  // Calls f(context) with a fresh context of the job as it is now.
  template <class F>
  auto with_context(F f, records::Stage stage = records::Stage::write) {
    if (!inserted_) {
      EXPECT_TRUE(db::insert_job(pool_, job_).has_value());
      inserted_ = true;
    }
    jobs::StageContext context(job_, job_dir(), control_, pool_, sink_, stage, clock_);
    return f(context);
  }

  // Runs a stage body on a fresh context.
  template <class Body>
  std::expected<void, jobs::StageError> run(Body body, records::Stage stage) {
    return with_context([&](jobs::StageContext& context) { return body(services_, context); },
                        stage);
  }

  // Runs `body` with the next request of `name` stalled, and a pause
  // requested once that request has arrived; the request is cleared after.
  template <class Body>
  std::expected<void, jobs::StageError> run_paused_mid_call(Body body, records::Stage stage,
                                                            std::string_view name) {
    server_.script(name, {peers::ScriptStep::stall()});
    const std::size_t seen = server_.fake().server().requests().size();
    std::jthread pauser([this, seen] {
      server_.fake().server().wait_for_requests(seen + 1, std::chrono::seconds(5));
      control_->request_pause();
    });
    auto result = run(body, stage);
    pauser.join();
    control_->clear();
    return result;
  }

  void write_transcript(std::vector<media::Segment> segments) {
    ASSERT_TRUE(media::save_transcript(job_dir(), {"whisper", "en", std::move(segments)}));
  }
  void write_source(std::string title, int64_t duration_ms,
                    std::vector<media::Chapter> chapters = {}) {
    media::SourceInfo info;
    info.title = std::move(title);
    info.duration_ms = duration_ms;
    info.chapters = std::move(chapters);
    ASSERT_TRUE(media::save_source_info(job_dir(), info));
  }

  // The stage's own share of each progress event: (progress × 14) − index.
  std::vector<std::pair<double, std::string>> stage_progress(records::Stage stage) const {
    std::vector<std::pair<double, std::string>> out;
    for (const auto& e : sink_->progress_events()) {
      out.emplace_back(e.progress * 14 - static_cast<double>(stage), e.message.value_or(""));
    }
    return out;
  }

  std::vector<std::string> logged(std::string_view target, spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (const auto& line : logs_.lines()) {
      if (line.target == target && line.level == level) out.push_back(line.message);
    }
    return out;
  }
  std::vector<std::string> warnings(std::string_view target) const {
    return logged(target, spdlog::level::warn);
  }

  quillory::testing::TempDir dir_;
  peers::ScriptedModelServer server_;
  util::FakeClock clock_;
  util::LogCapture logs_;
  db::Pool pool_ = db::open_database(dir_ / "quillory.db").value();
  records::Job job_ = records::new_job("5b0e7c1a-3d2f-4a6b-8c9d-1e2f3a4b5c6d", "https://youtu.be/x",
                                       records::SourceKind::youtube, {}, 0);
  bool inserted_ = false;
  std::shared_ptr<jobs::JobControl> control_ = std::make_shared<jobs::JobControl>();
  std::shared_ptr<ProgressSink> sink_ = std::make_shared<ProgressSink>();
  std::shared_ptr<quillory::testing::StoredSettings> settings_ =
      std::make_shared<quillory::testing::StoredSettings>();
  std::shared_ptr<ai::UsageTable> usage_ = std::make_shared<ai::UsageTable>();
  std::shared_ptr<ai::AiRouter> router_ = std::make_shared<ai::AiRouter>(
      ai::RouterDeps{settings_,
                     std::make_shared<quillory::testing::NoKeys>(),
                     std::make_shared<quillory::testing::UnusedLocal>(),
                     usage_,
                     {}},
      clock_);
  PipelineServices services_;
};

// A step called directly with a scripted completer: its replies in order,
// and the prompts and schema names of what it asked.
class ScriptedStepTest : public PlanStageTest {
 protected:
  void script(const std::string& text) { completer_.replies.push_back(reply_text(text)); }
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    for (const auto& [route, request] : completer_.requests)
      out.push_back(message_text(request.messages.at(0)));
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [route, request] : completer_.requests)
      out.push_back(request.schema ? request.schema->name : "");
    return out;
  }

  ScriptedCompleter completer_;
  std::vector<media::FrameRecord> frames_;
};

}  // namespace quillory::pipeline::plan_test
