// The thorough write stage's first model calls, made while the planning
// stages still run: they need only what those stages start from.
//
// The verdicts (list_verdicts) need the transcript and the understood
// frames, so they are listed from the topics stage on, on a thread of their
// own, into "verdicts.json", which the write stage then reads as a file an
// earlier run left. Each section's transcript fix needs the outline's
// ranges, so once the outline stands (the frame matching stage) the fix
// requests go ahead (early_requests.hpp) and the write stage finds their
// replies waiting. Both produce exactly what the write stage would have
// asked for; what went wrong ahead (a provider error, a stop) leaves no
// file and no reply, and the write stage asks again and reports it.
//
// Made by the stage dispatcher for one job and run; the calls go through
// the router under the job's routing and AI mode and end on the job's
// stop request or when the object ends (which waits for them). The
// dispatcher's thread calls every member.
#pragma once

#include <atomic>
#include <thread>

#include "jobs/stage.hpp"
#include "pipeline/common/early_requests.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

class WriteAhead {
 public:
  // Starts listing the verdicts of the job of `context` unless
  // "verdicts.json" can be read already. Requires: services.ai set; the
  // services outlive the object.
  WriteAhead(const PipelineServices& services, const jobs::StageContext& context);
  WriteAhead(const WriteAhead&) = delete;
  WriteAhead& operator=(const WriteAhead&) = delete;
  ~WriteAhead();

  // Sends the transcript fixes of the sections of "outline.json" that have
  // no stored draft ahead; does nothing when the inputs cannot be read.
  void send_fixes();

  // Returns once the listing of the verdicts has ended.
  void wait_for_verdicts();

  // Where the fixes went; the write stage's requests take from it.
  EarlyRequests& early() { return early_; }

 private:
  const PipelineServices& services_;
  jobs::StageContext context_;  // the job as the write stage gets it
  std::atomic<bool> ending_{false};
  RoutedCompleter completer_;  // the router, under the job's routing and mode
  EarlyRequests early_;        // ends its requests before the completer goes
  std::jthread verdicts_;      // joined first
};

}  // namespace quillory::pipeline
