/*
 * Pins down the permission table of the main window from both sides: what it lists, and what it
 * answers when asked. The first test walks the areas and the flat list of entries, so an operation
 * added, dropped or moved shows up as a changed count. The other two put operation names through
 * check_operation with a window label and a caller origin, and expect either success or one fixed
 * refusal text.
 */
#include "shell/context/permissions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace quillory::shell {
namespace {

TEST(PermissionsTest, AreasAndTheirCounts) {
  const PermissionTable table = PermissionTable::for_main_window();
  struct Area {
    std::string_view name;
    std::size_t count;
  };
  // The order matters as well as the counts, since areas are compared by position. An operation
  // added to an area needs its count raised here and the total of 101 below raised with it.
  constexpr auto kExpected = std::to_array<Area>({{"app", 8},
                                                  {"event", 4},
                                                  {"window", 29},
                                                  {"webview", 4},
                                                  {"menu", 22},
                                                  {"tray", 12},
                                                  {"image", 5},
                                                  {"path", 8},
                                                  {"resources", 1},
                                                  {"dialog", 3},
                                                  {"process", 1},
                                                  {"updater", 4}});
  // This has to stop the test on a mismatch, because the loop indexes table.areas() by positions
  // of kExpected.
  ASSERT_EQ(table.areas().size(), kExpected.size());
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kExpected.size(); ++i) {
    const PermissionArea& area = table.areas()[i];
    SCOPED_TRACE(area.name);
    EXPECT_EQ(area.name, kExpected[i].name);
    EXPECT_EQ(area.operations.size(), kExpected[i].count);
    for (auto operation : area.operations) {
      // The dot is part of the prefix, so an operation of "webview" cannot pass for one of
      // "window", nor a name that merely begins with the same letters.
      EXPECT_TRUE(operation.starts_with(std::string(area.name) + ".")) << operation;
      // The set spans all areas, so a name repeated in a different area is caught too.
      EXPECT_TRUE(names.insert(operation).second) << operation << " is listed twice";
    }
  }
  // The sum of the area counts: 8 + 4 + 29 + 4 + 22 + 12 + 5 + 8 + 1 + 3 + 1 + 4 = 101.
  ASSERT_EQ(table.entries().size(), 101u);
  for (const Permission& entry : table.entries()) {
    EXPECT_EQ(entry.allowed_caller, CallerOrigin::embedded_front_end) << entry.operation;
    EXPECT_EQ(entry.window_labels, std::vector<std::string>{"main"}) << entry.operation;
  }
}

// Each operation is first allowed, then asked again with just the window label changed, then with
// just the origin changed, so each refusal has a single cause.
TEST(PermissionsTest, WhatTheFrontEndUsesIsAllowedOnlyForMainAndTheEmbeddedPages) {
  const PermissionTable table = PermissionTable::for_main_window();
  for (std::string_view operation :
       {"process.restart", "window.start_dragging", "window.drag_region_toggle_maximize",
        "updater.check", "updater.download_and_install", "event.listen", "event.emit",
        "resources.close"}) {
    SCOPED_TRACE(operation);
    EXPECT_TRUE(table.check_operation(operation, "main", CallerOrigin::embedded_front_end));
    const std::string refusal = "Command " + std::string(operation) + " not allowed by ACL";
    auto other_window = table.check_operation(operation, "other", CallerOrigin::embedded_front_end);
    ASSERT_FALSE(other_window);
    EXPECT_EQ(other_window.error().message(), refusal);
    auto remote = table.check_operation(operation, "main", CallerOrigin::elsewhere);
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error().message(), refusal);
  }
}

TEST(PermissionsTest, OperationsThatChangeTheWindowOrEndTheProcessAreRefused) {
  const PermissionTable table = PermissionTable::for_main_window();
  // The last five are not operations of another kind but names that must not match: empty, an area
  // alone, a trailing space, upper case, and a name without an area. Matching is therefore on the
  // whole name, exactly as written.
  for (std::string_view operation : {"window.close",
                                     "window.set_size",
                                     "window.hide",
                                     "window.show",
                                     "window.minimize",
                                     "window.maximize",
                                     "window.set_position",
                                     "window.set_title",
                                     "window.set_decorations",
                                     "window.create",
                                     "webview.create_webview",
                                     "webview.close",
                                     "app.app_show",
                                     "app.app_hide",
                                     "app.set_app_theme",
                                     "webview.clear_all_browsing_data",
                                     "process.exit",
                                     "",
                                     "window",
                                     "window.start_dragging ",
                                     "WINDOW.START_DRAGGING",
                                     "create_job"}) {
    SCOPED_TRACE(operation);
    // Label and origin are the ones the table accepts, so the operation name alone can cause the
    // refusal.
    auto checked = table.check_operation(operation, "main", CallerOrigin::embedded_front_end);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(),
              "Command " + std::string(operation) + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace quillory::shell
