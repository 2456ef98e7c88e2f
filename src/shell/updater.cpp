/*
 * Finds, downloads and installs a newer version of the program. check() turns the service's answer
 * into a numbered offer kept in pending_; download() streams its package into a hidden file beside
 * the program and attaches it to the offer; install() takes it from there, verifies it and renames
 * it over the program. The offer, its package and the working_ flag are shared under mu_, which is
 * not held during requests or the installation itself. The flag keeps two jobs from overlapping,
 * and a file's owner deletes it unless it is handed on.
 */
#include "shell/updater.hpp"

#include <fcntl.h>
#include <fmt/format.h>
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
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"
#include "util/uuid.hpp"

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
  std::string body =
      util::take_chars(util::unicode::replace_ill_formed(response.body), kMaxErrorText);
  auto text = fmt::format("{} failed: the update service answered {} {}", doing, response.status,
                          net::http_reason_phrase(response.status));
  if (!body.empty()) text += ": " + body;
  return AppError::internal(std::move(text));
}

// https, or plain http only to this computer; never a login in the address.
std::expected<void, AppError> check_address(std::string_view url, std::string_view what) {
  const auto parsed = util::parse_url(url);
  if (parsed && !parsed->user &&
      (parsed->scheme == "https" || (parsed->scheme == "http" && net::is_local_address(url)))) {
    return {};
  }
  return std::unexpected(AppError::invalid_input(
      fmt::format("the {} must be an https address, unless it is on this computer", what)));
}

