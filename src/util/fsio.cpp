#include "util/fsio.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "util/uuid.hpp"

namespace quillory::util {

namespace fs = std::filesystem;

namespace {

// Owns one open file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so the caller sees the error; 0 or an errno value.
  int close() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename has consumed it.
class TempFileGuard {
 public:
  explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (armed_) ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  void release() { armed_ = false; }

 private:
  fs::path path_;
  bool armed_ = true;
};

AppError write_error(const fs::path& path, std::string_view step, int err) {
  return AppError::internal(
      fmt::format("cannot write \"{}\" ({}): {}", path.string(), step, errno_text(err)));
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// A hidden name beside the target, unique per call, so concurrent writers of
// the same file never share a temporary file.
fs::path temp_path_for(const fs::path& folder, const fs::path& name) {
  std::string id = random_uuid();
  std::erase(id, '-');
  return folder / fmt::format(".{}.{}.tmp", name.string(), id.substr(0, 16));
}

}  // namespace

std::string errno_text(int err) { return std::generic_category().message(err); }

std::expected<std::string, AppError> absolute_text(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) {
    return std::unexpected(AppError::internal(
        fmt::format("cannot make \"{}\" absolute: {}", path.string(), ec.message())));
  }
  return full.lexically_normal().string();
}

std::expected<void, AppError> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                std::optional<fs::perms> mode) {
  if (!path.has_filename()) return std::unexpected(write_error(path, "choose a name", EISDIR));
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path temp = temp_path_for(folder, path.filename());

  // Mode 0666 so the umask decides, as for any newly created file.
  Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file.valid()) return std::unexpected(write_error(path, "create temporary file", errno));
  TempFileGuard guard(temp);

  if (int err = write_all(file.get(), bytes))
    return std::unexpected(write_error(path, "write temporary file", err));
  if (mode && ::fchmod(file.get(), static_cast<mode_t>(*mode & fs::perms::mask)) != 0)
    return std::unexpected(write_error(path, "set the mode of the temporary file", errno));
  if (::fsync(file.get()) != 0)
    return std::unexpected(write_error(path, "flush temporary file", errno));
  if (int err = file.close())
    return std::unexpected(write_error(path, "close temporary file", err));
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return std::unexpected(write_error(path, "rename temporary file", errno));
  guard.release();

  // The rename is durable only once the folder entry is on disk.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0)
    return std::unexpected(write_error(path, "flush folder", errno));
  return {};
}

std::expected<std::string, AppError> read_file_bytes(const fs::path& path) {
  auto read_error = [&](int err) {
    return AppError::internal(
        fmt::format("cannot read \"{}\": {}", path.string(), errno_text(err)));
  };
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT)
      return std::unexpected(AppError::not_found(fmt::format("no file \"{}\"", path.string())));
    return std::unexpected(read_error(errno));
  }
  std::string out;
  struct stat st {};
  if (::fstat(file.get(), &st) == 0 && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  // Read to the end rather than trusting the size: the file may grow.
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

bool is_missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Splits on "/" and refuses anything but plain names; empty on refusal.
std::vector<std::string_view> plain_components(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos)
    return {};
  std::vector<std::string_view> parts;
  for (;;) {
    auto slash = relative.find('/');
    auto part = relative.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return {};
    parts.push_back(part);
    if (slash == std::string_view::npos) return parts;
    relative.remove_prefix(slash + 1);
  }
}

}  // namespace

std::expected<fs::path, AppError> resolve_inside(const fs::path& folder,
                                                 std::string_view relative) {
  const auto parts = plain_components(relative);
  if (parts.empty())
    return std::unexpected(AppError::invalid_input(
        fmt::format("{:?} is not a relative path of plain names", relative)));
  auto outside = [&] {
    return std::unexpected(
        AppError::invalid_input(fmt::format("{:?} leads outside its folder", relative)));
  };
  auto fs_error = [&](const fs::path& at, const std::error_code& ec) {
    return std::unexpected(
        AppError::internal(fmt::format("cannot resolve \"{}\": {}", at.string(), ec.message())));
  };

  fs::path joined = folder;
  for (auto part : parts) joined /= fs::path(std::string(part));

  std::error_code ec;
  auto folder_status = fs::status(folder, ec);
  if (ec || !fs::exists(folder_status)) {
    // Nothing exists below a missing folder, so no link can lead out of it.
    if (!ec || is_missing(ec)) return joined;
    return fs_error(folder, ec);
  }

  // Walk down to the deepest entry that exists; a link counts as existing
  // even when its target does not.
  fs::path deepest = folder;
  for (auto part : parts) {
    fs::path next = deepest / fs::path(std::string(part));
    auto st = fs::symlink_status(next, ec);
    if (ec && !is_missing(ec)) return fs_error(next, ec);
    if (ec || !fs::exists(st)) break;
    deepest = std::move(next);
  }

  const fs::path base = fs::canonical(folder, ec);
  if (ec) return fs_error(folder, ec);
  const fs::path real = fs::canonical(deepest, ec);
  if (ec) {
    // A dangling link or a loop: where it would lead cannot be checked.
    if (is_missing(ec) || ec == std::errc::too_many_symbolic_link_levels) return outside();
    return fs_error(deepest, ec);
  }
  if (!is_within(real, base)) return outside();
  return joined;
}

bool is_safe_id(std::string_view id, std::size_t max_length) {
  if (id.empty() || id.size() > max_length) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace quillory::util
