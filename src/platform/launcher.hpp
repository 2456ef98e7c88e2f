// Opens an address in the user's browser. The desktop build hands it to
// the system's opener through argv, never a shell; tests put a recording
// opener first in PATH instead. Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillory::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // The platform's reason when the browser could not be started. Only the
  // start counts, not whether a page is shown. Requires: an https address,
  // so that it can never be read as an option or a local file.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
};

// Starts "xdg-open" (the first in PATH) with the address as its one
// argument, its output thrown away, and returns at once; a detached thread
// reaps it, so no zombie stays. The reason of a failed start is the
// system's text, or "xdg-open was not found" when PATH has none.
class XdgOpenLauncher final : public Launcher {
 public:
  std::expected<void, std::string> open_url(std::string_view url) override;
};

}  // namespace quillory::platform