std::expected<std::optional<AvailableUpdate>, AppError> read_manifest(
    std::string_view body, const app::SemanticVersion& current) {
  auto manifest = util::json::read_json<Manifest>(body);
  if (!manifest) {
    return std::unexpected(AppError::internal("the update service's answer cannot be read: " +
                                              manifest.error().text()));
  }
  const auto version = app::parse_semantic_version(manifest->version);
  if (!version) {
    return std::unexpected(AppError::internal(
        fmt::format("the update service offers an unreadable version \"{}\"", manifest->version)));
  }
  // With 1.4.0 running, an offer of 1.4.0 or 1.3.9 ends here as no update. The signature and the
  // address are looked at only for a newer version, so an answer about the current one needs
  // neither to be valid.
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

// The hidden name beside the program a download is written to.
std::filesystem::path temp_package_path(const std::filesystem::path& program) {
  // A UUID without dashes has 32 hex digits, of which 16 are used: program "app" gives a name like
  // ".app.0123456789abcdef.tmp". The same folder keeps the later rename within one file system,
  // and remove_stale_update_files() looks for names of this form.
  std::string id = util::random_uuid();
  std::erase(id, '-');
  return program.parent_path() /
         fmt::format(".{}.{}.tmp", program.filename().string(), id.substr(0, 16));
}

AppError file_error(const std::filesystem::path& path, std::string_view step, int err) {
  return AppError::internal(
      fmt::format("cannot write \"{}\" ({}): {}", path.string(), step, util::errno_text(err)));
}

// The temporary file a download streams into; removed unless finished.
class PackageWriter {
 public:
  static std::expected<PackageWriter, AppError> create(const std::filesystem::path& program) {
    auto path = temp_package_path(program);
    // O_EXCL makes an existing name an error instead of writing into it, symlinks included. Only
    // the owner can read or write the file until put_in_place() sets the final mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(file_error(program, "create the download file", errno));
    return PackageWriter(std::move(path), fd);
  }
  PackageWriter(PackageWriter&& other) noexcept
      : path_(std::exchange(other.path_, {})),
        fd_(std::exchange(other.fd_, -1)),
        failure_(std::move(other.failure_)) {}
  PackageWriter& operator=(PackageWriter&&) = delete;
  ~PackageWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // False, with failure() set, when the piece could not be written.
  bool write(std::string_view piece) {
    // write() may take only part of a piece: of 10 bytes with 4 taken, the loop goes on with the
    // other 6. A call interrupted by a signal is repeated.
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure_ = file_error(path_, "write the download file", errno);
        return false;
      }
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::optional<AppError>& failure() const { return failure_; }

  // Flushes and closes the file and hands its path over.
  std::expected<std::filesystem::path, AppError> finish() {
    // The descriptor leaves the object first, so the destructor cannot close it a second time. The
    // path stays until all has succeeded, and on an error the destructor deletes the file.
    const int fd = std::exchange(fd_, -1);
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return std::unexpected(file_error(path_, "flush the download file", err));
    return std::exchange(path_, {});
  }

 private:
  PackageWriter(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;  // empty once handed over
  int fd_ = -1;
  std::optional<AppError> failure_;
};

// The last part of the package address's path: the file the vendor signed.
std::string package_file_name(std::string_view url) {
  const auto parsed = util::parse_url(url);
  if (!parsed) return {};
  // "/dist/app.bin" gives "app.bin". Without a slash rfind() returns npos, which plus 1 wraps to 0
  // and keeps the whole path; a path ending in a slash gives an empty name.
  return parsed->path.substr(parsed->path.rfind('/') + 1);
}

// Gives the file its mode, renames it over the program and makes the
// rename durable.
std::expected<void, AppError> put_in_place(const std::filesystem::path& file,
                                           const std::filesystem::path& program, mode_t mode) {
  if (::chmod(file.c_str(), mode) != 0)
    return std::unexpected(file_error(program, "set the mode", errno));
  // Within one file system the rename swaps the file in one step: the path leads to the old
  // program or the new, never to half a file, and a running process keeps the old one.
  if (::rename(file.c_str(), program.c_str()) != 0)
    return std::unexpected(file_error(program, "rename the download file", errno));
  // A rename is a change to the folder, so the folder itself must be flushed for it to survive a
  // power cut. The new program is already in place by now, even if this step reports an error.
  const int dir = ::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool flushed = dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  if (!flushed) return std::unexpected(file_error(program, "flush the folder", errno));
  return {};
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
  const auto url = expand_updater_endpoint(settings_.endpoint, app::build_target(),
                                           app::build_arch(), settings_.current_version);
  if (auto ok = check_address(url, "update service's address"); !ok) {
    return std::unexpected(ok.error());
  }
  const auto reply = http_.send(
      {.method = "GET", .url = url, .headers = {{"Accept", "application/json"}}}, cancel);
  if (!reply) return std::unexpected(network_error(reply.error(), "the update check"));
  std::optional<AvailableUpdate> found;
  // 200 carries a manifest and 204 means no update; any other status, further 2xx ones included,
  // is an error.
  if (reply->status == 200) {
    auto read = read_manifest(reply->body, settings_.current_version);
    if (!read) return std::unexpected(read.error());
    found = std::move(*read);
  } else if (reply->status != 204) {
    return std::unexpected(refusal_status(*reply, "the update check"));
  }
  std::lock_guard lock(mu_);
  // A failed check has returned above and leaves the earlier offer as it was. A check that finds
  // nothing newer drops it, and with it a downloaded package's file.
  if (!found) {
    pending_.reset();
    return std::nullopt;
  }
  // Each offer gets a fresh number, even for the same version, so an id from before this check
  // stops matching and its package must be downloaded again.
  found->id = next_id_++;
  pending_ = Pending{.update = *found, .package = std::nullopt};
  return found;
}

// Claims the single working slot for the offer `id`. The caller gets a copy, which stays usable
// when a check replaces the offer meanwhile, and must see that working_ is cleared when it is
// finished, or later work is refused.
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

Updater::PackageFile::~PackageFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Updater::PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

Updater::PackageFile& Updater::PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

std::expected<Updater::PackageFile, AppError> Updater::fetch_package(
    const AvailableUpdate& update, const DownloadProgressFn& progress,
    const util::CancelToken& cancel) {
  if (auto ok = check_address(update.url, "update package's address"); !ok) {
    return std::unexpected(ok.error());
  }
  // Created before the request, so an unwritable folder is found before anything is downloaded.
  // Each return before finish() deletes the file through the writer's destructor.
  auto file = PackageWriter::create(settings_.program);
  if (!file) return std::unexpected(file.error());
  const auto emit = [&](DownloadEvent event) {
    if (progress) progress(event);
  };
  std::uint64_t received = 0;
  bool too_large = false;
  net::HttpCallbacks callbacks{
      .on_head =
          [&](const net::HttpResponse& head) {
            if (!head.success()) return true;  // the error body is collected
            std::optional<std::uint64_t> length;
            if (const auto header = head.header("Content-Length"))
              length = util::parse_u64(*header);
            // Refused before a byte of the body is read.
            if (length && *length > settings_.max_package_bytes) {
              too_large = true;
              return false;
            }
            emit({.kind = DownloadEvent::Kind::started, .content_length = length});
            return true;
          },
      .on_chunk =
          [&](std::string_view piece) {
            // Counts what really arrives, whatever length was announced. With a limit of 100 and
            // 90 received, a piece of 10 is written and one of 11 stops the transfer before it
            // reaches the file.
            if (received + piece.size() > settings_.max_package_bytes) {
              too_large = true;
              return false;
            }
            if (!file->write(piece)) return false;
            received += piece.size();
            emit({.kind = DownloadEvent::Kind::progress, .chunk_length = piece.size()});
            return true;
          }};
  const auto reply = http_.send({.method = "GET", .url = update.url}, cancel, callbacks);
  // The callbacks' own reasons come before the reply's, so an oversized package or a full disk is
  // reported as such and not as a network error.
  if (too_large) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("the update package is larger than {} bytes", settings_.max_package_bytes)));
  }
  if (auto failed = file->failure()) return std::unexpected(*failed);
  if (!reply) return std::unexpected(network_error(reply.error(), "the update download"));
  if (!reply->success()) return std::unexpected(refusal_status(*reply, "the update download"));
  auto done = file->finish();
  if (!done) return std::unexpected(done.error());
  emit({.kind = DownloadEvent::Kind::finished});
  return PackageFile(std::move(*done));
}

