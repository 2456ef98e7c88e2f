// A clipboard for tests: read_text returns the scripted result, write_text
// and write_html keep what they were given (or fail as scripted); all count
// their calls, both writes as writes.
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
  std::optional<std::string> html;             // the HTML beside it; none after a plain write
  int reads = 0;
  int writes = 0;

  std::expected<std::optional<std::string>, AppError> read_text() override {
    ++reads;
    return next;
  }
  std::expected<void, AppError> write_text(std::string_view text) override {
    ++writes;
    if (write_result) {
      written = std::string(text);
      html.reset();
    }
    return write_result;
  }
  std::expected<void, AppError> write_html(std::string_view markup,
                                           std::string_view text) override {
    ++writes;
    if (write_result) {
      written = std::string(text);
      html = std::string(markup);
    }
    return write_result;
  }
};

}  // namespace quillory::testing
