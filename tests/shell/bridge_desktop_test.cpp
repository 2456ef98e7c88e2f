// What the bridge does with the desktop around it, under a small window
// manager that the suite starts on the test's X server: moving and
// maximizing the window from the page, the commands' file dialogs and
// clipboard, files dropped from another window, and a screenshot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app/export_folders.hpp"
#include "platform/process.hpp"
#include "shell/bridge_fixture.hpp"
#include "shell/gtk_clipboard.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/gtk_testing.hpp"
#include "shell/x_window_manager.hpp"

namespace quillory::shell::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The file dialog that has the focus, if one is open.
GtkWidget* active_file_chooser() {
  // The caller owns the list but not the windows in it, so only the list is freed. The check for
  // the active window matters because xdotool's keys go to whichever window has the focus.
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    if (GTK_IS_FILE_CHOOSER(l->data) && gtk_window_is_active(GTK_WINDOW(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

class WindowManagerTest : public BridgeTest {
 protected:
  // The order counts: openbox is started and seen to be present before BridgeTest's own setup
  // runs. A failed start or a wait of more than 10 seconds returns early from here, with openbox's
  // own output in the message.
  static void SetUpTestSuite() {
    const std::vector<std::string> args{"--sm-disable"};
    auto started = platform::ChildProcess::spawn("/usr/bin/openbox", args, {.log_file = log_});
    ASSERT_TRUE(started) << "openbox: " << started.error().message();
    window_manager_ = new platform::ChildProcess(std::move(*started));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!window_manager_present() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    // Asked once more instead of looking at the clock, so a window manager that turned up just at
    // the deadline still counts.
    if (!window_manager_present()) {
      std::ifstream in(log_);
      const std::string said((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      FAIL() << "openbox did not start: " << said;
    }
    BridgeTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    delete window_manager_;  // ends its group
    window_manager_ = nullptr;
    std::error_code ec;
    // The error code overload keeps a log that was never written from throwing. The process that
    // writes to it has been ended first.
    fs::remove(log_, ec);
  }

  // The view's top left corner on the screen.
  std::pair<int, int> view_origin() {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_->web_view())), &x, &y);
    return {x, y};
  }
  // The centre of the page element `id` on the screen.
  std::pair<int, int> on_screen(const std::string& id) {
    // The page gives the centre as JSON in its own pixels, which are added to the view's origin as
    // screen pixels, so this relies on a scale of 1. With the view at x = 100 and an element at 20
    // that is 60 wide, the result is 100 + 50 = 150. Fractions are dropped.
    const auto rect = Json::parse(
        page("const r = document.getElementById('" + id +
             "').getBoundingClientRect(); return JSON.stringify([r.x + r.width / 2, r.y + "
             "r.height / 2])"));
    const auto [x, y] = view_origin();
    return {x + rect[0].get<int>(), y + rect[1].get<int>()};
  }
  bool wait_until_shown(MainWindow& window) {
    // Being viewable is not enough: until the window is also active, keys and clicks may still go
    // elsewhere. The window has no GdkWindow before it is realized, hence the null check.
    return spin_until([&] {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
      return gdk != nullptr && gdk_window_is_viewable(gdk) &&
             gtk_window_is_active(window.gtk_window());
    });
  }

  static inline platform::ChildProcess* window_manager_ = nullptr;
  // The process id in the name keeps test processes that run at the same time from writing to one
  // log.
  static inline const fs::path log_ =
      fs::temp_directory_path() / ("quillory-openbox-" + std::to_string(getpid()) + ".log");
};

TEST_F(WindowManagerTest, TheTitleStripMovesAndItsDoubleClickTogglesMaximized) {
  MainWindow& window = open();
  ASSERT_TRUE(wait_until_shown(window));
  GtkWindow* gtk = window.gtk_window();
  const auto toggle = [&] {
    return page(
        "return await settle(__QUILLORY_BRIDGE__.operation("
        "'window.drag_region_toggle_maximize'))");
  };
  // The answer only says that the request was accepted. The window manager changes the state in
  // its own time, so each toggle is followed by a wait for the state itself, and the second starts
  // from a maximized window.
  EXPECT_EQ(toggle(), R"({"ok":null})");
  EXPECT_TRUE(spin_until([&] { return gtk_window_is_maximized(gtk); }));
  EXPECT_EQ(toggle(), R"({"ok":null})");
  EXPECT_TRUE(spin_until([&] { return !gtk_window_is_maximized(gtk); }));

  // Without a button held on the view there is nothing to drag with.
  EXPECT_EQ(page("return await settle(__QUILLORY_BRIDGE__.operation('window.start_dragging'))"),
            R"({"rejected":"window.start_dragging needs a mouse button held on the window"})");

  // Leaving the maximized state also moves the window. The pause lets it come to rest, since the
  // final position is compared exactly with the one read here.
  pause_loop(300ms);
  const auto before = view_origin();
  const auto [x, y] = on_screen("state");
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}));
  // The press makes the page ask for the drag. Waiting for its answer before moving matters,
  // because motion sent before the drag began would not move the window and the distance would
  // come out short.
  EXPECT_EQ(page_until("dragAnswer", "ok"), "ok");
  // Five steps of 20 by 12 pixels add up to the 100 by 60 that the window must have moved in the
  // end. The pauses let the main loop and the window manager follow.
  for (int step = 1; step <= 5; ++step) {
    ASSERT_TRUE(
        xdotool({"mousemove", std::to_string(x + step * 20), std::to_string(y + step * 12)}));
    pause_loop(50ms);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(spin_until(
      [&] {
        const auto now = view_origin();
        return now.first == before.first + 100 && now.second == before.second + 60;
      },
      5s))
      << view_origin().first << "," << view_origin().second << " from " << before.first << ","
      << before.second;
}

TEST_F(WindowManagerTest, CommandsUseTheDesktopsClipboardAndDialogs) {
  MainWindow& window = open();
  ASSERT_TRUE(wait_until_shown(window));
  EXPECT_EQ(page("await __QUILLORY_BRIDGE__.invoke('copy_to_clipboard',"
                 " {text: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ'});"
                 "return await __QUILLORY_BRIDGE__.invoke('read_clipboard_video_link')"),
            "https://www.youtube.com/watch?v=dQw4w9WgXcQ");

  // HTML goes on as text/html, which a rich editor pastes formatted, beside its source as text.
  EXPECT_EQ(page("await __QUILLORY_BRIDGE__.invoke('copy_to_clipboard',"
                 " {text: '<p>Über <b>bold</b></p>', html: '<p>Über <b>bold</b></p>'});"
                 "return 'copied'"),
            "copied");
  // Read back through GTK rather than the bridge, to see what another program would be offered.
  // The wait functions run the main loop and give null when the format is missing. Both results
  // belong to the caller, and each has its own free function.
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkSelectionData* html =
      gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("text/html"));
  ASSERT_NE(html, nullptr);
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(html, &length);
  // The HTML is offered with a charset declaration in front, so that its "Ü" is read as UTF-8,
  // while the plain text below is the source without it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)),
            "<meta charset=\"utf-8\"><p>Über <b>bold</b></p>");
  gtk_selection_data_free(html);
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  EXPECT_STREQ(text, "<p>Über <b>bold</b></p>");
  g_free(text);

  // The open dialog of pick_video_file, dismissed with Escape.
  page(
      "self.picked = 'waiting'; __QUILLORY_BRIDGE__.invoke('pick_video_file')"
      ".then((v) => { picked = JSON.stringify(v) }, (e) => { picked = 'rejected' }); return ''");
  // The script above returned without awaiting the pick, because that promise settles only when
  // the dialog closes. Its answer lands in the page's "picked", which page_until reads below: a
  // dismissed dialog gives null, stored as the text "null".
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(spin_until([&] { return (dialog = active_file_chooser()) != nullptr; }));
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Video");
  g_slist_free(filters);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window.gtk_window());
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_EQ(page_until("picked", "null"), "null");
}