std::expected<void, AppError> Updater::download(std::uint64_t id,
                                                const DownloadProgressFn& progress,
                                                const util::CancelToken& cancel) {
  auto update = take_for_work(id);
  if (!update) return std::unexpected(update.error());
  auto package = fetch_package(*update, progress, cancel);
  // Storing the package and clearing the flag share one lock, so nobody sees the work ended with
  // the package still missing. end_work() would lock mu_ again, so the flag is cleared directly.
  std::lock_guard lock(mu_);
  working_ = false;
  if (!package) return std::unexpected(package.error());
  // The offer may have been closed or replaced during the download. The package is then deleted on
  // return, the call still succeeds, and install() answers that the offer is gone.
  if (pending_ && pending_->update.id == id) pending_->package = std::move(*package);
  return {};
}

std::expected<void, AppError> Updater::install(std::uint64_t id) {
  std::optional<PackageFile> package;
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
    package = std::move(pending_->package);
    // Moving from an optional leaves it engaged, so it must be reset, or the next install() would
    // take a package without a file. A failed installation therefore needs a new download.
    pending_->package.reset();
  }
  struct EndWork {
    Updater& updater;
    ~EndWork() { updater.end_work(); }
  } end{*this};
  return install_package(update, std::move(*package));
}

// Verified, and signed for this very version and file, before it replaces
// the program; the file is removed on every refusal.
std::expected<void, AppError> Updater::install_package(const AvailableUpdate& update,
                                                       PackageFile package) {
  if (update.version <= settings_.current_version) {
    return std::unexpected(AppError::invalid_state("the update is not newer than this version"));
  }
  auto comment = verify_update_file(package.path(), update.signature, settings_.public_key);
  if (!comment) return std::unexpected(comment.error());
  // The comment that came out of the verification is held against the offered version and file
  // name, so a valid signature made for another release does not suffice.
  if (auto ok =
          check_signed_release(*comment, update.version.text(), package_file_name(update.url));
      !ok) {
    return std::unexpected(ok.error());
  }
  struct stat st {};
  // Keeps the permission bits of the program being replaced: a st_mode of 0100644 masked with
  // 07777 leaves 0644. When stat() fails on the program, the new file gets 0755.
  const auto mode = ::stat(settings_.program.c_str(), &st) == 0
                        ? static_cast<mode_t>(st.st_mode & 07777)
                        : static_cast<mode_t>(0755);
  auto placed = put_in_place(package.path(), settings_.program, mode);
  // On a failure `package` still owns the file and deletes it; after the rename it must let go of
  // a name that no longer exists.
  if (!placed) return std::unexpected(placed.error());
  package.release();
  return {};
}

std::expected<void, AppError> Updater::download_and_install(std::uint64_t id,
                                                            const DownloadProgressFn& progress,
                                                            const util::CancelToken& cancel) {
  if (auto got = download(id, progress, cancel); !got) return got;
  return install(id);
}

std::expected<void, AppError> Updater::restart() { return restarter_.restart(settings_.program); }

// Deletes a downloaded package along with the offer. It does not stop a running download, whose
// result then finds no offer to attach to.
void Updater::close_pending(std::uint64_t id) {
  std::lock_guard lock(mu_);
  if (pending_ && pending_->update.id == id) pending_.reset();
}

std::optional<AvailableUpdate> Updater::pending() const {
  std::lock_guard lock(mu_);
  if (!pending_) return std::nullopt;
  return pending_->update;
}

// Deletes downloads left behind by a run that ended early. It cannot tell them from one in
// progress, so it must run before a download starts.
void remove_stale_update_files(const std::filesystem::path& program) {
  const std::string prefix = "." + program.filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(program.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // The 4 is the length of ".tmp", and the size test demands something between prefix and
    // ending: for program "app", ".app.tmp" passes both other tests by overlap, but its 8
    // characters are not more than 9.
    if (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".tmp") &&
        entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

std::expected<std::filesystem::path, AppError> running_program_path() {
  std::error_code ec;
  // On Linux this link names the running file; once that file has been replaced, the link's text
  // ends in " (deleted)", so the path must be read before an installation.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return std::unexpected(
        AppError::internal("the program's own file cannot be found: " + ec.message()));
  }
  return path;
}

}  // namespace quillory::shell
