/*
 * Each call is added to a record found by linear search, with search and append under one lock so
 * that two threads cannot both append the same key.
 */
#include "ai/usage.hpp"

#include <algorithm>

namespace quillory::ai {

void UsageTable::record_usage(std::string_view model, std::string_view step, bool light,
                              const TokenUsage& usage) {
  std::lock_guard lock(mu_);
  auto it = std::ranges::find_if(records_, [&](const UsageRecord& r) {
    return r.model == model && r.step == step && r.light == light;
  });
  if (it == records_.end()) {
    // The first call's counts become the starting sums.
    records_.push_back({std::string(model), std::string(step), light, 1, usage});
    return;
  }
  it->calls += 1;
  it->tokens += usage;
}

std::vector<UsageRecord> UsageTable::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

}  // namespace quillory::ai
