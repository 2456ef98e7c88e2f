// The program's self-update: asks the update service for a newer version,
// downloads the package with progress, checks its minisign signature and
// only then puts it in place of the program, and restarts the program.
// GTK-free: the desktop window and the browser test host both drive it.
//
// check() sends GET to the endpoint with {{target}}, {{arch}} and
// {{current_version}} filled in: 204 means no update; 200 carries a JSON
// object {version, notes, pub_date, url, signature} (`signature` is the
// Base64 of a minisign signature file, like the public key). A version not
// newer than the running one is no update. The last update found stays
// pending (with an id the page names it by) until close_pending() or the
// next check. download() streams the package into a hidden temporary file
// beside the program (".<program name>.<random>.tmp"), refusing it before
// reading when its announced length is over the bound; install() verifies
// the file against the public key, checks that the signature names the
// offered version and the package's file name (the last part of its
// address), gives it the program's mode and renames it over the program. A
// refused package leaves the program untouched and no file of it behind;
// so does a closed or replaced pending update.
//
// Safety: the endpoint and the package address must be https, or http to a
// local address (net::is_local_address); user information is refused; no
// redirects are followed. Refusal texts quote at most 1000 characters of a
// reply, never a split character.
//
// Threads: any thread may call any method; one download or install runs at
// a time. No lock is held across the network or the disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/identity.hpp"
#include "error.hpp"
#include "shell/context/app_config.hpp"
#include "util/cancel.hpp"

namespace quillory::net {
class HttpClient;
}

namespace quillory::shell {

struct UpdaterSettings {
  std::string endpoint;                  // may hold {{target}}, {{arch}}, {{current_version}}
  std::string public_key;                // minisign public key: Base64 of its text file
  app::SemanticVersion current_version;  // the running program's version
  std::filesystem::path program;         // the running program, resolved at start
  std::uint64_t max_package_bytes = std::uint64_t{1} << 30;  // larger downloads are refused
};

// The program's own settings: the configured endpoint and public key, the
// build's version, and `program` (running_program_path() at start).
UpdaterSettings updater_settings_for(const AppConfig& config, std::filesystem::path program);

// An update the service offers.
struct AvailableUpdate {
  std::uint64_t id = 0;  // names the pending update; a new check gives a new id
  app::SemanticVersion version;
  std::optional<std::string> notes;  // release notes
  std::optional<std::string> date;   // publication date as the service wrote it
  std::string url;                   // the package
  std::string signature;             // Base64 of the minisign signature file
};

// One step of a download: a start with the announced length (none when the
// reply gave none), a piece of `chunk_length` bytes, the end.
struct DownloadEvent {
  enum class Kind : std::uint8_t { started, progress, finished };
  Kind kind = Kind::started;
  std::optional<std::uint64_t> content_length;  // started only
  std::uint64_t chunk_length = 0;               // progress only
};
using DownloadProgressFn = std::function<void(const DownloadEvent&)>;

// Starts the program anew: the desktop program's own exit path (which
// replaces this process once everything is shut down), a fake in tests.
class ProgramRestarter {
 public:
  virtual ~ProgramRestarter() = default;
  // Returns only when the restart failed (kind internal) or when the
  // implementation does not end the process (a fake).
  virtual std::expected<void, AppError> restart(const std::filesystem::path& program) = 0;
};

// The running program's own file (/proc/self/exe), to be taken at start,
// before an update can replace it.
std::expected<std::filesystem::path, AppError> running_program_path();

// Removes the regular files ".<program name>.*.tmp" beside `program` that a
// download cut short by the end of the process left; called at start,
// before any download. Files that cannot be removed stay.
void remove_stale_update_files(const std::filesystem::path& program);

class Updater {
 public:
  // Requires: `http` and `restarter` outlive the updater.
  Updater(UpdaterSettings settings, net::HttpClient& http, ProgramRestarter& restarter);

  // None when the program is current. Errors: an address refused by the
  // https rule, a network failure (its text names the network), a reply
  // other than 200 or 204, a manifest that cannot be read. An error leaves
  // the pending update as it was; an answer replaces it.
  std::expected<std::optional<AvailableUpdate>, AppError> check(const util::CancelToken& cancel);

  // Downloads the pending update `id` into its temporary file. Errors: no
  // such pending update, another download or install running, a network
  // failure, a reply other than 2xx, a package over the size bound (told by
  // its Content-Length before any byte is read, or by the bytes), a file
  // that cannot be written. A failed download leaves no file.
  std::expected<void, AppError> download(std::uint64_t id, const DownloadProgressFn& progress,
                                         const util::CancelToken& cancel);
  // Verifies the downloaded package of `id` and replaces the program with
  // it. Errors: nothing downloaded, a refused signature, a signature for
  // another version or file name, a failed write (the program unchanged).
  // The downloaded file is used up either way.
  std::expected<void, AppError> install(std::uint64_t id);
  // download() then install().
  std::expected<void, AppError> download_and_install(std::uint64_t id,
                                                     const DownloadProgressFn& progress,
                                                     const util::CancelToken& cancel);
  // Restarts the program from its path resolved at start.
  std::expected<void, AppError> restart();

  // Drops the pending update `id` (and its bytes); another id is left alone.
  void close_pending(std::uint64_t id);
  std::optional<AvailableUpdate> pending() const;

 private:
  // A downloaded package's temporary file, removed unless installed.
  class PackageFile {
   public:
    explicit PackageFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~PackageFile();
    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&& other) noexcept;
    const std::filesystem::path& path() const { return path_; }
    void release() { path_.clear(); }  // it became the program

   private:
    std::filesystem::path path_;  // empty once released
  };

  struct Pending {
    AvailableUpdate update;
    std::optional<PackageFile> package;  // downloaded
  };
  std::expected<PackageFile, AppError> fetch_package(const AvailableUpdate& update,
                                                     const DownloadProgressFn& progress,
                                                     const util::CancelToken& cancel);
  std::expected<void, AppError> install_package(const AvailableUpdate& update, PackageFile package);
  std::expected<AvailableUpdate, AppError> take_for_work(std::uint64_t id);
  void end_work();

  const UpdaterSettings settings_;
  net::HttpClient& http_;
  ProgramRestarter& restarter_;

  mutable std::mutex mu_;  // guards the members below
  std::optional<Pending> pending_;
  std::uint64_t next_id_ = 1;
  bool working_ = false;  // a download or install is running
};

}  // namespace quillory::shell
