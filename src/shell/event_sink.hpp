// The desktop program's job event sink: every job event goes to the pages
// of the attached windows under its desktop name, in the order sent.
//
// Any thread may send. Each event is written (jobs::event_json) and queued
// under a short lock; the first event of an empty queue schedules one drain
// on the main loop, which hands everything queued to the attached targets
// at once. A sending thread never waits for the main loop or a page. What a
// target does with events its page does not listen to is its business (the
// bridge drops them). attach and detach are for the main thread; events
// queued while no target is attached are dropped at the drain.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "jobs/events.hpp"

namespace quillory::shell {

struct PageEvent {
  std::string name;          // "job-progress", …
  std::string payload_json;  // a JSON value
  bool operator==(const PageEvent&) const = default;
};

class EventTarget {
 public:
  virtual ~EventTarget() = default;
  // Main thread; events in the order sent.
  virtual void deliver(std::span<const PageEvent> events) = 0;
};

class ShellEventSink final : public jobs::JobEventSink {
 public:
  ShellEventSink();
  ~ShellEventSink() override;

  // Main thread. A target stays attached until detached; detach it before it goes.
  void attach(EventTarget& target);
  void detach(EventTarget& target);

  // Queues one event of any name, as the job events are queued.
  void send(std::string name, std::string payload_json);

  void progress(jobs::JobProgress event) override;
  void stage_changed(jobs::JobStageChanged event) override;
  void status_changed(jobs::JobStatusChanged event) override;
  void transcript_segment(jobs::TranscriptSegmentEvent event) override;
  void frame_described(jobs::FrameDescribed event) override;
  void section_written(jobs::ArticleSectionWritten event) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;  // also held by a scheduled drain
};

}  // namespace quillory::shell
