// The usage table: tokens counted per (model label, step, light flag) for
// the life of the process; the evaluation program prints it.
//
// Only successful calls are counted. Records keep the order in which their
// keys first occurred and are never removed. One table per process, created
// at start-up and shared by the router and the evaluation program; its lock
// is held only while one record is updated or the records are copied.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"

namespace quillory::ai {

struct UsageRecord {
  std::string model;  // the client's label: a provider id, or "local"
  std::string step;   // the route step's name
  bool light = false;
  uint64_t calls = 0;
  TokenUsage tokens;  // sums of the calls' counts
  bool operator==(const UsageRecord&) const = default;
};

class UsageTable {
 public:
  // Adds one call and its counts to the record of (model, step, light),
  // appending the record when it is the first of its key.
  void record_usage(std::string_view model, std::string_view step, bool light,
                    const TokenUsage& usage);
  // A copy of the records, in first-seen order.
  std::vector<UsageRecord> records() const;

 private:
  mutable std::mutex mu_;  // guards records_
  std::vector<UsageRecord> records_;
};

}  // namespace quillory::ai
