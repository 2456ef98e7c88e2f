/*
 * Runs model downloads against a local hub and checks what they leave behind: the final file, the
 * partial file, the error sentence and the byte count. Each test prepares replies on the hub,
 * possibly places files in a temporary data folder, runs the download, then looks at the disk and
 * at the requests the hub recorded. A transfer that merely stopped keeps its partial file for
 * resuming, while one of the wrong length leaves none. The download reports through a
 * `DownloadProgress` record that another thread may watch and cancel.
 */
#include "models/download.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "models/file_hub.hpp"
#include "models/files.hpp"
#include "net/http.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace quillory::models {
namespace download_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::read_file;
using quillory::testing::TempDir;
using quillory::testing::write_file;
using testing::FileHub;
using testing::RangeMode;

// The sizes are what a finished file is checked against, so the hub has to serve exactly this many
// bytes for a download to succeed.
constexpr ModelFile kTinyFiles[] = {{"tiny.bin", "/m/tiny.bin", 10'000}};
// The main model comes before the projector and files are fetched in this order, which the
// two-file test relies on.
constexpr ModelFile kEyeFiles[] = {{"eye.gguf", "/m/eye.gguf", 6'000},
                                   {"mmproj-eye.gguf", "/m/mmproj-eye.gguf", 3'000}};
// A name without an extension, for the case where the partial file's name gains "bin".
constexpr ModelFile kPlainFiles[] = {{"plain", "/m/plain", 100}};
constexpr CatalogModel kTiny{"tiny", "Tiny", "", kTinyFiles, 1, 1, ModelRole::speech};
constexpr CatalogModel kEye{"eye", "Eye", "", kEyeFiles, 1, 1, ModelRole::vision};
constexpr CatalogModel kPlain{"plain", "Plain", "", kPlainFiles, 1, 1, ModelRole::writing};

// Bytes that differ from position to position, so a misplaced piece shows.
std::string content(std::size_t size, char seed = 'a') {
  std::string out(size, '\0');
  // The remainder is taken before `seed` is added, so with 'a' the bytes run from a to w: a, h, o,
  // v, f and so on. The `i / 251` term shifts the pattern every 251 bytes, so it does not simply
  // repeat every 23. A byte depends only on its position and the seed, so `content(3'000)` is also
  // the start of `content(10'000)`.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 7 + i / 251) % 23);
  return out;
}

class DownloadTest : public ::testing::Test {
 protected:
  // `file` is an index into the model's files; 0 is the main model.
  fs::path final_path(const CatalogModel& model, std::size_t file = 0) const {
    return model_file_path(dir_.path(), model, model.files[file]);
  }
  fs::path part_path(const CatalogModel& model, std::size_t file = 0) const {
    return partial_file_path(final_path(model, file));
  }
  // Runs the download to its end and returns its record.
  std::unique_ptr<DownloadProgress> run(const CatalogModel& model, std::string hub = {}) {
    auto progress = std::make_unique<DownloadProgress>(model.size_bytes());
    // The call blocks until the download ends. An empty `hub` stands for the fixture's own server.
    download_model_file(dir_.path(), model, hub.empty() ? hub_.base_url() : hub, *progress);
    // The record must be marked finished after failures too, or a watcher would wait forever.
    EXPECT_TRUE(progress->finished());
    return progress;
  }
  std::optional<std::string> range_of(std::size_t request) const {
    auto requests = const_cast<FileHub&>(hub_).server().requests();
    // An empty optional means the request had no Range header, so a request that was not made
    // needs a different answer; otherwise a check for "no range" would pass without any request.
    if (request >= requests.size()) return "no such request";
    return requests[request].header("Range");
  }
  std::size_t request_count() { return hub_.server().requests().size(); }

  TempDir dir_;
  FileHub hub_;
};

TEST_F(DownloadTest, FreshDownloadLandsInPlace) {
  hub_.serve("/m/tiny.bin", content(10'000));
  auto progress = run(kTiny);
  EXPECT_EQ(progress->error(), std::nullopt);
  EXPECT_EQ(progress->downloaded_bytes.load(), 10'000u);
  EXPECT_EQ(read_file(final_path(kTiny)), content(10'000));
  EXPECT_FALSE(fs::exists(part_path(kTiny)));
  EXPECT_EQ(range_of(0), std::nullopt);
  // A compressed body would have another length than the catalogue states, and its offsets would
  // not match the partial file.
  EXPECT_EQ(hub_.server().requests()[0].header("Accept-Encoding"), "identity");
}

// Each case starts with the first 4000 of 10 000 bytes on disk and gets its own folder and hub, so
// files and request counts do not carry over. The single recorded request shows that a refused
// resume is not retried within the same run.
TEST_F(DownloadTest, ResumesFromThePartialFile) {
  struct Case {
    RangeMode mode;
    const char* error;       // empty: success
    std::size_t part_after;  // bytes of the partial file left on failure
  };
  for (auto c : std::to_array<Case>({
           {RangeMode::honour, "", 0},
           {RangeMode::ignore, "", 0},  // a 200 to a range request starts over
           {RangeMode::not_satisfiable,
            "The download server answered 416 Range Not Satisfiable. Try again later.", 4'000},
           {RangeMode::wrong_start,
            "The download server sent a part of the file that does not continue the partial "
            "download. Try again.",
            4'000},
       })) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TempDir dir;
    FileHub hub;
    hub.serve("/m/tiny.bin", content(10'000), c.mode);
    fs::path final_file = model_file_path(dir.path(), kTiny, kTinyFiles[0]);
    fs::path part = partial_file_path(final_file);
    write_file(part, content(10'000).substr(0, 4'000));
    DownloadProgress progress(kTiny.size_bytes());
    download_model_file(dir.path(), kTiny, hub.base_url(), progress);
    ASSERT_EQ(hub.server().requests().size(), 1u);
    EXPECT_EQ(hub.server().requests()[0].header("Range"), "bytes=4000-");
    if (*c.error == '\0') {
      EXPECT_EQ(progress.error(), std::nullopt);
      // For `ignore` this catches a body appended to the old part, which would give 14 000 bytes.
      EXPECT_EQ(read_file(final_file), content(10'000));
      EXPECT_EQ(progress.downloaded_bytes.load(), 10'000u);
    } else {
      EXPECT_EQ(progress.error(), c.error);
      // A refused resume leaves the 4000 bytes as they were. With `wrong_start` the hub sends from
      // byte 3999; appending that would shift the rest by one.
      EXPECT_EQ(read_file(part), content(10'000).substr(0, c.part_after));
      EXPECT_FALSE(fs::exists(final_file));
    }
  }
}

// A stated length other than the catalogue size is refused at the head; a
// body without one is stopped once it passes the size.
TEST_F(DownloadTest, WrongLengthsAreRefusedAndLeaveNoPartialFile) {
  // The short chunked body is found out only when it ends, at 9000 bytes. The long one passes the
  // limit with its eleventh chunk of 1000.
  struct Case {
    const char* name;
    std::size_t size;
    peers::Framing framing;
    const char* error;
  };
  for (const auto& c : std::to_array<Case>({
           {"short, stated", 9'000, peers::Framing::content_length,
            "The download server announced 9000 bytes but 10000 bytes were expected. Try again."},
           {"long, stated", 12'000, peers::Framing::content_length,
            "The download server announced 12000 bytes but 10000 bytes were expected. Try again."},
           {"short, chunked", 9'000, peers::Framing::chunked,
            "The downloaded file is 9000 bytes but 10000 bytes were expected. Try again."},
           {"long, chunked", 12'000, peers::Framing::chunked,
            "The download server sent more than the 10000 bytes expected. Try again."},
       })) {
    SCOPED_TRACE(c.name);
    peers::Reply reply;
    for (std::size_t at = 0; at < c.size; at += 1'000)
      reply.chunks.push_back(content(c.size).substr(at, 1'000));
    reply.framing = c.framing;
    // A queued reply serves one request, so each case gets its own although the path is the same.
    hub_.server().enqueue({"GET", "/m/tiny.bin"}, reply);
    auto progress = run(kTiny);
    EXPECT_EQ(progress->error(), c.error);
    // Progress must not exceed the expected total, even while surplus bytes arrive.
    EXPECT_LE(progress->downloaded_bytes.load(), 10'000u);
    // A kept part of wrong content would be resumed by the next start.
    EXPECT_FALSE(fs::exists(part_path(kTiny)));
    EXPECT_FALSE(fs::exists(final_path(kTiny)));
  }
}

TEST_F(DownloadTest, PartialFileLongerOrComplete) {
  hub_.serve("/m/tiny.bin", content(10'000));
  // One byte more than the whole file cannot be a beginning of it, so it is thrown away. The other
  // seed makes leftover bytes visible in the result.
  write_file(part_path(kTiny), content(10'001, 'x'));
  EXPECT_EQ(run(kTiny)->error(), std::nullopt);
  EXPECT_EQ(range_of(0), std::nullopt);  // started over without a range
  EXPECT_EQ(read_file(final_path(kTiny)), content(10'000));

  // A partial file of exactly the right length is moved into place unasked,
  // also under the "bin" extension of a name without one.
  write_file(part_path(kPlain), content(100));
  EXPECT_EQ(part_path(kPlain).filename(), "plain.bin.part");
  EXPECT_EQ(run(kPlain)->error(), std::nullopt);
  // Still the one request from the first half: the hub has nothing at /m/plain, so a request would
  // have failed.
  EXPECT_EQ(request_count(), 1u);
  EXPECT_EQ(read_file(final_path(kPlain)), content(100));
}

TEST_F(DownloadTest, CompleteFilesAreSkippedAndWrongOnesReplaced) {
  hub_.serve("/m/eye.gguf", content(6'000));
  auto failed = run(kEye);  // the projector is not on the hub yet
  EXPECT_EQ(failed->error(), "The download server answered 404 Not Found. Try again later.");
  // The first file counts although the download as a whole failed, and it stays in place for the
  // next run.
  EXPECT_EQ(failed->downloaded_bytes.load(), 6'000u);
  EXPECT_EQ(read_file(final_path(kEye, 0)), content(6'000));

  hub_.serve("/m/mmproj-eye.gguf", content(3'000, 'p'));
  auto done = run(kEye);
  EXPECT_EQ(done->error(), std::nullopt);
  // Files already complete are counted too: 6000 skipped plus 3000 fetched.
  EXPECT_EQ(done->downloaded_bytes.load(), 9'000u);
  // Two requests from the failed run and one now, for the projector alone.
  ASSERT_EQ(request_count(), 3u);
  EXPECT_EQ(hub_.server().requests()[2].path, "/m/mmproj-eye.gguf");

  // A final file of the wrong size is not taken as installed; it is fetched again and replaced.
  write_file(final_path(kEye, 1), "too short");
  EXPECT_EQ(run(kEye)->error(), std::nullopt);
  EXPECT_EQ(read_file(final_path(kEye, 1)), content(3'000, 'p'));
}

TEST_F(DownloadTest, RedirectsAndAddresses) {
  hub_.server().on({"GET", "/m/tiny.bin"}, [](const peers::RecordedRequest&) {
    // A Location without a host is resolved against the hub's address.
    return peers::Reply{.status = 302, .headers = {{"Location", "/files/tiny.bin"}}};
  });
  hub_.serve("/files/tiny.bin", content(10'000));
  EXPECT_EQ(run(kTiny)->error(), std::nullopt);
  EXPECT_EQ(read_file(final_path(kTiny)), content(10'000));

  hub_.server().on({"GET", "/m/eye.gguf"}, [](const peers::RecordedRequest&) {
    return peers::Reply{.status = 301, .headers = {{"Location", "ftp://127.0.0.1/eye.gguf"}}};
  });
  EXPECT_EQ(run(kEye)->error(),
            "The download server sent it on to an address that is not https, so nothing was "
            "downloaded.");

  hub_.server().on({"GET", "/m/plain"}, [](const peers::RecordedRequest&) {
    return peers::Reply{.status = 307, .headers = {{"Location", "/m/plain"}}};
  });
  std::size_t before = request_count();
  EXPECT_EQ(run(kPlain)->error(), "The download server sent it on too many times.");
  // The first request plus ten redirects followed; the eleventh redirect is refused. The count is
  // a difference because the earlier steps have already made requests.
  EXPECT_EQ(request_count() - before, 11u);

  // The scheme of the starting address is checked as well, not just that of a redirect.
  EXPECT_EQ(run(kPlain, "ftp://127.0.0.1:1")->error(),
            "The download address is not https, so nothing was downloaded.");
}

TEST_F(DownloadTest, BrokenTransfers) {
  std::string closed_hub;
  {
    // The server is gone at the end of this block and only its address is kept, so there is
    // nothing to connect to.
    peers::PeerServer gone;
    closed_hub = gone.base_url();
  }
  auto unreachable = run(kTiny, closed_hub);
  ASSERT_TRUE(unreachable->error());
  // In plain words: libcurl's text ("Couldn't connect to server") is no sentence for the page.
  EXPECT_EQ(unreachable->error(),
            "Couldn't reach the download server. Check your internet connection and try again.");

  // The stated length is the right one, so the reply passes the check of the head and fails only
  // when the connection closes after the first chunk.
  peers::Reply cut{.headers = {{"Content-Length", "10000"}}};
  cut.chunks = {content(10'000).substr(0, 3'000), content(10'000).substr(3'000)};
  cut.cut_after = 1;
  hub_.server().enqueue({"GET", "/m/tiny.bin"}, cut);
  auto interrupted = run(kTiny);
  ASSERT_TRUE(interrupted->error());
  EXPECT_EQ(interrupted->error(),
            "The download was interrupted. Try again to continue where it stopped.");
  // The 3000 bytes stay on disk, which is what the message promises.
  EXPECT_EQ(read_file(part_path(kTiny)), content(3'000));
}

TEST_F(DownloadTest, CancelKeepsThePartialFileAndTheNextStartResumes) {
  peers::Reply stalling;
  stalling.chunks = {content(10'000).substr(0, 2'500), content(10'000).substr(2'500)};
  stalling.stall_after = 1;
  hub_.server().enqueue({"GET", "/m/tiny.bin"}, stalling);
  // Declared before the thread that refers to it, and alive until after the join.
  DownloadProgress progress(kTiny.size_bytes());
  std::thread task([&] { download_model_file(dir_.path(), kTiny, hub_.base_url(), progress); });
  // Cancelling is held back until the first chunk has been counted, as an earlier cancel could
  // leave nothing to resume. The checks before `join` are EXPECT, not ASSERT: returning early
  // would destroy a running thread object and end the whole test program.
  EXPECT_TRUE(
      quillory::testing::eventually([&] { return progress.downloaded_bytes.load() >= 2'500; }));
  progress.cancel_requested.store(true);
  EXPECT_TRUE(progress.wait_finished(quillory::testing::kWaitLimit));
  task.join();
  // A cancel is the user's wish and is not reported as an error.
  EXPECT_EQ(progress.error(), std::nullopt);
  EXPECT_EQ(read_file(part_path(kTiny)), content(2'500));

  hub_.serve("/m/tiny.bin", content(10'000));
  EXPECT_EQ(run(kTiny)->error(), std::nullopt);
  // Request 0 was the stalled one; the resumed download is request 1.
  EXPECT_EQ(range_of(1), "bytes=2500-");
  EXPECT_EQ(read_file(final_path(kTiny)), content(10'000));
}

TEST(HttpReasonPhrase, StandardAndUnknown) {
  EXPECT_EQ(net::http_reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(net::http_reason_phrase(404), "Not Found");
  // An unassigned code still gives a text, so a message built from it has no gap.
  EXPECT_EQ(net::http_reason_phrase(599), "<unknown status code>");
}

}  // namespace download_test
}  // namespace quillory::models