// Opens `ask` on a command thread, checks the dialog shown, dismisses it
// with Escape and gives what `ask` answered.
std::optional<fs::path> dismissed(const std::function<std::optional<fs::path>()>& ask,
                                  const std::function<void(GtkFileChooser*)>& check) {
  // Set by the command thread after "answer" and polled by the main thread, hence atomic. The
  // answer itself needs no lock, as it is read only after the join.
  std::atomic<bool> answered = false;
  std::optional<fs::path> answer = fs::path("not answered");
  std::thread command([&] {
    answer = ask();
    answered = true;
  });
  GtkWidget* dialog = nullptr;
  spin_until([&] {
    for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = l->next) {
      if (GTK_IS_FILE_CHOOSER(l->data) && gtk_window_is_active(GTK_WINDOW(l->data))) {
        dialog = GTK_WIDGET(l->data);
      }
    }
    return dialog != nullptr;
  });
  if (dialog != nullptr) {
    check(GTK_FILE_CHOOSER(dialog));
    xdotool({"key", "Escape"});
  }
  // The loop must keep running until the command has its answer. Joining straight away would block
  // the main thread, which the dialog needs in order to close.
  spin_until([&] { return answered.load(); });
  command.join();
  return answer;
}

// The text of the first entry inside `widget` that holds any, or "".
std::string entry_text(GtkWidget* widget) {
  if (GTK_IS_ENTRY(widget)) return gtk_entry_get_text(GTK_ENTRY(widget));
  std::string found;
  if (GTK_IS_CONTAINER(widget)) {
    // Unlike foreach, forall also visits a container's internal children, where composite widgets
    // such as the file chooser keep theirs. The callback has no captures so that it can serve as a
    // C function, and the result travels through the pointer. An empty entry does not end the
    // search.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer out) {
          auto& text = *static_cast<std::string*>(out);
          if (text.empty()) text = entry_text(child);
        },
        &found);
  }
  return found;
}

