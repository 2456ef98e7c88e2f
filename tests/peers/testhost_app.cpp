/*
 * Opens the program's services for a test host and passes their job events on to the host's event
 * streams. The sink is created before the services, which need it at opening, while the host is
 * supplied later through attach(). Events sent while no host is attached are dropped.
 */
#include "testhost_app.hpp"

#include <stdexcept>

#include "support/memory_credentials.hpp"
#include "testhost.hpp"

namespace quillory::peers {

// The sink does not own the host, so it must be detached with null before the host is destroyed.
// Sharing the mutex with send() means that a detach waits for a broadcast in progress.
void EventStreamSink::attach(TestHost* host) {
  std::lock_guard lock(mutex_);
  host_ = host;
}

void EventStreamSink::send(std::string_view event, const std::string& payload_json) {
  std::lock_guard lock(mutex_);
  if (host_ != nullptr) host_->broadcast(event, payload_json);
}

// This and the methods below pick their event name by position, so they depend on the order of
// kJobEventNames.
void EventStreamSink::progress(jobs::JobProgress event) {
  send(jobs::kJobEventNames[0], jobs::event_json(event));
}
void EventStreamSink::stage_changed(jobs::JobStageChanged event) {
  send(jobs::kJobEventNames[1], jobs::event_json(event));
}
void EventStreamSink::status_changed(jobs::JobStatusChanged event) {
  send(jobs::kJobEventNames[2], jobs::event_json(event));
}
void EventStreamSink::transcript_segment(jobs::TranscriptSegmentEvent event) {
  send(jobs::kJobEventNames[3], jobs::event_json(event));
}
void EventStreamSink::frame_described(jobs::FrameDescribed event) {
  send(jobs::kJobEventNames[4], jobs::event_json(event));
}
void EventStreamSink::section_written(jobs::ArticleSectionWritten event) {
  send(jobs::kJobEventNames[5], jobs::event_json(event));
}

TestHostServices open_test_host_services(const std::filesystem::path& data_dir,
                                         std::optional<std::filesystem::path> program_dir,
                                         std::string model_hub,
                                         std::shared_ptr<const platform::SystemInfo> system) {
  auto events = std::make_shared<EventStreamSink>();
  auto opened =
      app::AppServices::open({.data_dir = data_dir,
                              .events = events,
                              .supervise_servers = false,
                              .credentials = std::make_unique<testing::MemoryCredentialStore>(),
                              .program_dir = std::move(program_dir),
                              .system = std::move(system),
                              .model_hub = std::move(model_hub)});
  if (!opened) {
    throw std::runtime_error(std::string(app::setup_step_text(opened.error().step)) + ": " +
                             opened.error().error.text());
  }
  std::shared_ptr<app::AppServices> services = std::move(*opened);
  // Needs services, so it comes before the return statement moves that pointer away.
  auto state = app::app_state_over(services);
  return {.events = std::move(events), .services = std::move(services), .state = std::move(state)};
}

}  // namespace quillory::peers
