// Opens an address in the user's browser. The desktop build hands it to
// the system's opener through argv, never a shell; tests record the
// addresses instead. Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillory::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // The platform's reason when the browser could not be started.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
};

}  // namespace quillory::platform