// GTK's criticals of this process while it lives.
class CriticalLines {
 public:
  // The handler is given the address of lines_, so that member has to be declared before id_ and
  // the object must stay where it is until the destructor removes the handler.
  CriticalLines()
      : id_(g_log_set_handler("Gtk", G_LOG_LEVEL_CRITICAL, &CriticalLines::record, &lines_)) {}
  ~CriticalLines() { g_log_remove_handler("Gtk", id_); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static void record(const gchar*, GLogLevelFlags, const gchar* message, gpointer lines) {
    static_cast<std::vector<std::string>*>(lines)->emplace_back(message);
  }
  std::vector<std::string> lines_;
  guint id_;
};

// Typing a path switches the chooser to its location entry; its keys must
// reach an entry that is there (GTK's own criticals say when they do not).
TEST_F(WindowManagerTest, TypingAPathInTheDialogsPrintsNoCritical) {
  MainWindow& window = open();
  ASSERT_TRUE(wait_until_shown(window));
  FileDialogs dialogs(window.gtk_window());
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    // A new one for each dialog, so a critical is reported under the kind of dialog that caused
    // it.
    CriticalLines criticals;
    std::atomic<bool> answered = false;
    std::thread command([&] {
      if (folder) {
        (void)dialogs.pick_folder({});
      } else {
        (void)dialogs.open_file({"Video", {"mp4"}});
      }
      answered = true;
    });
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(spin_until([&] { return (dialog = active_file_chooser()) != nullptr; }));
    // The delay gives the chooser time to react to the first slash by switching to its location
    // entry while the remaining keys are still coming.
    ASSERT_TRUE(xdotool({"type", "--delay", "40", "/tmp/abc"}));
    EXPECT_TRUE(spin_until([&] { return entry_text(dialog).starts_with("/tmp/abc"); }))
        << entry_text(dialog);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    // The first Escape may only leave the location entry.
    if (!spin_until([&] { return answered.load(); }, 1s)) {
      ASSERT_TRUE(xdotool({"key", "Escape"}));
    }
    ASSERT_TRUE(spin_until([&] { return answered.load(); }));
    command.join();
    // Compared after the join, so criticals raised while the dialog was closing count as well.
    EXPECT_EQ(criticals.lines(), std::vector<std::string>{});
  }
}

