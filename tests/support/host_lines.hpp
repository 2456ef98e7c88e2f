// What the test hosts print: "stage <name>" as each stage starts. The
// stage names of those lines, in order.
#pragma once

#include <string>
#include <vector>

namespace quillory::testing {

inline std::vector<std::string> announced_stages(const std::vector<std::string>& lines) {
  std::vector<std::string> stages;
  for (const auto& line : lines) {
    if (line.starts_with("stage ")) stages.push_back(line.substr(6));
  }
  return stages;
}

}  // namespace quillory::testing
