/*
 * Holds the fixed list of operations the main window may call and decides on single calls. The
 * names are written by area; for_main_window flattens them into entries sorted by name, and
 * check_operation finds an entry by binary search and compares caller and window label with it. A
 * name that is in no list is refused, so adding one to an area's array is what grants it. areas()
 * gives out the grouped form, which the check itself does not use.
 */
#include "shell/context/permissions.hpp"

#include <algorithm>
#include <array>

namespace quillory::shell {
namespace {

// The shell core's default sets, dragging the window, and the dialog,
// process (restart only, never exit) and updater plugins' default sets.
constexpr std::string_view kApp[] = {"app.name",
                                     "app.version",
                                     "app.identifier",
                                     "app.shell_version",
                                     "app.installer_kind",
                                     "app.supports_multiple_windows",
                                     "app.register_listener",
                                     "app.remove_listener"};
// Names are matched whole, never by prefix: the entry "event.emit" does not cover "event.emit_to",
// so both are listed.
constexpr std::string_view kEvent[] = {"event.listen", "event.unlisten", "event.emit",
                                       "event.emit_to"};
// Reading only, plus the two drag-region operations; nothing that changes the window.
constexpr std::string_view kWindow[] = {"window.get_all_windows",
                                        "window.scale_factor",
                                        "window.inner_position",
                                        "window.outer_position",
                                        "window.inner_size",
                                        "window.outer_size",
                                        "window.title",
                                        "window.theme",
                                        "window.is_fullscreen",
                                        "window.is_minimized",
                                        "window.is_maximized",
                                        "window.is_focused",
                                        "window.is_decorated",
                                        "window.is_resizable",
                                        "window.is_maximizable",
                                        "window.is_minimizable",
                                        "window.is_closable",
                                        "window.is_visible",
                                        "window.is_enabled",
                                        "window.is_always_on_top",
                                        "window.current_monitor",
                                        "window.primary_monitor",
                                        "window.available_monitors",
                                        "window.monitor_from_point",
                                        "window.cursor_position",
                                        "window.activity_name",
                                        "window.scene_identifier",
                                        "window.drag_region_toggle_maximize",
                                        "window.start_dragging"};
// The part before the dot has no meaning to check_operation. Asking for "webview" alone is refused
// like any unknown name.
constexpr std::string_view kWebview[] = {"webview.get_all_webviews", "webview.position",
                                         "webview.size", "webview.toggle_devtools"};
// The order inside an array has no effect on the check, because the table is sorted afterwards;
// areas() shows the names in the order written here.
constexpr std::string_view kMenu[] = {"menu.new",
                                      "menu.create_default",
                                      "menu.get",
                                      "menu.items",
                                      "menu.text",
                                      "menu.is_checked",
                                      "menu.is_enabled",
                                      "menu.append",
                                      "menu.prepend",
                                      "menu.insert",
                                      "menu.remove",
                                      "menu.remove_at",
                                      "menu.set_text",
                                      "menu.set_icon",
                                      "menu.set_accelerator",
                                      "menu.set_checked",
                                      "menu.set_enabled",
                                      "menu.popup",
                                      "menu.set_as_app_menu",
                                      "menu.set_as_window_menu",
                                      "menu.set_as_window_list_menu",
                                      "menu.set_as_help_menu"};
// The left-click setting is there under its older and its newer name.
constexpr std::string_view kTray[] = {"tray.new",
                                      "tray.get_by_id",
                                      "tray.remove_by_id",
                                      "tray.set_icon",
                                      "tray.set_icon_as_template",
                                      "tray.set_menu",
                                      "tray.set_title",
                                      "tray.set_tooltip",
                                      "tray.set_visible",
                                      "tray.set_menu_on_left_click",
                                      "tray.set_show_menu_on_left_click",
                                      "tray.set_temp_dir_path"};
// These arrays are constants with static storage, while for_main_window copies the names into
// strings of its own, so a table does not refer back to them.
constexpr std::string_view kImage[] = {"image.new", "image.from_bytes", "image.from_path",
                                       "image.rgba", "image.size"};
constexpr std::string_view kPath[] = {"path.resolve_directory", "path.resolve",    "path.join",
                                      "path.normalize",         "path.dirname",    "path.basename",
                                      "path.extname",           "path.is_absolute"};
// A single name is still kept as an array, so that the area fits the same loop in for_main_window
// as the longer ones.
constexpr std::string_view kResources[] = {"resources.close"};
constexpr std::string_view kDialog[] = {"dialog.message", "dialog.open", "dialog.save"};
constexpr std::string_view kProcess[] = {"process.restart"};
// The combined operation needs its own entry: being granted "updater.download" and
// "updater.install" does not grant "updater.download_and_install".
constexpr std::string_view kUpdater[] = {"updater.check", "updater.download", "updater.install",
                                         "updater.download_and_install"};

// The size is written out, so a further area needs a larger number here or the code does not
// compile. An array that is not named in this list grants nothing, since for_main_window sees only
// what kAreas holds.
constexpr std::array<PermissionArea, 12> kAreas = {{{"app", kApp},
                                                    {"event", kEvent},
                                                    {"window", kWindow},
                                                    {"webview", kWebview},
                                                    {"menu", kMenu},
                                                    {"tray", kTray},
                                                    {"image", kImage},
                                                    {"path", kPath},
                                                    {"resources", kResources},
                                                    {"dialog", kDialog},
                                                    {"process", kProcess},
                                                    {"updater", kUpdater}}};

}  // namespace

// Each operation becomes one entry that admits a single origin, the embedded front end, and a
// single window label. "main" has to equal the label that main_window sets in the configuration;
// if the two differed, calls from that window would be refused.
PermissionTable PermissionTable::for_main_window() {
  PermissionTable table;
  for (const auto& area : kAreas) {
    for (auto operation : area.operations)
      table.entries_.push_back(
          {std::string(operation), CallerOrigin::embedded_front_end, {"main"}});
  }
  // check_operation's binary search relies on this order, and the arrays do not supply it:
  // "event.listen" is written before "event.emit", and the window area before the webview one.
  // Unsorted, granted operations could be missed.
  std::ranges::sort(table.entries_, {}, &Permission::operation);
  return table;
}

// The span covers a constant with static storage, so it stays valid after the table is gone and is
// the same for any table.
std::span<const PermissionArea> PermissionTable::areas() const { return kAreas; }

// Success is an empty expected. An unknown operation, a wrong origin and a wrong window all give
// the same message, so the caller cannot tell from it which condition failed.
std::expected<void, AppError> PermissionTable::check_operation(std::string_view operation,
                                                               std::string_view window_label,
                                                               CallerOrigin caller) const {
  // For "process.exit" the search stops at "process.restart", the first name not less than it; the
  // names differ, so the call is refused.
  auto entry = std::ranges::lower_bound(entries_, operation, {}, &Permission::operation);
  // The test against end() comes first because the later ones read the entry. Only the first entry
  // of a name is looked at, so an operation listed twice with different origins or labels would be
  // judged by one of them alone.
  const bool allowed =
      entry != entries_.end() && entry->operation == operation && entry->allowed_caller == caller &&
      std::ranges::find(entry->window_labels, window_label) != entry->window_labels.end();
  if (allowed) return {};
  return std::unexpected(
      AppError::invalid_input("Command " + std::string(operation) + " not allowed by ACL"));
}

}  // namespace quillory::shell