// The export dialogs open where the export folders say: here the XDG user
// folders of a home of the test's own, in another language.
TEST_F(WindowManagerTest, DialogsOpenInTheExportsFolderAndDismissedOnesAnswerNone) {
  MainWindow& window = open();
  ASSERT_TRUE(wait_until_shown(window));
  quillory::testing::TempDir home;
  fs::create_directories(home / "Dokumente");
  fs::create_directories(home / "Bilder");
  fs::create_directories(home / ".config");
  quillory::testing::write_file(home / ".config" / "user-dirs.dirs",
                                "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  // The lookup knows HOME alone, so the real user's folders and XDG variables have no say. The
  // folders must then come from .config/user-dirs.dirs below that home, where $HOME stands for the
  // same path: images lead to Bilder, PDF to Dokumente.
  const app::ExportFolders folders([&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.path().string();
    return std::nullopt;
  });
  const auto opened_in = [](GtkFileChooser* chooser) {
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    const std::string shown = folder != nullptr ? folder : "";
    g_free(folder);
    return shown;
  };
  FileDialogs dialogs(window.gtk_window());
  EXPECT_EQ(
      dismissed([&] { return dialogs.pick_folder(folders.start_for(app::ExportKind::images)); },
                [&](GtkFileChooser* chooser) {
                  EXPECT_EQ(gtk_file_chooser_get_action(chooser),
                            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
                  EXPECT_EQ(opened_in(chooser), (home / "Bilder").string());
                }),
      std::nullopt);
  // Named here because the call below passes a pointer to it with a count of 1. It has to live
  // until the command thread is done, which dismissed() ensures by joining it.
  const platform::FileFilter pdf{"PDF", {"pdf"}};
  EXPECT_EQ(dismissed(
                [&] {
                  return dialogs.save_file("My article.pdf", {&pdf, 1},
                                           folders.start_for(app::ExportKind::pdf));
                },
                [&](GtkFileChooser* chooser) {
                  gchar* name = gtk_file_chooser_get_current_name(chooser);
                  EXPECT_STREQ(name, "My article.pdf");
                  g_free(name);
                  EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)),
                               "PDF");
                  EXPECT_EQ(opened_in(chooser), (home / "Dokumente").string());
                }),
            std::nullopt);
  // On the main thread itself a dialog would wait forever: none at once.
  EXPECT_EQ(dialogs.pick_folder({}), std::nullopt);
  SystemClipboard clipboard;
  EXPECT_FALSE(clipboard.read_text());
}

