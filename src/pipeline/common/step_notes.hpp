// The job's warnings that the steps of a stage collect while they run side
// by side: each step that fell back names the section or text it concerns, the cause
// and what stands in its place, once. The stage moves them into the
// article's generation record. Any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/common/llm.hpp"

namespace quillory::pipeline {

class StepNotes {
 public:
  // Keeps the sentence unless it is kept already.
  void add(std::string warning);
  // The sentences in the order first added.
  std::vector<std::string> all() const;

 private:
  mutable std::mutex mu_;  // guards warnings_
  std::vector<std::string> warnings_;
};

// "{what} could not be done: {cause}; {kept}." (unusable_cause), added
// when `notes` is not null.
void note_fallback(StepNotes* notes, std::string_view what, Unusable why, std::string_view kept);

}  // namespace quillory::pipeline
