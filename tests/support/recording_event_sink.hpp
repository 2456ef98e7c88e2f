// A job event sink that keeps every event in arrival order, for tests and
// the test hosts. Any thread may send; events() copies under the lock.
#pragma once

#include <mutex>
#include <variant>
#include <vector>

#include "jobs/events.hpp"

namespace quillory::testing {

class RecordingEventSink final : public jobs::JobEventSink {
 public:
  void progress(jobs::JobProgress e) override { add(std::move(e)); }
  void stage_changed(jobs::JobStageChanged e) override { add(std::move(e)); }
  void status_changed(jobs::JobStatusChanged e) override { add(std::move(e)); }
  void transcript_segment(jobs::TranscriptSegmentEvent e) override { add(std::move(e)); }
  void frame_described(jobs::FrameDescribed e) override { add(std::move(e)); }
  void section_written(jobs::ArticleSectionWritten e) override { add(std::move(e)); }

  std::vector<jobs::JobEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Only the events of one kind, in order.
  template <class E>
  std::vector<E> of() const {
    std::vector<E> out;
    for (const auto& e : events()) {
      if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
    }
    return out;
  }

 private:
  void add(jobs::JobEvent e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mu_;  // guards events_
  std::vector<jobs::JobEvent> events_;
};

}  // namespace quillory::testing
