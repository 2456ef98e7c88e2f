// A clipboard for tests: read_text returns the scripted result, write_text
// keeps what it was given (or fails as scripted); both count their calls.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.hpp"

namespace quillory::testing {

class ScriptedClipboard final : public platform::Clipboard {
 public:
  std::expected<std::optional<std::string>, AppError> next = std::optional<std::string>();
  std::expected<void, AppError> write_result;  // the answer of every write
  std::optional<std::string> written;          // the last text written, if any
  int reads = 0;
  int writes = 0;

  std::expected<std::optional<std::string>, AppError> read_text() override {
    ++reads;
    return next;
  }
  std::expected<void, AppError> write_text(std::string_view text) override {
    ++writes;
    if (write_result) written = std::string(text);
    return write_result;
  }
};

}  // namespace quillory::testing
