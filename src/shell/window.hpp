// A window of the configuration: a GTK3 top-level with the system frame,
// its title, inner size at start and minimum size, placed by the system
// (not centred), with the window icon, around one WebKitWebView that shows
// the embedded front end through the app's schemes.
//
// The web view keeps its pages' storage in memory only. open_start_page
// loads the start page at the app origin's root; the program calls it once
// its services exist. Developer extras and the development address exist
// only in developer builds.
//
// Main thread only. The object owns the GTK window; the user may close
// (destroy) it at any time, after which it stays as an empty shell.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/context/generated_context.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace quillory::shell {

class MainWindow {
 public:
  // Shows the window with an empty view; the asset scheme serves from
  // `data_dir` (none: nothing). `on_closed` runs once, on the main
  // loop, when the window has been closed. Requires: GTK initialised;
  // `context` outlives the window.
  MainWindow(const AppContext& context, const WindowConfig& config,
             std::optional<std::filesystem::path> data_dir, std::function<void()> on_closed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The app origin's root, or the development address in a developer build.
  void open_start_page();

  const std::string& label() const { return label_; }
  bool closed() const { return window_ == nullptr; }
  // Null once closed.
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const { return view_; }

 private:
  static void on_destroy(GtkWidget* widget, void* self);

  const AppContext& context_;
  const std::string label_;
  std::function<void()> on_closed_;
  GtkWidget* window_ = nullptr;    // null once destroyed
  WebKitWebView* view_ = nullptr;  // a reference of ours, kept until the end
};

}  // namespace quillory::shell
