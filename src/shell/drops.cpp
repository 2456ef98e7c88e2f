/*
 * Turns the view's drag signals into page events by giving each drag a verdict. A new drag context
 * starts as unknown; its first motion requests the URI list, data_received settles it as files or
 * other, and later motions, leave and drop act on that verdict. A true return or a stopped
 * emission keeps the signal from WebKit, while a plain false lets it through. A leave waits in an
 * idle source, which a motion sends early and a drop cancels.
 */
#include "shell/drops.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <utility>

namespace quillory::shell {

namespace {

constexpr const char* kUriList = "text/uri-list";

// Atoms are interned, so equal names mean equal values and no string comparison is needed. The
// target list belongs to the context and must not be freed here.
bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom wanted = gdk_atom_intern_static_string(kUriList);
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
    if (GDK_POINTER_TO_ATOM(item->data) == wanted) return true;
  }
  return false;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, int x, int y, unsigned time,
                   gpointer self) {
  return static_cast<FileDrops*>(self)->motion(context, x, y, time);
}

void on_data_received(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data,
                      unsigned, unsigned time, gpointer self) {
  static_cast<FileDrops*>(self)->data_received(context, data, time);
}

void on_leave(GtkWidget*, GdkDragContext* context, unsigned, gpointer self) {
  static_cast<FileDrops*>(self)->leave(context);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, int x, int y, unsigned time, gpointer self) {
  return static_cast<FileDrops*>(self)->drop(context, x, y, time);
}

}  // namespace

// All or nothing: two local files plus one web link give nullopt, not two paths, so the caller can
// leave the whole drag to WebKit.
std::optional<std::vector<std::string>> dropped_file_paths(const std::vector<std::string>& uris) {
  if (uris.empty()) return std::nullopt;
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // A URI that is not a file URI yields a null path; a host other than localhost names a file on
    // another machine.
    const bool local = path != nullptr && (host == nullptr || g_str_equal(host, "localhost"));
    if (local) paths.emplace_back(path);
    // Both strings are freed before the early return; g_free accepts null.
    g_free(path);
    g_free(host);
    if (!local) return std::nullopt;
  }
  return paths;
}

// The handlers keep this object's bare address, so it must stay where it is until they are
// disconnected.
FileDrops::FileDrops(WebKitWebView* view, Send send) : view_(view), send_(std::move(send)) {
  // Connected before WebKit's own handlers run (they run last).
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data_received), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this);
}

// A pending idle source also holds the bare pointer and would run on a destroyed object, so it
// goes too. The view is not referenced here and must still be alive for the disconnect.
FileDrops::~FileDrops() {
  if (leave_source_ != 0) g_source_remove(leave_source_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

bool FileDrops::motion(GdkDragContext* context, int x, int y, unsigned time) {
  // A motion proves that the held leave was not followed by a drop, so the page hears of that
  // leave before any new "drag-over".
  flush_leave();
  // The verdict and paths last as long as the context stays the same, so a drag that leaves and
  // comes back is not asked for its list again.
  if (context != context_) {
    context_ = context;
    kind_ = Kind::unknown;
    paths_.clear();
  }
  x_ = x;
  y_ = y;
  switch (kind_) {
    case Kind::unknown:
      if (!offers_uri_list(context)) {
        kind_ = Kind::other;
        return false;
      }
      // Set before the request, because data_received ignores data in any other state, even if the
      // reply comes during the call.
      kind_ = Kind::asked;
      gtk_drag_get_data(GTK_WIDGET(view_), context, gdk_atom_intern_static_string(kUriList), time);
      // No action is promised until the list is known, but returning true already keeps the motion
      // from WebKit.
      gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
      return true;
    case Kind::asked: gdk_drag_status(context, static_cast<GdkDragAction>(0), time); return true;
    case Kind::files:
      gdk_drag_status(context, GDK_ACTION_COPY, time);
      send("drag-over", true);
      return true;
    case Kind::other: return false;
  }
  return false;
}

void FileDrops::data_received(GdkDragContext* context, GtkSelectionData* data, unsigned time) {
  if (context != context_ || kind_ != Kind::asked) return;  // WebKit's own request
  // WebKit did not make this request, so its handler must not see the reply.
  g_signal_stop_emission_by_name(view_, "drag-data-received");
  std::vector<std::string> uris;
  // Null when the data holds no URIs; the empty vector then becomes nullopt below and the drag is
  // treated as other.
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = list; *uri != nullptr; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  auto paths = dropped_file_paths(uris);
  if (!paths) {
    // WebKit takes the drag over, at once rather than at the next motion.
    kind_ = Kind::other;
    auto* widget_class = GTK_WIDGET_GET_CLASS(view_);
    // Calling the class handler directly bypasses the signal, so on_motion does not run again. It
    // gets the last position motion stored, as this signal brings none that is used.
    if (widget_class->drag_motion != nullptr) {
      widget_class->drag_motion(GTK_WIDGET(view_), context, x_, y_, time);
    }
    return;
  }
  kind_ = Kind::files;
  paths_ = std::move(*paths);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  send("drag-over", true);
}

void FileDrops::leave(GdkDragContext* context) {
  if (context != context_ || kind_ == Kind::other || kind_ == Kind::unknown) return;
  g_signal_stop_emission_by_name(view_, "drag-leave");
  // In the asked state the page has heard nothing of this drag, so there is no leave to report.
  if (kind_ != Kind::files || leave_source_ != 0) return;
  // GTK sends a leave before every drop; only one not followed by a drop counts.
  leave_source_ = g_idle_add(
      [](gpointer self) {
        auto& drops = *static_cast<FileDrops*>(self);
        // The source ends with this callback; clearing the id first keeps others from removing a
        // source that is gone.
        drops.leave_source_ = 0;
        drops.send("drag-leave", false);
        return G_SOURCE_REMOVE;
      },
      this);
}

// A drop that arrives while the list is still awaited is finished as failed, and the page hears
// nothing.
bool FileDrops::drop(GdkDragContext* context, int x, int y, unsigned time) {
  if (context != context_ || kind_ == Kind::other || kind_ == Kind::unknown) return false;
  if (leave_source_ != 0) {
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }
  const bool files = kind_ == Kind::files;
  if (files) {
    x_ = x;
    y_ = y;
    send("drag-drop", true);
  }
  // The FALSE tells the source not to delete its data: the files were copied, not moved.
  gtk_drag_finish(context, files, FALSE, time);
  // Forgetting the context makes the next drag start as unknown even if its context has the same
  // address.
  context_ = nullptr;
  kind_ = Kind::unknown;
  return true;
}

void FileDrops::flush_leave() {
  if (leave_source_ == 0) return;
  g_source_remove(leave_source_);
  leave_source_ = 0;
  send("drag-leave", false);
}

// Without paths the payload is the JSON value null. One file /tmp/a.txt at 10, 20 gives
// {"paths":["/tmp/a.txt"],"position":{"x":10,"y":20}}.
void FileDrops::send(const char* event, bool with_paths) {
  nlohmann::json payload = nullptr;
  if (with_paths) payload = {{"paths", paths_}, {"position", {{"x", x_}, {"y", y_}}}};
  // A file name that is not UTF-8 cannot travel as a JSON text whole.
  send_({event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

}  // namespace quillory::shell
