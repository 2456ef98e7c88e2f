/*
 * Fetches the missing files of a model one after another and reports through a shared progress
 * object. For each file, control goes from download_all to fetch_file, which decides where to
 * resume, and then to a FileTransfer, which follows redirects and writes the body through the HTTP
 * client's callbacks. A file gets its final name only after its length on disk equals the
 * catalogue size, so an interrupted attempt leaves just a partial file to continue from. Failures
 * travel back up as sentences for the user, and the outermost function records them before it
 * marks the end.
 */
#include "models/download.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <memory>
#include <system_error>

#include "models/files.hpp"
#include "net/address.hpp"
#include "net/http.hpp"
#include "util/fsio.hpp"
#include "util/parse_number.hpp"

namespace quillory::models {

std::optional<std::string> DownloadProgress::error() const {
  std::lock_guard lock(mu_);
  return error_;
}

void DownloadProgress::set_error(std::string text) {
  std::lock_guard lock(mu_);
  error_ = std::move(text);
}

// The flag changes under the lock so that a waiter cannot test it, find it false, and then miss
// the notification before it has gone to sleep. Notifying after the unlock spares the woken thread
// a wait for the mutex.
void DownloadProgress::mark_finished() {
  {
    std::lock_guard lock(mu_);
    finished_.store(true);
  }
  finished_changed_.notify_all();
}

// The predicate covers spurious wake-ups and a download that ended before the call. On a timeout
// the result is the flag's value at that moment.
bool DownloadProgress::wait_finished(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return finished_changed_.wait_for(lock, timeout, [this] { return finished_.load(); });
}

namespace {

namespace fs = std::filesystem;
using Step = std::expected<void, std::string>;

// Counts redirects followed, so one file can take up to eleven requests; the eleventh redirect
// answer is the one that fails.
constexpr int kMaxRedirects = 10;
// Failures are told as the sentences the models page shows; libcurl's own
// texts ("Couldn't resolve host name") go to no one.
constexpr std::string_view kUnreachable =
    "Couldn't reach the download server. Check your internet connection and try again.";
constexpr std::string_view kInterrupted =
    "The download was interrupted. Try again to continue where it stopped.";
constexpr std::string_view kWentSilent =
    "The download server stopped answering. Try again to continue where it stopped.";
constexpr std::string_view kWriteFailed = "Couldn't write the model file: ";

// Ignores the result of fclose, which suits the failure paths. The success path closes the file
// itself in finish(), where a failed close has to be reported. Closing on a failure still flushes
// the buffered bytes, and the next attempt resumes after them.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// https anywhere; plain http only to this computer, and only when the address
// it came from (if any) was on this computer too.
bool may_fetch(std::string_view url, std::string_view came_from) {
  if (net::is_https_address(url)) return true;
  return starts_with_ignoring_case(url, "http://") && net::is_local_address(url) &&
         (came_from.empty() || net::is_local_address(came_from));
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// `location` read against `base`, as a full address; none when it does not parse.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  // libcurl allocated the text, so it is copied and then given back with curl_free.
  std::string out(text);
  curl_free(text);
  return out;
}

// True for "bytes <from>-<size-1>/<size>": the rest of the file after `from`.
bool continues_at(std::optional<std::string> content_range, std::uint64_t from,
                  std::uint64_t size) {
  if (!content_range) return false;
  std::string_view v = *content_range;
  if (!v.starts_with("bytes ")) return false;
  v.remove_prefix(6);
  auto dash = v.find('-');
  auto slash = v.find('/');
  // A slash before the dash would make the length `slash - dash - 1` below wrap around.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return false;
  auto first = util::parse_u64(v.substr(0, dash));
  auto last = util::parse_u64(v.substr(dash + 1, slash - dash - 1));
  auto total = util::parse_u64(v.substr(slash + 1));
  return first && last && total && *first == from && *total == size && *last + 1 == size;
}

// Other 3xx answers are not followed; they go to finish() like a final answer.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One file's transfer into its partial file, starting at `resume_from`.
class FileTransfer {
 public:
  // Keeps `part` by reference, so the path must outlive the transfer. `completed` is copied: it is
  // the fixed base to which this file's bytes are added in the progress count.
  FileTransfer(net::HttpClient& client, DownloadProgress& progress, std::uint64_t completed,
               const fs::path& part, std::uint64_t size)
      : client_(client), progress_(progress), completed_(completed), part_(part), size_(size) {}

  // Sends one request per hop and checks each address before it is used. `resume_from` stays the
  // same throughout, because a redirect answer opens no file and so leaves the partial file as it
  // was. `resume_from` must be below the file's size.
  Step run(std::string url, std::uint64_t resume_from) {
    std::string came_from;
    for (int redirects = 0;; ++redirects) {
      if (!may_fetch(url, came_from)) {
        return std::unexpected(std::string(
            came_from.empty()
                ? "The download address is not https, so nothing was downloaded."
                : "The download server sent it on to an address that is not https, so nothing "
                  "was downloaded."));
      }
      auto reply = send_once(url, resume_from);
      if (!reply) return std::unexpected(reply.error());
      if (!is_redirect(reply->status)) return finish(*reply);
      auto location = reply->header("Location");
      auto next = location ? resolve_location(url, *location) : std::nullopt;
      // Without a usable Location there is nowhere to go, so the redirect is treated as the final
      // answer.
      if (!next) return finish(*reply);
      if (redirects + 1 > kMaxRedirects)
        return std::unexpected(std::string("The download server sent it on too many times."));
      // The next address is judged against the hop that named it, not against the first address.
      came_from = std::move(url);
      url = std::move(*next);
    }
  }

