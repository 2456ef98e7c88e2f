// Runs Debian's PDF tools (qpdf, poppler-utils) on a file for the tool
// tests; a tool that is missing or fails fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/common/proc.hpp"

namespace quillory::exports::pdf::testing {

struct Ran {
  bool success = false;
  std::string out;
};

inline Ran run_tool(const std::string& program, std::vector<std::string> args) {
  pipeline::ProcessRequest request{"/usr/bin/" + program, std::move(args),
                                   pipeline::CaptureStdout::yes};
  auto ran = pipeline::run_process(request, {}, {});
  EXPECT_TRUE(ran.has_value()) << program << ": " << ran.error().text();
  if (!ran) return {};
  EXPECT_TRUE(ran->success) << program << ": " << ran->stderr_tail << ran->stdout_text;
  return {ran->success, ran->stdout_text};
}

}  // namespace quillory::exports::pdf::testing
