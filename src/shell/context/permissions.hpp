// The window's permission table: the shell and plugin operations a page may
// call, resolved at build time from one grant for the window "main".
//
// Operations are named "<area>.<operation>", such as "window.start_dragging".
// Every entry allows local content only (pages of the embedded front end)
// in windows whose label matches "main"; there are no refusal entries and
// no scopes, so anything missing from the table is refused. The program's
// own commands never pass through this table. Built once with the
// application context and immutable afterwards; any thread may read it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace quillory::shell {

// Where the calling page was loaded from, as the shell's scheme handler saw it.
enum class CallerOrigin : std::uint8_t {
  embedded_front_end,  // a page of the app's own origin
  elsewhere,           // any other address
};

struct PermissionArea {
  std::string_view name;                         // "window"; operation names start with it
  std::span<const std::string_view> operations;  // "window.start_dragging", …
};

struct Permission {
  std::string operation;
  CallerOrigin allowed_caller = CallerOrigin::embedded_front_end;  // local content only
  std::vector<std::string> window_labels;  // the labels the entry applies to
};

class PermissionTable {
 public:
  // The table of the grant for "main": 101 operations in twelve areas.
  static PermissionTable for_main_window();

  // The allowed operations by area, in the table's order.
  std::span<const PermissionArea> areas() const;
  const std::vector<Permission>& entries() const { return entries_; }

  // Allowed when an entry names `operation`, the caller is a page of the
  // embedded front end and `window_label` is one of the entry's labels.
  // Otherwise kind invalid_input with the message "Command <operation> not
  // allowed by ACL"; the caller must then do nothing.
  std::expected<void, AppError> check_operation(std::string_view operation,
                                                std::string_view window_label,
                                                CallerOrigin caller) const;

 private:
  std::vector<Permission> entries_;  // sorted by operation
};

}  // namespace quillory::shell
