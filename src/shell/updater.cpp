#include "shell/updater.hpp"

#include <fmt/format.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "net/address.hpp"
#include "net/http.hpp"
#include "shell/updater_signature.hpp"
#include "util/fsio.hpp"
#include "util/json_codec.hpp"
#include "util/parse_number.hpp"

namespace quillory::shell {

namespace {

// The service's answer to a check, as it arrives.
struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

}  // namespace
}  // namespace quillory::shell

namespace quillory::util::json {
template <>
struct Record<shell::Manifest> {
  static constexpr std::string_view name = "UpdateManifest";
  static constexpr auto fields = std::tuple{
      field("version", &shell::Manifest::version), field("notes", &shell::Manifest::notes),
      field("pub_date", &shell::Manifest::pub_date), field("url", &shell::Manifest::url),
      field("signature", &shell::Manifest::signature)};
};
}  // namespace quillory::util::json

namespace quillory::shell {

namespace {

constexpr std::size_t kMaxErrorText = 1000;  // characters of a refusal body quoted

// Every transport failure names the network, so the page can tell the user
// to check the connection.
AppError network_error(const net::HttpError& error, std::string_view doing) {
  switch (error.kind) {
    case net::HttpError::Kind::cancelled:
      return AppError::invalid_state(fmt::format("{} was cancelled", doing));
    case net::HttpError::Kind::too_large:
      return AppError::invalid_input(fmt::format("{} failed: the reply is too large", doing));
    default:
      return AppError::internal(fmt::format("{} failed: network error: {}", doing, error.message));
  }
}

AppError refusal_status(const net::HttpResponse& response, std::string_view doing) {
  std::string body = response.body.substr(0, kMaxErrorText);
  auto text = fmt::format("{} failed: the update service answered {} {}", doing, response.status,
                          net::http_reason_phrase(response.status));
  if (!body.empty()) text += ": " + body;
  return AppError::internal(std::move(text));
}

// Plain http only to this computer.
std::expected<void, AppError> check_address(std::string_view url, std::string_view what) {
  if (net::is_https_address(url) || net::is_local_address(url)) return {};
  return std::unexpected(AppError::invalid_input(
      fmt::format("the {} must be an https address, unless it is on this computer", what)));
}

std::expected<std::optional<AvailableUpdate>, AppError> read_manifest(
    std::string_view body, const SemanticVersion& current) {
  auto manifest = util::json::read_json<Manifest>(body);
  if (!manifest) {
    return std::unexpected(AppError::internal("the update service's answer cannot be read: " +
                                              manifest.error().text()));
  }
  const auto version = parse_semantic_version(manifest->version);
  if (!version) {
    return std::unexpected(AppError::internal(
        fmt::format("the update service offers an unreadable version \"{}\"", manifest->version)));
  }
  if (*version <= current) return std::nullopt;  // never a downgrade
  if (manifest->signature.empty()) {
    return std::unexpected(
        AppError::invalid_input("the update offers no signature, so it cannot be installed"));
  }
  if (auto ok = check_address(manifest->url, "update package's address"); !ok) {
    return std::unexpected(ok.error());
  }
  return AvailableUpdate{.id = 0,
                         .version = *version,
                         .notes = std::move(manifest->notes),
                         .date = std::move(manifest->pub_date),
                         .url = std::move(manifest->url),
                         .signature = std::move(manifest->signature)};
}

}  // namespace

UpdaterSettings updater_settings_for(const AppConfig& config, std::filesystem::path program) {
  return {.endpoint = config.updater.endpoints.empty() ? "" : config.updater.endpoints.front(),
          .public_key = config.updater.public_key,
          .current_version = config.version,
          .program = std::move(program)};
}

Updater::Updater(UpdaterSettings settings, net::HttpClient& http, ProgramRestarter& restarter)
    : settings_(std::move(settings)), http_(http), restarter_(restarter) {}

std::expected<std::optional<AvailableUpdate>, AppError> Updater::check(
    const util::CancelToken& cancel) {
  const auto url = expand_updater_endpoint(settings_.endpoint, build_target(), build_arch(),
                                           settings_.current_version);
  if (auto ok = check_address(url, "update service's address"); !ok) {
    return std::unexpected(ok.error());
  }
  const auto reply = http_.send(
      {.method = "GET", .url = url, .headers = {{"Accept", "application/json"}}}, cancel);
  if (!reply) return std::unexpected(network_error(reply.error(), "the update check"));
  std::optional<AvailableUpdate> found;
  if (reply->status == 200) {
    auto read = read_manifest(reply->body, settings_.current_version);
    if (!read) return std::unexpected(read.error());
    found = std::move(*read);
  } else if (reply->status != 204) {
    return std::unexpected(refusal_status(*reply, "the update check"));
  }
  std::lock_guard lock(mu_);
  if (!found) {
    pending_.reset();
    return std::nullopt;
  }
  found->id = next_id_++;
  pending_ = Pending{.update = *found, .package = std::nullopt};
  return found;
}

std::expected<AvailableUpdate, AppError> Updater::take_for_work(std::uint64_t id) {
  std::lock_guard lock(mu_);
  if (!pending_ || pending_->update.id != id) {
    return std::unexpected(
        AppError::not_found("the update is no longer on offer: check for updates again"));
  }
  if (working_) return std::unexpected(AppError::invalid_state("an update is already installing"));
  working_ = true;
  return pending_->update;
}

void Updater::end_work() {
  std::lock_guard lock(mu_);
  working_ = false;
}

std::expected<std::string, AppError> Updater::fetch_package(const AvailableUpdate& update,
                                                            const DownloadProgressFn& progress,
                                                            const util::CancelToken& cancel) {
  if (auto ok = check_address(update.url, "update package's address"); !ok) {
    return std::unexpected(ok.error());
  }
  const auto emit = [&](DownloadEvent event) {
    if (progress) progress(event);
  };
  std::string package;
  bool too_large = false;
  net::HttpCallbacks callbacks{
      .on_head =
          [&](const net::HttpResponse& head) {
            if (!head.success()) return true;  // the error body is collected
            std::optional<std::uint64_t> length;
            if (const auto header = head.header("Content-Length"))
              length = util::parse_u64(*header);
            emit({.kind = DownloadEvent::Kind::started, .content_length = length});
            return true;
          },
      .on_chunk =
          [&](std::string_view piece) {
            if (package.size() + piece.size() > settings_.max_package_bytes) {
              too_large = true;
              return false;
            }
            package.append(piece);
            emit({.kind = DownloadEvent::Kind::progress, .chunk_length = piece.size()});
            return true;
          }};
  const auto reply = http_.send({.method = "GET", .url = update.url}, cancel, callbacks);
  if (too_large) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("the update package is larger than {} bytes", settings_.max_package_bytes)));
  }
  if (!reply) return std::unexpected(network_error(reply.error(), "the update download"));
  if (!reply->success()) return std::unexpected(refusal_status(*reply, "the update download"));
  emit({.kind = DownloadEvent::Kind::finished});
  return package;
}