// A small window of this process that offers `uris` as a URI list (and
// the first as text) to whoever it is dragged onto.
class DragSource {
 public:
  explicit DragSource(std::vector<std::string> uris) : uris_(std::move(uris)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "drag source");
    // A label has no window of its own to receive the button press, so it sits in an event box,
    // which does.
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_size_request(box, 160, 80);
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window_), box);
    // The last number of each entry comes back as "info" in on_get and selects the format there: 0
    // for the URI list, 1 for text.
    const GtkTargetEntry targets[] = {{const_cast<char*>("text/uri-list"), 0, 0},
                                      {const_cast<char*>("text/plain"), 0, 1}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2,
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    // GTK keeps the plain pointer to this object, so it must not move while the window exists. The
    // destructor ends both together.
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), this);
    box_ = box;
    gtk_widget_show_all(window_);
  }
  ~DragSource() { gtk_widget_destroy(window_); }

  // Mapped, drawable, and left where the window manager put it for a while
  // (a press before the placement lands on whatever was under it).
  bool shown() {
    if (!spin_until([&] { return gtk_widget_get_mapped(box_) && gtk_widget_is_drawable(box_); })) {
      return false;
    }
    auto last = centre();
    int steady = 0;
    // Counts readings in a row that equal the one before, 50 ms apart, and starts again from 0
    // whenever the window moves. Six of them mean about 300 ms without movement.
    return spin_until([&] {
      pause_loop(50ms);
      const auto now = centre();
      steady = now == last ? steady + 1 : 0;
      last = now;
      return steady >= 6;
    });
  }
  std::pair<int, int> centre() {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(box_), &x, &y);
    GtkAllocation size;
    gtk_widget_get_allocation(box_, &size);
    return {x + size.x + size.width / 2, y + size.y + size.height / 2};
  }

 private:
  static void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, unsigned info, unsigned,
                     gpointer self) {
    auto& source = *static_cast<DragSource*>(self);
    if (info == 1) {
      gtk_selection_data_set_text(data, source.uris_.front().c_str(), -1);
      return;
    }
    std::vector<gchar*> list;
    // These point into uris_ and are not copies; the closing null marks the end for GTK, which
    // encodes the list before the call returns.
    for (auto& uri : source.uris_) list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  }

  std::vector<std::string> uris_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
};

// Presses on `from`, moves in steps onto `to`, lingers and lets go.
bool drag(std::pair<int, int> from, std::pair<int, int> to) {
  const auto move = [](int x, int y) {
    return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  };
  if (!move(from.first, from.second) || !xdotool({"mousedown", "1"})) return false;
  constexpr int kSteps = 12;
  for (int step = 1; step <= kSteps; ++step) {
    // Multiplying before dividing keeps the integer steps even and makes the last one land exactly
    // on the target: from 100 to 400 the first step gives 100 + 300 / 12 = 125 and the twelfth
    // 400.
    const int x = from.first + (to.first - from.first) * step / kSteps;
    const int y = from.second + (to.second - from.second) * step / kSteps;
    if (!move(x, y)) return false;
    pause_loop(40ms);
  }
  // Moving one pixel back and forth for about 320 ms keeps motion events coming to the target, so
  // that it can answer the drag before the button is released.
  for (int wiggle = 0; wiggle < 4; ++wiggle) {
    if (!move(to.first + wiggle % 2, to.second)) return false;
    pause_loop(80ms);
  }
  if (!xdotool({"mouseup", "1"})) return false;
  // The source hears how the drag ended a little later.
  pause_loop(500ms);
  return true;
}

