// The desktop tests' reader of another program's message dialogs through
// the session's accessibility bus (AT-SPI), the way a screen reader sees
// them: the texts of an alert and its buttons, which the test can press.
// The program must run with its accessibility bridge on (no NO_AT_BRIDGE)
// in the same D-Bus session. One thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::shell::testing {

struct Alert {
  std::vector<std::string> texts;    // the labels, in tree order, empty ones left out
  std::vector<std::string> buttons;  // the push buttons' names
};

class AccessibleAlerts {
 public:
  AccessibleAlerts();  // connects to the accessibility bus
  ~AccessibleAlerts();
  AccessibleAlerts(const AccessibleAlerts&) = delete;
  AccessibleAlerts& operator=(const AccessibleAlerts&) = delete;

  // The first alert of the application named `app`, once one is shown;
  // none when none appears within `limit`.
  std::optional<Alert> wait_for_alert(std::string_view app, std::chrono::milliseconds limit);
  // Presses the alert's button named `button`; false when there is none.
  bool press(std::string_view app, std::string_view button);
};

}  // namespace quillory::shell::testing
