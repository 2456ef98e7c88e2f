/*
 * Finds a dialog by walking the accessibility tree from the desktop to the named application and
 * on to its first node with the alert role. Waiting and pressing each search afresh, so no node is
 * kept between calls. The connection opens in the constructor and closes in the destructor. AT-SPI
 * errors are not collected, so a failed call shows up only as a null, empty or zero result.
 */
#include "shell/accessible_alerts.hpp"

#include <atspi/atspi.h>

#include <functional>
#include <memory>
#include <thread>

namespace quillory::shell::testing {

namespace {

using Node = std::unique_ptr<AtspiAccessible, decltype(&g_object_unref)>;

// Takes over the caller's reference and drops it once. A null pointer is fine, since unique_ptr
// does not run its deleter on null.
Node hold(AtspiAccessible* accessible) { return Node(accessible, &g_object_unref); }

std::string owned_text(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

std::string name_of(AtspiAccessible* node) {
  return owned_text(atspi_accessible_get_name(node, nullptr));
}

// Visits `node` and every descendant in tree order until `visit` says stop.
bool walk(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit) {
  if (visit(node)) return true;
  const int count = atspi_accessible_get_child_count(node, nullptr);
  for (int i = 0; i < count; ++i) {
    Node child = hold(atspi_accessible_get_child_at_index(node, i, nullptr));
    if (child && walk(child.get(), visit)) return true;
  }
  return false;
}

// The first alert of the application named `app`, held for the caller.
Node find_alert(std::string_view app) {
  Node desktop = hold(atspi_get_desktop(0));
  AtspiAccessible* found = nullptr;
  const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (int i = 0; i < apps && found == nullptr; ++i) {
    Node application = hold(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!application || name_of(application.get()) != app) continue;
    walk(application.get(), [&](AtspiAccessible* node) {
      if (atspi_accessible_get_role(node, nullptr) != ATSPI_ROLE_ALERT) return false;
      // The walk drops its own reference to each child as it returns, so the match needs another
      // to outlive it; the returned Node takes that one over.
      found = static_cast<AtspiAccessible*>(g_object_ref(node));
      return true;
    });
  }
  return hold(found);
}

}  // namespace

AccessibleAlerts::AccessibleAlerts() { atspi_init(); }
AccessibleAlerts::~AccessibleAlerts() { atspi_exit(); }

std::optional<Alert> AccessibleAlerts::wait_for_alert(std::string_view app,
                                                      std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (Node alert = find_alert(app)) {
      Alert read;
      walk(alert.get(), [&](AtspiAccessible* node) {
        const AtspiRole role = atspi_accessible_get_role(node, nullptr);
        if (role == ATSPI_ROLE_LABEL) {
          if (std::string text = name_of(node); !text.empty()) read.texts.push_back(text);
        } else if (role == ATSPI_ROLE_PUSH_BUTTON) {
          read.buttons.push_back(name_of(node));
        }
        return false;
      });
      // A dialog without any label text counts as not ready: it is read anew in the next round,
      // into a fresh Alert.
      if (!read.texts.empty()) return read;
    }
    // Checked after the search, so even a limit of zero looks once.
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool AccessibleAlerts::press(std::string_view app, std::string_view button) {
  Node alert = find_alert(app);
  if (!alert) return false;
  bool pressed = false;
  walk(alert.get(), [&](AtspiAccessible* node) {
    if (atspi_accessible_get_role(node, nullptr) != ATSPI_ROLE_PUSH_BUTTON ||
        name_of(node) != button) {
      return false;
    }
    AtspiAction* action = atspi_accessible_get_action_iface(node);
    if (action != nullptr) {
      // Runs the button's first action; its result becomes the return value. A button without an
      // action interface ends the walk and yields false.
      pressed = atspi_action_do_action(action, 0, nullptr);
      g_object_unref(action);
    }
    return true;
  });
  return pressed;
}

}  // namespace quillory::shell::testing
