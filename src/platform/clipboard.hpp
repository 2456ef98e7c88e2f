// The system clipboard's text, read and replaced, and HTML offered beside
// its plain text.
//
// The desktop build implements it with GTK, marshalling every call to the
// main thread and blocking the caller until the main loop answers, so it
// must never be called from the main thread itself. Tests use a scripted
// implementation. Failure (no display, the clipboard cannot be opened) is
// kept apart from a clipboard that holds no text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quillory::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text as UTF-8; none when it holds no text. Kind
  // internal with the platform's reason when it cannot be read.
  virtual std::expected<std::optional<std::string>, AppError> read_text() = 0;
  // Replaces the clipboard's content with `text` (UTF-8; "" is a text too).
  // Kind internal with the platform's reason when it cannot be placed.
  virtual std::expected<void, AppError> write_text(std::string_view text) = 0;
  // Replaces the content with `html` (UTF-8), offered as text/html, beside
  // `text` for a reader that takes plain text. Fails as write_text does.
  virtual std::expected<void, AppError> write_html(std::string_view html,
                                                   std::string_view text) = 0;
};

}  // namespace quillory::platform