TEST_F(WindowManagerTest, DroppedFilesReachThePageAsPathsAndLinksStayWithIt) {
  // On a busy X server a synthetic drag now and then starts before the window
  // manager has settled the source window, and nothing is dropped: the
  // gesture is tried again from where the source is now.
  const auto drop_until = [&](DragSource& source, const std::string& expression,
                              const std::string& wanted, const std::string& records) {
    std::string last;
    for (int attempt = 0; attempt < 3; ++attempt) {
      // What a gesture that went astray left behind goes with it.
      if (attempt > 0) page(records + ".length = 0; return 0");
      // Both ends are worked out anew for each attempt, since either window may have been moved in
      // the meantime.
      if (!drag(source.centre(), on_screen("drop"))) return std::string("xdotool failed");
      const bool arrived = spin_until(
          [&] {
            last = page("return " + expression);
            return last == wanted;
          },
          8s);
      if (arrived) break;
    }
    // The value seen last is returned even after three failures, so the caller's comparison shows
    // what the page really held.
    return last;
  };
  MainWindow& window = open();
  ASSERT_TRUE(wait_until_shown(window));
  const fs::path folder = dir_ / "drop folder";
  fs::create_directories(folder);
  for (const char* name : {"B.MOV", "notes.txt"}) std::ofstream(folder / name) << "x";
  // The URI has the space of "drop folder" escaped as %20, while the page is expected to receive
  // the plain path, so the drop below also covers the decoding.
  const auto uri = [&](const char* name) {
    gchar* text = g_filename_to_uri((folder / name).c_str(), nullptr, nullptr);
    std::string result = text;
    g_free(text);
    return result;
  };
  {
    // The block destroys this source window before the second one opens, so it cannot lie over the
    // page or the next source.
    DragSource files({uri("B.MOV"), uri("notes.txt")});
    ASSERT_TRUE(files.shown());
    ASSERT_EQ(drop_until(files, "fileDrops.some((e) => e.type === 'drop')", "true", "fileDrops"),
              "true");
  }
  const auto heard = Json::parse(page("return JSON.stringify(fileDrops)"));
  EXPECT_EQ(heard.front()["type"], "over");
  const auto dropped = heard.back();
  EXPECT_EQ(dropped["type"], "drop");
  EXPECT_EQ(dropped["paths"], (Json{(folder / "B.MOV").string(), (folder / "notes.txt").string()}));
  EXPECT_TRUE(dropped["position"]["x"].is_number());
  // GTK signals a leave before the drop as well. The page must not hear it, or it would take a
  // finished drop for a cancelled one.
  EXPECT_EQ(page("return fileDrops.filter((e) => e.type === 'leave').length"), "0");
  EXPECT_EQ(page("return pageDrops.length"), "0");

  {
    DragSource link({"https://example.com/watch?v=1"});
    ASSERT_TRUE(link.shown());
    EXPECT_EQ(drop_until(link, "JSON.stringify(pageDrops)", R"(["https://example.com/watch?v=1"])",
                         "pageDrops"),
              R"(["https://example.com/watch?v=1"])");
  }
  // The dragged link went to the page's own drop handler: no file event was added, nothing was
  // handed to the launcher and the view did not navigate away.
  EXPECT_EQ(page("return fileDrops.length"), std::to_string(heard.size()));
  EXPECT_EQ(launcher_->opened, std::vector<std::string>{});
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()), "quillory://localhost/");
}

TEST(RestartTest, ThePagesRestartStartsTheProgramAgain) {
  quillory::testing::TempDir dir;
  const fs::path marker = dir / "starts.txt";
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // Copied into a string, because the pointer from getenv may no longer hold after the setenv
  // below. An unset variable is remembered as such and unset again later.
  const std::optional<std::string> kept_data_home =
      data_home != nullptr ? std::optional<std::string>(data_home) : std::nullopt;
  setenv("QUILLORY_RESTART_MARKER", marker.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  auto program = platform::ChildProcess::spawn(QUILLORY_RESTART_PROBE, {});
  ASSERT_TRUE(program);
  std::optional<platform::ExitStatus> status;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!status && std::chrono::steady_clock::now() < until) {
    // The outer result tells whether asking worked and the inner one whether the program has
    // ended, hence the two dereferences. An error is simply asked again until the 60 seconds are
    // over.
    if (auto now = program->try_wait(); now && *now) status = **now;
    std::this_thread::sleep_for(50ms);
  }
  // The environment belongs to the whole test process, so it is put back before the asserts below,
  // which would leave the test early.
  unsetenv("QUILLORY_RESTART_MARKER");
  if (kept_data_home) {
    setenv("XDG_DATA_HOME", kept_data_home->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  std::ifstream in(marker);
  const std::string starts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exactly two lines are expected: the first start, and one more caused by the restart. A missing
  // restart would leave one, a repeated one more than two.
  EXPECT_EQ(starts, "start 1\nstart 2\n");
}

}  // namespace
}  // namespace quillory::shell::testing
