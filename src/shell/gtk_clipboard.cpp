#include "shell/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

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

}  // namespace

std::expected<std::optional<std::string>, AppError> SystemClipboard::read_text() {
  auto answer = wait_on_main_loop<ReadAnswer>([](std::function<void(ReadAnswer)> done) {
    ::GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) return done(std::unexpected(AppError::internal("no display")));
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
        gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
        done({});
      });
  if (!answer) return std::unexpected(no_main_loop());
  return *answer;
}

}  // namespace quillory::shell
