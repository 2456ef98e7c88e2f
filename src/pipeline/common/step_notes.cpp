/*
 * Gathers warnings from steps on several threads under one lock, and words the sentence for a step
 * that fell back.
 */
#include "pipeline/common/step_notes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pipeline/common/answer_causes.hpp"

namespace quillory::pipeline {

void StepNotes::add(std::string warning) {
  const std::lock_guard lock(mu_);
  if (std::ranges::find(warnings_, warning) == warnings_.end())
    warnings_.push_back(std::move(warning));
}

std::vector<std::string> StepNotes::all() const {
  const std::lock_guard lock(mu_);
  // Copied while the lock is held, so steps still adding cannot disturb the caller's list.
  return warnings_;
}

void note_fallback(StepNotes* notes, std::string_view what, Unusable why, std::string_view kept) {
  if (notes == nullptr) return;
  notes->add(fmt::format("{} could not be done: {}; {}.", what, unusable_cause(why), kept));
}

}  // namespace quillory::pipeline