 private:
  std::expected<net::HttpResponse, std::string> send_once(const std::string& url,
                                                          std::uint64_t resume_from) {
    net::HttpRequest request;
    request.url = url;
    // Ranges count bytes of the file itself, so ask for no content coding.
    request.headers.push_back({"Accept-Encoding", "identity"});
    if (resume_from > 0)
      request.headers.push_back({"Range", fmt::format("bytes={}-", resume_from)});
    // Both describe a single request, so they are cleared for each hop. `overlong_` needs no
    // reset, since it is set together with `refused_`, which ends the run.
    head_seen_ = false;
    refused_.reset();
    net::HttpCallbacks callbacks;
    callbacks.on_head = [&](const net::HttpResponse& head) { return on_head(head, resume_from); };
    callbacks.on_chunk = [&](std::string_view piece) { return on_chunk(piece); };
    auto reply =
        client_.send(request, util::CancelToken::from(progress_.cancel_requested), callbacks);
    if (overlong_) {
      // What came is not the catalogue's file: nothing of it is kept to resume.
      out_.reset();
      std::error_code ec;
      fs::remove(part_, ec);
    }
    // A callback that refuses also ends the transfer, so its own reason is reported ahead of
    // whatever error the client gives.
    if (refused_) return std::unexpected(*refused_);
    if (!reply) {
      // Without a head nothing has arrived, so even a silent server is reported as unreachable
      // here. Once a head was seen, the texts can promise that a new try continues.
      if (!head_seen_) return std::unexpected(std::string(kUnreachable));
      return std::unexpected(std::string(
          reply.error().kind == net::HttpError::Kind::silent ? kWentSilent : kInterrupted));
    }
    return std::move(*reply);
  }

  // Decides from the status line and headers where writing starts, and opens the partial file only
  // once the reply has passed the checks. Returning false stops the transfer, with the reason left
  // in `refused_`.
  bool on_head(const net::HttpResponse& head, std::uint64_t resume_from) {
    head_seen_ = true;
    if (!head.success()) return true;  // answered after the transfer
    std::uint64_t start = resume_from;
    if (head.status == 206) {
      // A partial reply must continue exactly where the partial file ends.
      if (!continues_at(head.header("Content-Range"), resume_from, size_)) {
        refused_ =
            "The download server sent a part of the file that does not continue the partial "
            "download. Try again.";
        return false;
      }
    } else {
      // This is the case of a server that ignored the Range header; appending its reply would put
      // the file's start after the bytes already there.
      start = 0;  // the whole file came: write it from the beginning
    }
    // A length that cannot end at the catalogue size is refused before a byte is written.
    if (auto length = head.header("Content-Length")) {
      auto announced = util::parse_u64(*length);
      // For a 5000-byte file resumed at 1000, a 206 must announce 4000 bytes and a 200 must
      // announce 5000. The subtraction cannot wrap, because `start` is at most `resume_from`,
      // which is below the size. A missing or unreadable length is let through, and the later size
      // checks still apply.
      if (announced && *announced != size_ - start) {
        refused_ = fmt::format(
            "The download server announced {} bytes but {} bytes were expected. Try again.",
            *announced, size_ - start);
        return false;
      }
    }
    position_ = start;
    // Cleared so that a failure which sets no errno is not explained by an older one.
    errno = 0;
    // "ab" continues after the bytes on disk, while "wb" empties an old partial file when the
    // reply starts at byte 0.
    out_.reset(std::fopen(part_.c_str(), start > 0 ? "ab" : "wb"));
    if (!out_) {
      refused_ = fmt::format("{}{}.", kWriteFailed, util::errno_text(errno));
      return false;
    }
    // Stored rather than added, so the count falls back when a resumed file has to start again.
    progress_.downloaded_bytes.store(completed_ + start);
    return true;
  }

