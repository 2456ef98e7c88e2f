/*
 * Builds a GTK window around a web view and keeps their two lifetimes apart. The constructor
 * prepares the web context and its schemes, creates the view, configures the window and hooks its
 * "destroy" signal; loading a page is left to open_start_page. The window can go first, through
 * on_destroy, or be taken down by the destructor, and a null window_ tells the two cases apart.
 */
#include "shell/window.hpp"

#include <webkit2/webkit2.h>

#include <utility>

#include "shell/schemes.hpp"

namespace quillory::shell {

namespace {

namespace fs = std::filesystem;

// The pages keep nothing in the web view's storage (everything lives in
// the database), so none of it goes to disk: the window exists before the
// set-up has made the data folder, and a second copy must not write into
// the first copy's folder.
WebKitWebContext* new_web_context() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the manager. The context itself is returned with a
  // reference that the caller must drop.
  g_object_unref(data);
  return web_context;
}

// g_bytes_new copies the pixels, so the result does not depend on `icon` staying alive. The pixels
// must be RGBA with 8 bits per channel and no row padding: a 32-pixel-wide icon has rows of 32 × 4
// = 128 bytes. The caller owns the returned reference.
GdkPixbuf* icon_pixbuf(const media::Picture& icon) {
  auto pixels = icon.pixels();
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width()),
      static_cast<int>(icon.height()), static_cast<int>(icon.width() * icon.channels()));
  g_bytes_unref(bytes);
  return pixbuf;
}

void apply_config(GtkWindow* window, const WindowConfig& config) {
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.size.width),
                              static_cast<int>(config.size.height));
  GdkGeometry limits{};
  auto hints = GDK_HINT_MIN_SIZE;
  limits.min_width = static_cast<int>(config.min_size.width);
  limits.min_height = static_cast<int>(config.min_size.height);
  if (config.max_size) {
    // Without this flag GTK ignores the maximum fields, which are then still zero.
    hints = static_cast<GdkWindowHints>(hints | GDK_HINT_MAX_SIZE);
    limits.max_width = static_cast<int>(config.max_size->width);
    limits.max_height = static_cast<int>(config.max_size->height);
  }
  gtk_window_set_geometry_hints(window, nullptr, &limits, hints);
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_focus_on_map(window, config.focused);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  // Both requests may come before the window is shown; GTK applies them when it appears.
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace

MainWindow::MainWindow(const AppContext& context, const WindowConfig& config,
                       std::optional<fs::path> data_dir, std::function<void()> on_closed)
    : context_(context), label_(config.label), on_closed_(std::move(on_closed)) {
  WebKitWebContext* web_context = new_web_context();
  register_app_schemes(web_context, context, std::move(data_dir));
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, nullptr));
  // Takes over the view's floating reference. Otherwise the container would hold the sole one, and
  // view_ would dangle once the user closed the window.
  g_object_ref_sink(view_);
  g_object_unref(web_context);  // the view keeps it
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_),
                                              this_build_kind() == BuildKind::developer);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  apply_config(window, config);
  GdkPixbuf* icon = icon_pixbuf(context.window_icon);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The signal carries a raw `this`, so the destructor has to disconnect it if the window is still
  // there.
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  if (config.visible) gtk_widget_show_all(window_);
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // Disconnecting first keeps gtk_widget_destroy from calling on_destroy, and through it
    // on_closed_, on an object that is being torn down.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  g_object_unref(view_);
}

void MainWindow::open_start_page() {
  // Both conditions are needed: outside a developer build, a configured dev_url is ignored.
  const bool developer = this_build_kind() == BuildKind::developer && context_.config.dev_url;
  const std::string address = developer ? *context_.config.dev_url : std::string(kAppRoot);
  webkit_web_view_load_uri(view_, address.c_str());
}

GtkWindow* MainWindow::gtk_window() const {
  return window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
}

void MainWindow::on_destroy(GtkWidget*, void* self) {
  auto& window = *static_cast<MainWindow*>(self);
  // Cleared before the callback, so closed() is already true there and the destructor will not
  // destroy the window a second time.
  window.window_ = nullptr;
  // Moving the function into a local lets the callback delete this MainWindow while it runs; no
  // member is touched afterwards.
  if (auto closed = std::move(window.on_closed_)) closed();
}

}  // namespace quillory::shell
