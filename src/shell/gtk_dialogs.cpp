/*
 * Shows GTK file choosers on the main loop and gives the waiting caller the chosen path or
 * nothing. The three public methods fill a Request, from which run builds and shows a dialog
 * without blocking the loop. The answer comes back through the dialog's response or destroy
 * signal, both of which use one heap-held Done that lives as long as the dialog. Cancelling,
 * closing the dialog and a failed wait all end as nullopt.
 */
#include "shell/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <functional>
#include <utility>

#include "shell/main_loop.hpp"

namespace quillory::shell {

namespace fs = std::filesystem;

// The weak reference lets the window be destroyed while dialogs may still be requested. A GWeakRef
// must stay at one address while in use, so this struct is shared by pointer and not copied.
struct FileDialogs::Parent {
  GWeakRef window;
  explicit Parent(GtkWindow* parent) { g_weak_ref_init(&window, parent); }
  ~Parent() { g_weak_ref_clear(&window); }
};

struct FileDialogs::Request {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = "";
  const char* accept = "";
  std::vector<platform::FileFilter> filters;
  std::string suggested_name;  // save only
  fs::path start_folder;       // save and folder; empty: GTK's choice
};

namespace {

using Answer = std::optional<fs::path>;
using Done = std::function<void(Answer)>;

void add_filter(GtkFileChooser* chooser, const platform::FileFilter& filter) {
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  // A file is shown when it matches any one of the patterns, so each extension gets its own.
  for (const std::string& extension : filter.extensions) {
    gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, gtk_filter);  // the chooser takes it
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  Answer answer;
  // Any other response, such as Cancel or closing the dialog, leaves the answer empty.
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null when the choice has no local file name; the caller then gets nullopt, as after Cancel.
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      answer = fs::path(file);
      g_free(file);
    }
  }
  (*static_cast<Done*>(data))(std::move(answer));
  // Destroying the dialog fires on_destroy, which calls the same Done again with nullopt. The real
  // answer must therefore be given first, and the first answer must be the one that counts.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Covers a dialog that goes without a response, for example together with its parent window;
// without this the caller would keep waiting.
void on_destroy(GtkWidget*, gpointer data) { (*static_cast<Done*>(data))(std::nullopt); }

// Typing a path switches the chooser to its location entry through an
// animated stack; during the animation GTK hands the keys to the entry
// before it is realized, losing them with a Gtk-CRITICAL line each. With
// no transitions the entry is there when the first key arrives.
void without_transitions(GtkWidget* widget, gpointer) {
  if (GTK_IS_STACK(widget)) {
    gtk_stack_set_transition_type(GTK_STACK(widget), GTK_STACK_TRANSITION_TYPE_NONE);
  } else if (GTK_IS_REVEALER(widget)) {
    gtk_revealer_set_transition_type(GTK_REVEALER(widget), GTK_REVEALER_TRANSITION_TYPE_NONE);
  }
  // The forall variant also visits a container's internal children, which the foreach variant
  // would skip; the chooser builds its stack out of such parts.
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), without_transitions, nullptr);
  }
}

}  // namespace

// Makes a glob that ignores case: "mp4" becomes "*.[mM][pP]4", the digit passing through
// unchanged, and "a*" becomes "*.[aA][*]".
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    // The character functions are undefined for negative values, which a plain char may hold for
    // non-ASCII bytes.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Pattern characters stand for themselves only inside a bracket.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

FileDialogs::FileDialogs(GtkWindow* parent) : parent_(std::make_shared<Parent>(parent)) {}
FileDialogs::~FileDialogs() = default;

// The braces fill Request in field order, so moving a field there changes what these calls mean.
// The last two stay empty, as opening uses neither a name nor a folder.
Answer FileDialogs::open_file(const platform::FileFilter& filter) {
  return run({GTK_FILE_CHOOSER_ACTION_OPEN, "Open", "_Open", {filter}, {}, {}});
}

// The view and the span are copied into the Request, so the task on the main loop does not depend
// on the caller's storage.
Answer FileDialogs::save_file(std::string_view suggested_name,
                              std::span<const platform::FileFilter> filters,
                              const fs::path& start_folder) {
  return run({GTK_FILE_CHOOSER_ACTION_SAVE,
              "Save",
              "_Save",
              {filters.begin(), filters.end()},
              std::string(suggested_name),
              start_folder});
}

Answer FileDialogs::pick_folder(const fs::path& start_folder) {
  return run(
      {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose a folder", "_Choose", {}, {}, start_folder});
}

Answer FileDialogs::run(Request request) {
  auto answer =
      wait_on_main_loop<Answer>([parent = parent_, request = std::move(request)](Done done) {
        // Gives a strong reference, or null once the window is gone; the dialog then opens without
        // a parent. The reference is dropped as soon as the dialog has been built.
        auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&parent->window));
        GtkWidget* dialog = gtk_file_chooser_dialog_new(
            request.title, window, request.action, "_Cancel", GTK_RESPONSE_CANCEL, request.accept,
            GTK_RESPONSE_ACCEPT, nullptr);
        if (window != nullptr) g_object_unref(window);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        // If the parent is destroyed first, the dialog goes with it and on_destroy answers the
        // caller.
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        for (const auto& filter : request.filters) add_filter(chooser, filter);
        if (!request.start_folder.empty())
          gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
        if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
          // GTK asks about an existing file before it sends the accept response, so an accepted
          // name has already been confirmed.
          gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
          gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
        }
        auto* held = new Done(std::move(done));
        // Tying the Done to the dialog's data frees it when the dialog is finalized, after both
        // handlers have had their chance to use it.
        g_object_set_data_full(G_OBJECT(dialog), "quillory-answer", held,
                               [](gpointer data) { delete static_cast<Done*>(data); });
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), held);
        g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), held);
        // Must come before the dialog is shown, so that the first key typed already meets a
        // chooser without animations.
        without_transitions(dialog, nullptr);
        gtk_widget_show(dialog);
      });
  // An empty outer answer means the wait failed; the caller sees the same nullopt as for Cancel.
  return answer ? std::move(*answer) : std::nullopt;
}

}  // namespace quillory::shell
