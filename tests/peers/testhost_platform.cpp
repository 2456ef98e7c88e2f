/*
 * Stands in for the window's dialogs, clipboard and browser opener. handle() gives commands three
 * thin services that share one HostPlatform, and control() sets the answers they give and reads
 * back what they were asked, under the same mutex. The services own the host while the host keeps
 * no pointer to them, so no ownership cycle arises.
 */
#include "testhost_platform.hpp"

#include <nlohmann/json.hpp>

#include "platform/launcher.hpp"

namespace quillory::peers {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Kept out of the unnamed namespace below because the friend declaration in HostPlatform names
// quillory::peers::LockedDialogs; the same holds for the two classes after it.
class LockedDialogs final : public platform::Dialogs {
 public:
  explicit LockedDialogs(std::shared_ptr<HostPlatform> host) : host_(std::move(host)) {}
  std::optional<fs::path> open_file(const platform::FileFilter& filter) override {
    std::lock_guard lock(host_->mutex_);
    return host_->dialogs_.open_file(filter);
  }
  std::optional<fs::path> save_file(std::string_view suggested_name,
                                    std::span<const platform::FileFilter> filters,
                                    const fs::path& start_folder) override {
    std::lock_guard lock(host_->mutex_);
    return host_->dialogs_.save_file(suggested_name, filters, start_folder);
  }
  std::optional<fs::path> pick_folder(const fs::path& start_folder) override {
    std::lock_guard lock(host_->mutex_);
    return host_->dialogs_.pick_folder(start_folder);
  }

 private:
  std::shared_ptr<HostPlatform> host_;
};

class LockedClipboard final : public platform::Clipboard {
 public:
  explicit LockedClipboard(std::shared_ptr<HostPlatform> host) : host_(std::move(host)) {}
  std::expected<std::optional<std::string>, AppError> read_text() override {
    std::lock_guard lock(host_->mutex_);
    // The result is built before the lock is released, so a control that changes the text
    // meanwhile cannot mix into it.
    return host_->clipboard_.read_text();
  }
  std::expected<void, AppError> write_text(std::string_view text) override {
    std::lock_guard lock(host_->mutex_);
    return host_->clipboard_.write_text(text);
  }
  std::expected<void, AppError> write_html(std::string_view html, std::string_view text) override {
    std::lock_guard lock(host_->mutex_);
    return host_->clipboard_.write_html(html, text);
  }

 private:
  std::shared_ptr<HostPlatform> host_;
};

class RecordingLauncher final : public platform::Launcher {
 public:
  explicit RecordingLauncher(std::shared_ptr<HostPlatform> host) : host_(std::move(host)) {}
  std::expected<void, std::string> open_url(std::string_view url) override {
    std::lock_guard lock(host_->mutex_);
    // Stored as a string of its own, since the caller's text may be gone when the list is read.
    host_->opened_.emplace_back(url);
    return {};
  }

 private:
  std::shared_ptr<HostPlatform> host_;
};

namespace {

std::optional<fs::path> answer_of(const Json& value) {
  if (value.is_string()) return fs::path(value.get<std::string>());
  return std::nullopt;
}

// A key left out passes too. contains() must come first, because reading a missing key of a const
// object is undefined.
bool text_or_null(const Json& body, const char* key) {
  return !body.contains(key) || body[key].is_null() || body[key].is_string();
}

}  // namespace

std::shared_ptr<HostPlatform> HostPlatform::make() {
  // make_shared cannot reach the private constructor. The object needs a shared owner from the
  // start, as handle() calls shared_from_this.
  return std::shared_ptr<HostPlatform>(new HostPlatform());
}

std::shared_ptr<app::AppHandle> HostPlatform::handle() {
  auto self = shared_from_this();
  return std::make_shared<app::AppHandle>(app::AppHandle{
      .dialogs = std::make_shared<LockedDialogs>(self),
      .clipboard = std::make_shared<LockedClipboard>(self),
      .launcher = std::make_shared<RecordingLauncher>(self),
  });
}

// Any method but POST reads the dialogs or the clipboard; the opened addresses have no POST form,
// so that gives none.
std::optional<std::string> HostPlatform::control(std::string_view method, std::string_view path,
                                                 const Json& body) {
  const bool post = method == "POST";
  std::lock_guard lock(mutex_);
  if (path == "/test/dialogs" && post) {
    if (!body.is_object()) return std::nullopt;
    // Every key is checked before one is set: {"open": "/a.txt", "save": 3} is refused and leaves
    // the open answer as it was.
    for (const char* key : {"open", "save", "folder"}) {
      if (!text_or_null(body, key)) return std::nullopt;
    }
    if (body.contains("open")) dialogs_.open_answer = answer_of(body["open"]);
    if (body.contains("save")) dialogs_.save_answer = answer_of(body["save"]);
    if (body.contains("folder")) dialogs_.folder_answer = answer_of(body["folder"]);
    return "null";
  }
  if (path == "/test/dialogs") {
    Json open = Json::array();
    for (const auto& filter : dialogs_.open_filters) open.push_back(filter.name);
    return Json{{"open", open}, {"save", dialogs_.save_names}, {"folder", dialogs_.folder_calls}}
        .dump();
  }
  if (path == "/test/clipboard" && post) {
    if (!body.is_object() || !text_or_null(body, "text")) return std::nullopt;
    // Unlike a dialog key, a missing text counts as null, so {} empties the clipboard.
    const Json text = body.value("text", Json());
    clipboard_.next = text.is_string() ? std::optional(text.get<std::string>()) : std::nullopt;
    return "null";
  }
  if (path == "/test/clipboard") {
    return Json{{"written", clipboard_.written ? Json(*clipboard_.written) : Json()},
                {"html", clipboard_.html ? Json(*clipboard_.html) : Json()}}
        .dump();
  }
  if (path == "/test/opened" && !post) return Json(opened_).dump();
  return std::nullopt;
}

}  // namespace quillory::peers
