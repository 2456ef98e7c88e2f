/*
 * Runs clipboard reads and writes as tasks on the main loop and brings their answers back to the
 * waiting caller. Each task gets a done callback: writes call it directly, a read calls it from
 * GTK's own callback once the text is there. The result has two layers: an empty outer one means
 * the wait itself failed, the inner one carries the clipboard's answer or error. HTML is not
 * copied into GTK but kept in an HtmlContent, which provide serves on request and release frees.
 */
#include "shell/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/main_loop.hpp"

namespace quillory::shell {

namespace {

using ReadAnswer = std::expected<std::optional<std::string>, AppError>;

AppError no_main_loop() {
  return AppError::internal("the clipboard cannot be reached from the main thread");
}

// The CLIPBOARD selection of the default display; null without a display.
::GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD)
                            : nullptr;
}

// What an HTML copy offers, owned by the clipboard until it is replaced.
struct HtmlContent {
  std::string html;
  std::string text;
};

// GTK hands these numbers back to provide, which uses them to tell which form was requested.
enum : guint { kTextTarget, kHtmlTarget };

// Runs whenever someone asks for the content, possibly many times, so it reads the content and
// leaves it in place.
void provide(::GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto& content = *static_cast<const HtmlContent*>(owner);
  if (info == kHtmlTarget) {
    // The 8 is the unit size in bits: the data is a plain run of bytes.
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(content.html.data()),
                           static_cast<gint>(content.html.size()));
  } else {
    gtk_selection_data_set_text(data, content.text.data(), static_cast<gint>(content.text.size()));
  }
}

// GTK calls this when the content is replaced or cleared; the unique_ptr deletes it on leaving the
// scope.
void release(::GtkClipboard*, gpointer owner) {
  std::unique_ptr<HtmlContent> gone(static_cast<HtmlContent*>(owner));
}

// Offers the content as text/html and as every text target GTK knows.
bool offer_html(::GtkClipboard* clipboard, std::unique_ptr<HtmlContent> content) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtmlTarget);
  gtk_target_list_add_text_targets(list, kTextTarget);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  // GTK gets a bare pointer while the unique_ptr still owns the content. If the call fails, GTK
  // ignores the callbacks and the unique_ptr frees it, so ownership is given up only on success.
  const bool set = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                               provide, release, content.get()) != FALSE;
  // On success the clipboard owns the content and frees it in release().
  if (set) {
    (void)content.release();
    // Null with a count of 0 lets a clipboard manager store all the offered targets.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  }
  // The table and the list are needed only to make the offer and are freed whether or not it
  // succeeded.
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  return set;
}

}  // namespace

// Three results are possible: the text, nullopt when the clipboard holds nothing readable as text,
// or an error.
std::expected<std::optional<std::string>, AppError> SystemClipboard::read_text() {
  auto answer = wait_on_main_loop<ReadAnswer>([](std::function<void(ReadAnswer)> done) {
    ::GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) return done(std::unexpected(AppError::internal("no display")));
    // The request returns without waiting for the text, so done moves to the heap to outlive this
    // task. The callback takes it into a unique_ptr, which frees it after the answer is given.
    gtk_clipboard_request_text(
        clipboard,
        [](::GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<std::function<void(ReadAnswer)>> held(
              static_cast<std::function<void(ReadAnswer)>*>(data));
          (*held)(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
        },
        new std::function<void(ReadAnswer)>(std::move(done)));
  });
  if (!answer) return std::unexpected(no_main_loop());
  return std::move(*answer);
}

std::expected<void, AppError> SystemClipboard::write_text(std::string_view text) {
  using WriteAnswer = std::expected<void, AppError>;
  auto answer = wait_on_main_loop<WriteAnswer>(
      [text = std::string(text)](std::function<void(WriteAnswer)> done) {
        ::GtkClipboard* clipboard = system_clipboard();
        if (clipboard == nullptr) return done(std::unexpected(AppError::internal("no display")));
        // GTK copies the text during this call, so the task's string may go afterwards. The length
        // is passed, so GTK does not look for a terminating NUL.
        gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
        // Empty braces make a successful expected<void>.
        done({});
      });
  if (!answer) return std::unexpected(no_main_loop());
  return *answer;
}

std::expected<void, AppError> SystemClipboard::write_html(std::string_view html,
                                                          std::string_view text) {
  using WriteAnswer = std::expected<void, AppError>;
  // Shared, as the task is copied; the main loop moves the texts out once.
  auto content = std::make_shared<HtmlContent>(
      HtmlContent{"<meta charset=\"utf-8\">" + std::string(html), std::string(text)});
  auto answer = wait_on_main_loop<WriteAnswer>([content](std::function<void(WriteAnswer)> done) {
    ::GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) return done(std::unexpected(AppError::internal("no display")));
    // The move empties the shared content, so this task can offer it only once. On refusal the
    // texts are freed inside offer_html.
    if (!offer_html(clipboard, std::make_unique<HtmlContent>(std::move(*content))))
      return done(std::unexpected(AppError::internal("the clipboard refused the content")));
    done({});
  });
  if (!answer) return std::unexpected(no_main_loop());
  return *answer;
}

}  // namespace quillory::shell
