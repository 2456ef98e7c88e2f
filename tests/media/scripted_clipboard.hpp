// A clipboard for tests: returns the scripted result of read_text and
// counts the calls.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/clipboard.hpp"

namespace quillory::testing {

class ScriptedClipboard final : public platform::Clipboard {
 public:
  std::expected<std::optional<std::string>, AppError> next = std::optional<std::string>();
  int reads = 0;

  std::expected<std::optional<std::string>, AppError> read_text() override {
    ++reads;
    return next;
  }
};

}  // namespace quillory::testing
