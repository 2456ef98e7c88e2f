// The download of one catalogue model: every file that is not complete is
// fetched from the model hub into its partial file, resumed with a Range
// request where an earlier attempt stopped, checked against its exact
// catalogue size and renamed into place.
//
// download_model_file runs on the calling thread (the model manager gives
// each download a thread of its own) and reports only through the shared
// DownloadProgress: bytes on disk, the failure text, and the end. Only https
// addresses are fetched, and only https redirects followed (at most 10); plain
// http is allowed only between local addresses, which is what tests use.
// A 206 reply counts only when its Content-Range continues the partial file
// with the file's catalogue size as total. A reply whose Content-Length
// cannot end at the catalogue size is refused at its head; a body that runs
// past the size stops the transfer and its partial file is deleted.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "models/catalog.hpp"

namespace quillory::models {

// Shared by the manager's map and the download's thread. The byte count and
// the flags are atomic; the error text has its own lock. `finished` is set
// last, after the error text, so a reader that sees it also sees the text.
class DownloadProgress {
 public:
  explicit DownloadProgress(std::uint64_t total_bytes) : total_bytes(total_bytes) {}

  const std::uint64_t total_bytes;                 // sum of the model's file sizes
  std::atomic<std::uint64_t> downloaded_bytes{0};  // of this model on disk so far
  std::atomic<bool> cancel_requested{false};       // set by a cancel; read by the task

  std::optional<std::string> error() const;
  void set_error(std::string text);

  bool finished() const { return finished_.load(); }
  void mark_finished();
  // Waits until finished or `timeout` has passed; true once finished.
  bool wait_finished(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;  // guards error_; finished_ is changed under it for the wait
  mutable std::condition_variable finished_changed_;
  std::optional<std::string> error_;
  std::atomic<bool> finished_{false};
};

struct DownloadLimits {
  std::chrono::milliseconds connect{20'000};  // to establish a connection
  std::chrono::milliseconds silence{60'000};  // longest wait for the next piece of data
};

// Brings every file of `model` onto the disk under `data_dir`, fetching from
// `hub` (a base address such as "https://huggingface.co"). Never throws; at
// the end sets the error text (unless a cancel was asked for) and then
// `finished`.
void download_model_file(const std::filesystem::path& data_dir, const CatalogModel& model,
                         std::string_view hub, DownloadProgress& progress,
                         DownloadLimits limits = {});

}  // namespace quillory::models
