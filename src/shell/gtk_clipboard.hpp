// The system clipboard through GTK (the CLIPBOARD selection), for the
// commands: each call runs on the main loop while the calling command
// thread waits. Called on the main thread itself it fails instead of
// waiting forever. What is written stays offered (and may be stored by a
// clipboard manager) until another owner replaces it.
#pragma once

#include "platform/clipboard.hpp"

namespace quillory::shell {

class SystemClipboard final : public platform::Clipboard {
 public:
  std::expected<std::optional<std::string>, AppError> read_text() override;
  std::expected<void, AppError> write_text(std::string_view text) override;
  // text/html carries a leading <meta charset="utf-8">: a reader that sees
  // none may take the bytes for another encoding.
  std::expected<void, AppError> write_html(std::string_view html, std::string_view text) override;
};

}  // namespace quillory::shell
