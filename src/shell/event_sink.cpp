/*
 * Gathers events from any thread in one queue and delivers them in batches on the main loop. The
 * job event methods turn their argument into a name and JSON text and pass it to send, which
 * queues it and posts a drain if none is pending. The drain hands the same batch to the attached
 * targets in turn.
 */
#include "shell/event_sink.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/main_loop.hpp"

namespace quillory::shell {

struct ShellEventSink::Shared {
  std::vector<EventTarget*> targets;  // main thread only

  std::mutex mu;  // guards the members below
  std::vector<PageEvent> queued;
  bool drain_scheduled = false;

  // The queue is taken and the flag cleared in one locked step, so a later send schedules a new
  // drain and no event is stranded. Delivery happens outside the lock, so a target may itself call
  // send.
  void drain() {
    std::vector<PageEvent> events;
    {
      std::lock_guard lock(mu);
      events.swap(queued);
      drain_scheduled = false;
    }
    // A target may detach others while it runs, so go over a copy.
    const auto targets_now = targets;
    for (EventTarget* target : targets_now) {
      // A target detached earlier in this round may already be destroyed, so the live list is
      // checked before its pointer is used.
      if (std::ranges::find(targets, target) != targets.end()) target->deliver(events);
    }
  }
};

ShellEventSink::ShellEventSink() : shared_(std::make_shared<Shared>()) {}
ShellEventSink::~ShellEventSink() = default;

void ShellEventSink::attach(EventTarget& target) { shared_->targets.push_back(&target); }

void ShellEventSink::detach(EventTarget& target) { std::erase(shared_->targets, &target); }

void ShellEventSink::send(std::string name, std::string payload_json) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->queued.push_back({std::move(name), std::move(payload_json)});
    // Three sends before the drain runs cost one post and arrive as one batch of three.
    if (shared_->drain_scheduled) return;
    shared_->drain_scheduled = true;
  }
  // The task holds the shared state, not the sink, so it may run after the sink is destroyed.
  post_to_main_loop([shared = shared_] { shared->drain(); });
}

// The indexes 0 to 5 in these methods must match the order of kJobEventNames, or a payload goes
// out under another event's name.
void ShellEventSink::progress(jobs::JobProgress event) {
  send(std::string(jobs::kJobEventNames[0]), jobs::event_json(event));
}
void ShellEventSink::stage_changed(jobs::JobStageChanged event) {
  send(std::string(jobs::kJobEventNames[1]), jobs::event_json(event));
}
void ShellEventSink::status_changed(jobs::JobStatusChanged event) {
  send(std::string(jobs::kJobEventNames[2]), jobs::event_json(event));
}
void ShellEventSink::transcript_segment(jobs::TranscriptSegmentEvent event) {
  send(std::string(jobs::kJobEventNames[3]), jobs::event_json(event));
}
void ShellEventSink::frame_described(jobs::FrameDescribed event) {
  send(std::string(jobs::kJobEventNames[4]), jobs::event_json(event));
}
void ShellEventSink::section_written(jobs::ArticleSectionWritten event) {
  send(std::string(jobs::kJobEventNames[5]), jobs::event_json(event));
}

}  // namespace quillory::shell
