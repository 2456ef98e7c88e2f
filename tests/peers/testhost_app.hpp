// The test host's services: the program's own set-up (AppServices) over a
// data folder, keys in memory, no server supervisor, models listed from the
// hub given (a loopback address in tests), and every job event sent down
// the host's event stream by its desktop name.
//
// Threads: the sink may be called from any thread; attach() before the
// worker starts, detach (attach(nullptr)) before the host goes.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/services.hpp"
#include "jobs/events.hpp"

namespace quillory::peers {

class TestHost;

// Job events to the host attached; events while none is are dropped.
class EventStreamSink final : public jobs::JobEventSink {
 public:
  void attach(TestHost* host);
  void progress(jobs::JobProgress event) override;
  void stage_changed(jobs::JobStageChanged event) override;
  void status_changed(jobs::JobStatusChanged event) override;
  void transcript_segment(jobs::TranscriptSegmentEvent event) override;
  void frame_described(jobs::FrameDescribed event) override;
  void section_written(jobs::ArticleSectionWritten event) override;

 private:
  void send(std::string_view event, const std::string& payload_json);
  std::mutex mutex_;
  TestHost* host_ = nullptr;
};

struct TestHostServices {
  std::shared_ptr<EventStreamSink> events;
  std::shared_ptr<app::AppServices> services;
  std::shared_ptr<app::AppState> state;
};

// Opens the set-up on `data_dir`, finding the external programs in
// `program_dir` (none: beside the running program), on `system` (empty:
// this machine); the worker is not started. Throws with "<step>: <error>" when the set-up fails.
TestHostServices open_test_host_services(const std::filesystem::path& data_dir,
                                         std::optional<std::filesystem::path> program_dir,
                                         std::string model_hub,
                                         std::shared_ptr<const platform::SystemInfo> system = {});

}  // namespace quillory::peers
