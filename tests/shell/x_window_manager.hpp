// Whether a window manager runs on the test's X server ($DISPLAY).
#pragma once

namespace quillory::shell::testing {

// True once a window manager announces itself on the root window
// (_NET_SUPPORTING_WM_CHECK); false without a display.
bool window_manager_present();

}  // namespace quillory::shell::testing
