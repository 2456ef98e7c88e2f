/*
 * Stores the planning results of a job as JSON files in its folder and reads them back. Each save
 * function turns its value into text and hands it to write_file_atomic, which replaces the old
 * file in one step; each load function goes through the load template, which reads the bytes and
 * parses them. Errors come back as values, with a missing file told apart from other read
 * failures. The section id rule is applied while JSON is read, through SectionIdCodec.
 */
#include "pipeline/planning.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quillory::pipeline {
namespace fs = std::filesystem;
namespace json = util::json;
namespace {

constexpr size_t kMaxSectionIdLength = 64;

std::string errno_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Closes a descriptor when it goes out of scope.
struct Fd {
  // -1 stands for no descriptor, as a failed open returns it, and nothing is closed then. Keep
  // each instance in one place: a copy would close the same descriptor a second time.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Stand-in with the contract of util::write_file_atomic until that shared
// helper lands: temporary file in the same folder, flush, rename, flush the
// folder.
std::expected<void, AppError> write_file_atomic(const fs::path& path, std::string_view bytes) {
  auto fail = [&](std::string_view step, int err) {
    return std::unexpected(AppError::internal(
        fmt::format("cannot write \"{}\" ({}): {}", path.string(), step, errno_text(err))));
  };
  // A bare file name has no parent path, but the folder is needed for the temporary file and for
  // the flush at the end.
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The temporary file sits beside its target because rename cannot move a file across file
  // systems. mkostemp writes the chosen name over the X characters in this string, so `temp` is
  // the real name afterwards.
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd file{::mkostemp(temp.data(), O_CLOEXEC)};
  if (file.fd < 0) return fail("create", errno);
  auto failed_after_create = [&](std::string_view step) {
    // Saved before unlink, which may set errno itself and hide the reason for the failure.
    int err = errno;
    ::unlink(temp.c_str());
    return fail(step, err);
  };
  // One write may take fewer bytes than asked: if 4096 of 10000 are taken, the next round starts
  // at offset 4096 with 5904 left. A call interrupted by a signal is repeated.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed_after_create("write");
    done += static_cast<size_t>(n);
  }
  // The contents must reach the disk before the rename; otherwise a crash could leave the final
  // name pointing at incomplete data.
  if (::fsync(file.fd) != 0) return failed_after_create("flush");
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed_after_create("rename");
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // Makes the rename itself durable. The temporary name no longer exists by now, so plain `fail`
  // is used; an error here is reported although the new file is already in place.
  if (dir.fd < 0 || ::fsync(dir.fd) != 0) return fail("flush folder", errno);
  return {};
}

std::expected<std::string, AppError> read_file_bytes(const fs::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  // Tested before the general failure so that callers can tell an absent file from one that cannot
  // be read.
  if (file.fd < 0 && errno == ENOENT)
    return std::unexpected(AppError::not_found(fmt::format("no file \"{}\"", path.string())));
  auto fail = [&](int err) {
    return std::unexpected(
        AppError::internal(fmt::format("cannot read \"{}\": {}", path.string(), errno_text(err))));
  };
  if (file.fd < 0) return fail(errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    // A read of 0 bytes marks the end of the file, so an empty file gives an empty string, not an
    // error.
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// A read failure is passed on with its kind, so a missing file stays not_found, whereas text that
// does not parse becomes an internal error.
template <class T>
std::expected<T, AppError> load(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = json::read_json<T>(*bytes);
  if (!value) return std::unexpected(AppError::internal(value.error().text()));
  return std::move(*value);
}

std::string_view verdict_file_name(VerdictFile file) {
  return file == VerdictFile::facts ? kFactsFile : kVerdictsFile;
}

}  // namespace

bool is_section_id(std::string_view id) {
  // The length is counted in bytes, which equals characters here because the loop admits only
  // ASCII.
  if (id.empty() || id.size() > kMaxSectionIdLength) return false;
  // Explicit ranges keep the result independent of the locale, unlike isalnum.
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

json::Read<std::string> SectionIdCodec::read(const util::JsonNode& node,
                                             const json::ReadContext& ctx) {
  // A node that is not a string fails in the string codec, and that error is returned unchanged;
  // the id rule is applied only to a string that was read.
  auto id = json::Codec<std::string>::read(node, ctx);
  if (id && !is_section_id(*id)) {
    return std::unexpected(json::invalid_value(
        node, "a section id of 1 to 64 ASCII letters, digits, `_` or `-`", ctx));
  }
  return id;
}

std::string topics_to_json(const std::vector<Topic>& topics) {
  return json::to_json(topics, util::JsonStyle::pretty);
}
std::expected<std::vector<Topic>, util::JsonError> parse_topics(std::string_view text) {
  return json::read_json<std::vector<Topic>>(text);
}
std::string outline_to_json(const Outline& outline) {
  return json::to_json(outline, util::JsonStyle::pretty);
}
std::expected<Outline, util::JsonError> parse_outline(std::string_view text) {
  return json::read_json<Outline>(text);
}
std::string verdicts_to_json(const std::vector<Verdict>& verdicts) {
  return json::to_json(verdicts, util::JsonStyle::pretty);
}
std::expected<std::vector<Verdict>, util::JsonError> parse_verdicts(std::string_view text) {
  return json::read_json<std::vector<Verdict>>(text);
}

std::expected<std::vector<Topic>, AppError> load_topics(const fs::path& job_dir) {
  return load<std::vector<Topic>>(job_dir / kTopicsFile);
}
std::expected<void, AppError> save_topics(const fs::path& job_dir,
                                          const std::vector<Topic>& topics) {
  // The text is complete before the file is touched, so a reader finds either the previous list or
  // the new one.
  return write_file_atomic(job_dir / kTopicsFile, topics_to_json(topics));
}
std::expected<Outline, AppError> load_outline(const fs::path& job_dir) {
  return load<Outline>(job_dir / kOutlineFile);
}
std::expected<void, AppError> save_outline(const fs::path& job_dir, const Outline& outline) {
  return write_file_atomic(job_dir / kOutlineFile, outline_to_json(outline));
}
std::expected<std::vector<Verdict>, AppError> load_verdicts(const fs::path& job_dir,
                                                            VerdictFile file) {
  // Loading and saving pick the name through the same function, so a given `file` value refers to
  // the same file in both directions.
  return load<std::vector<Verdict>>(job_dir / verdict_file_name(file));
}
std::expected<void, AppError> save_verdicts(const fs::path& job_dir, VerdictFile file,
                                            const std::vector<Verdict>& verdicts) {
  return write_file_atomic(job_dir / verdict_file_name(file), verdicts_to_json(verdicts));
}

}  // namespace quillory::pipeline
