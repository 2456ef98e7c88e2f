// Files dragged onto the window: the view's drag signals are taken before
// WebKit sees them whenever the drag offers a URI list of local files only;
// the page then hears "drag-over" and "drag-drop" with the files' absolute
// paths and the pointer's position in the view, and "drag-leave" when the
// drag leaves without a drop. Any other drag (text, links, files mixed
// with links) goes on to WebKit and the page's own drop handling.
//
// Main thread only; the object watches the view until it goes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/event_sink.hpp"

typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;
typedef struct _WebKitWebView WebKitWebView;

namespace quillory::shell {

// The absolute paths of a URI list (g_filename_from_uri of each); none when
// the list is empty or any entry is not a local file.
std::optional<std::vector<std::string>> dropped_file_paths(const std::vector<std::string>& uris);

class FileDrops {
 public:
  using Send = std::function<void(PageEvent)>;
  FileDrops(WebKitWebView* view, Send send);
  ~FileDrops();
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

  // The view's drag signals; true when the drag is ours.
  bool motion(GdkDragContext* context, int x, int y, unsigned time);
  void data_received(GdkDragContext* context, GtkSelectionData* data, unsigned time);
  void leave(GdkDragContext* context);
  bool drop(GdkDragContext* context, int x, int y, unsigned time);

 private:
  enum class Kind { unknown, asked, files, other };
  void send(const char* event, bool with_paths);
  void flush_leave();

  WebKitWebView* view_;
  Send send_;
  GdkDragContext* context_ = nullptr;  // the drag being judged; only compared
  Kind kind_ = Kind::unknown;
  std::vector<std::string> paths_;
  int x_ = 0;
  int y_ = 0;
  unsigned leave_source_ = 0;  // a "drag-leave" held back in case a drop follows
};

}  // namespace quillory::shell