std::expected<void, AppError> Updater::download(std::uint64_t id,
                                                const DownloadProgressFn& progress,
                                                const util::CancelToken& cancel) {
  auto update = take_for_work(id);
  if (!update) return std::unexpected(update.error());
  auto package = fetch_package(*update, progress, cancel);
  std::lock_guard lock(mu_);
  working_ = false;
  if (!package) return std::unexpected(package.error());
  if (pending_ && pending_->update.id == id) pending_->package = std::move(*package);
  return {};
}

std::expected<void, AppError> Updater::install(std::uint64_t id) {
  std::optional<std::string> package;
  AvailableUpdate update;
  {
    std::lock_guard lock(mu_);
    if (!pending_ || pending_->update.id != id) {
      return std::unexpected(
          AppError::not_found("the update is no longer on offer: check for updates again"));
    }
    if (!pending_->package) {
      return std::unexpected(AppError::invalid_state("the update has not been downloaded yet"));
    }
    if (working_) {
      return std::unexpected(AppError::invalid_state("an update is already installing"));
    }
    working_ = true;
    update = pending_->update;
    package = pending_->package;
  }
  struct EndWork {
    Updater& updater;
    ~EndWork() { updater.end_work(); }
  } end{*this};
  if (update.version <= settings_.current_version) {
    return std::unexpected(AppError::invalid_state("the update is not newer than this version"));
  }
  if (auto ok = verify_update_signature(*package, update.signature, settings_.public_key); !ok) {
    return std::unexpected(ok.error());
  }
  struct stat st {};
  const auto mode = ::stat(settings_.program.c_str(), &st) == 0
                        ? static_cast<std::filesystem::perms>(st.st_mode & 07777)
                        : static_cast<std::filesystem::perms>(0755);
  return util::write_file_atomic(settings_.program, *package, mode);
}

std::expected<void, AppError> Updater::download_and_install(std::uint64_t id,
                                                            const DownloadProgressFn& progress,
                                                            const util::CancelToken& cancel) {
  if (auto got = download(id, progress, cancel); !got) return got;
  return install(id);
}

std::expected<void, AppError> Updater::restart() { return restarter_.restart(settings_.program); }

void Updater::close_pending(std::uint64_t id) {
  std::lock_guard lock(mu_);
  if (pending_ && pending_->update.id == id) pending_.reset();
}

std::optional<AvailableUpdate> Updater::pending() const {
  std::lock_guard lock(mu_);
  if (!pending_) return std::nullopt;
  return pending_->update;
}

namespace {

class ExecRestarter final : public ProgramRestarter {
 public:
  ExecRestarter(std::vector<std::string> arguments, std::function<void()> prepare)
      : arguments_(std::move(arguments)), prepare_(std::move(prepare)) {}

  std::expected<void, AppError> restart(const std::filesystem::path& program) override {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (prepare_) prepare_();
    // Marked, not closed: should the exec fail, this process keeps working.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(argv[0], argv.data());
    return std::unexpected(
        AppError::internal("the program cannot be restarted: " + util::errno_text(errno)));
  }

 private:
  std::vector<std::string> arguments_;
  std::function<void()> prepare_;
};

}  // namespace

std::unique_ptr<ProgramRestarter> new_exec_restarter(std::vector<std::string> arguments,
                                                     std::function<void()> prepare) {
  return std::make_unique<ExecRestarter>(std::move(arguments), std::move(prepare));
}

std::expected<std::filesystem::path, AppError> running_program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return std::unexpected(
        AppError::internal("the program's own file cannot be found: " + ec.message()));
  }
  return path;
}

}  // namespace quillory::shell