  bool on_chunk(std::string_view piece) {
    if (progress_.cancel_requested.load()) return false;
    if (!out_) return false;
    // Compares with the room left, so no sum can overflow. At 4900 of 5000 bytes a piece of 100
    // still fits; one of 101 is refused whole, with none of it written.
    if (piece.size() > size_ - position_) {
      refused_ = fmt::format("The download server sent more than the {} bytes expected. Try again.",
                             size_);
      overlong_ = true;
      return false;
    }
    position_ += piece.size();
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), out_.get()) != piece.size()) {
      refused_ = fmt::format("{}{}.", kWriteFailed, util::errno_text(errno));
      return false;
    }
    progress_.downloaded_bytes.fetch_add(piece.size());
    return true;
  }

  Step finish(const net::HttpResponse& reply) {
    if (!reply.success()) {
      return std::unexpected(fmt::format("The download server answered {} {}. Try again later.",
                                         reply.status, net::http_reason_phrase(reply.status)));
    }
    FileHandle out = std::move(out_);
    if (!out) return std::unexpected(fmt::format("{}the file was not opened.", kWriteFailed));
    errno = 0;
    // fwrite may only have filled a buffer, so a full disk can first show here. release() hands
    // the file to this fclose so that it is not closed twice; if fflush fails, `out` still owns
    // the file and closes it.
    if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0)
      return std::unexpected(fmt::format("{}{}.", kWriteFailed, util::errno_text(errno)));
    return {};
  }

  net::HttpClient& client_;
  DownloadProgress& progress_;
  const std::uint64_t completed_;
  const fs::path& part_;
  const std::uint64_t size_;
  FileHandle out_;
  std::uint64_t position_ = 0;  // bytes of the partial file, as written so far
  bool overlong_ = false;       // the reply ran past the catalogue size
  bool head_seen_ = false;
  std::optional<std::string> refused_;  // why a callback stopped the transfer
};

// Steps for one file of the model; `completed` is the bytes of complete files so far.
Step fetch_file(net::HttpClient& client, const fs::path& data_dir, const CatalogModel& model,
                const ModelFile& file, std::string_view hub, DownloadProgress& progress,
                std::uint64_t& completed) {
  fs::path final_path = model_file_path(data_dir, model, file);
  // Adds nothing to `completed`, because download_all has already counted the files that were in
  // place.
  if (file_size_of(final_path) == file.size_bytes) return {};
  std::error_code ec;
  fs::create_directories(final_path.parent_path(), ec);
  if (ec) return std::unexpected("Couldn't create the models folder: " + ec.message() + ".");
  fs::path part = partial_file_path(final_path);
  std::uint64_t resume_from = file_size_of(part).value_or(0);
  // A partial file longer than the catalogue size cannot be the start of this file, so it is
  // dropped.
  if (resume_from > file.size_bytes) {
    fs::remove(part, ec);
    resume_from = 0;
  }
  // A partial file that already has the full size needs no request and goes straight to the check
  // and the rename.
  if (resume_from != file.size_bytes) {
    FileTransfer transfer(client, progress, completed, part, file.size_bytes);
    if (auto done = transfer.run(model_file_url(hub, file), resume_from); !done) return done;
  }
  // Measures the file on disk rather than relying on the bytes counted, which also catches a reply
  // that ended early without an error. Such a file is deleted, whereas a transfer that reported a
  // failure has returned above and keeps its partial file.
  std::uint64_t length = file_size_of(part).value_or(0);
  if (length != file.size_bytes) {
    fs::remove(part, ec);
    return std::unexpected(
        fmt::format("The downloaded file is {} bytes but {} bytes were expected. Try again.",
                    length, file.size_bytes));
  }
  // The partial file lies in the same folder, so the rename moves no data and the final name never
  // shows a half-written file.
  fs::rename(part, final_path, ec);
  if (ec) return std::unexpected("Couldn't finish the download: " + ec.message() + ".");
  completed += file.size_bytes;
  progress.downloaded_bytes.store(completed);
  return {};
}

Step download_all(const fs::path& data_dir, const CatalogModel& model, std::string_view hub,
                  DownloadProgress& progress, DownloadLimits limits) {
  std::unique_ptr<net::HttpClient> client;
  try {
    client =
        net::new_http_client(net::HttpLimits{.connect = limits.connect, .silence = limits.silence});
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::uint64_t completed = 0;
  // Counts complete files before fetching starts, so that progress begins at the right place. If
  // only the projector of gemma-3-4b-it is missing, it starts at 2'489'757'856 bytes.
  for (const ModelFile& file : model.files) {
    if (file_size_of(model_file_path(data_dir, model, file)) == file.size_bytes)
      completed += file.size_bytes;
  }
  progress.downloaded_bytes.store(completed);
  for (const ModelFile& file : model.files) {
    // Stops a cancelled download between files. The text only fills the error slot, as the caller
    // drops it once a cancel was asked for.
    if (progress.cancel_requested.load()) return std::unexpected("cancelled");
    if (auto done = fetch_file(*client, data_dir, model, file, hub, progress, completed); !done)
      return done;
  }
  return {};
}

}  // namespace

void download_model_file(const fs::path& data_dir, const CatalogModel& model, std::string_view hub,
                         DownloadProgress& progress, DownloadLimits limits) {
  Step outcome;
  // An exception leaving a thread's function would end the program, and mark_finished would not be
  // reached, so it is turned into an ordinary failure.
  try {
    outcome = download_all(data_dir, model, hub, progress, limits);
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string(e.what()));
  }
  // A cancelled download never records an error, whatever ended it.
  if (!outcome && !progress.cancel_requested.load()) progress.set_error(outcome.error());
  progress.mark_finished();
}

}  // namespace quillory::models
