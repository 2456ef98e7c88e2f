// The desktop tests' own connection to the X server the program draws on
// ($DISPLAY): find a program's window, read and change its size, close it
// the way a window manager asks, and see which top-level windows were
// created. There is no window manager: top-level windows are children of
// the root window. One thread; X errors about windows that are gone are
// ignored.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _XDisplay Display;

namespace quillory::shell::testing {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

class XServer {
 public:
  XServer();  // ok() is false without a display
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return display_ != nullptr; }

  // The viewable top-level window of process `pid` with this title.
  std::optional<unsigned long> find_window(pid_t pid, std::string_view title);
  std::optional<WindowSize> size(unsigned long window);
  void resize(unsigned long window, WindowSize to);
  // WM_DELETE_WINDOW, as a window manager sends it when the user closes.
  void close(unsigned long window);

  // From now on, remember every top-level window created.
  void watch_creations();
  // The sizes of the top-level windows created since watch_creations().
  std::vector<WindowSize> created();

 private:
  std::optional<unsigned long> pid_of(unsigned long window);

  Display* display_ = nullptr;
  std::vector<WindowSize> created_;
};

}  // namespace quillory::shell::testing
