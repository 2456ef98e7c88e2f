// The model manager's download control against a loopback model hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "models/file_hub.hpp"
#include "models/files.hpp"
#include "models/manager.hpp"
#include "platform/disks.hpp"
#include "platform/sysinfo.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace quillory::models {
namespace manager_peer_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::read_file;
using quillory::testing::TempDir;
using testing::FileHub;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// The size must equal the length of content(8'000), the body the tests serve, because a file
// shorter than its catalog size does not count as installed.
constexpr ModelFile kSmallFiles[] = {{"small.gguf", "/m/small.gguf", 8'000}};
constexpr CatalogModel kRows[] = {
    {"small", "Small", "A test model.", kSmallFiles, 1, 1, ModelRole::writing}};

// The letters repeat every 19 bytes, a period that does not divide the offsets at which the tests
// resume. Byte 3'000 is 'r' (3'000 % 19 is 17), so a resumed download that wrote the body from its
// beginning at that offset would put 'a' there and fail the comparison of the whole file.
std::string content(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 19);
  return out;
}

using quillory::testing::eventually;

class ManagerDownloadTest : public ::testing::Test {
 protected:
  ManagerDownloadTest()
      : manager_(dir_.path(), system_, disks_,
                 ModelManagerOptions{.hub = hub_.base_url(), .rows = kRows}) {}

  // The first request for the file stalls after `bytes` bytes until the server stops.
  void stall_first_request_after(std::size_t bytes) {
    peers::Reply stalling;
    stalling.chunks = {content(8'000).substr(0, bytes), content(8'000).substr(bytes)};
    stalling.stall_after = 1;
    // The queued reply answers the first request, and later requests get the file served below, so
    // a second attempt can finish.
    hub_.server().enqueue({"GET", "/m/small.gguf"}, stalling);
    hub_.serve("/m/small.gguf", content(8'000));
  }
  ModelView view() { return manager_.local_models_view().models.at(0); }
  // Needs a download on record: download_of gives null after a deletion, and the result is
  // dereferenced unchecked.
  bool finished() { return manager_.download_of("small")->finished(); }
  fs::path final_path() const { return dir_.path() / "models" / "llm" / "small" / "small.gguf"; }

  // Members are built in this order and destroyed in reverse, so the folder, the hub and the fixed
  // platform answers exist before the manager constructed from them and outlast it.
  TempDir dir_;
  FileHub hub_;
  platform::FixedSystemInfo system_{16 * kGiB};
  platform::FixedDiskList disks_{{{"/", 1e15, 1e16}}};
  ModelManager manager_;
};

TEST_F(ManagerDownloadTest, RunningDownloadCancelAndResume) {
  stall_first_request_after(3'000);
  ASSERT_TRUE(manager_.start_model_download("small"));
  // Waiting for exactly 3'000 bytes pins the point of the cancel, so the Range header of the
  // resumed request can be checked to the byte.
  ASSERT_TRUE(eventually([&] { return view().downloaded_bytes == 3'000; }));
  EXPECT_EQ(view().status, InstallStatus::downloading);
  ASSERT_TRUE(manager_.start_model_download("small"));  // already running: nothing new
  EXPECT_EQ(hub_.server().requests().size(), 1u);
  EXPECT_EQ(manager_.delete_local_model("small").error(), "Stop the download first.");

  manager_.cancel_model_download("small");
  // The cancel need not have taken effect when the call returns, so the test waits for the
  // download to finish before it reads the paused state.
  ASSERT_TRUE(eventually([&] { return finished(); }));
  ModelView paused = view();
  EXPECT_EQ(paused.status, InstallStatus::paused);
  EXPECT_EQ(paused.downloaded_bytes, 3'000);
  EXPECT_EQ(paused.error, std::nullopt);

  ASSERT_TRUE(manager_.start_model_download("small"));
  ASSERT_TRUE(eventually([&] { return finished(); }));
  // Index 1 is the second request of the test. It asks for offset 3'000 onwards because the
  // partial file already holds offsets 0 to 2'999.
  EXPECT_EQ(hub_.server().requests().at(1).header("Range"), "bytes=3000-");
  EXPECT_EQ(view().status, InstallStatus::installed);
  EXPECT_EQ(read_file(final_path()), content(8'000));
}

// No wait stands between cancel and start, so the cancelled download may still be winding down
// when the new start arrives. That start must not be taken for a repeat of a running download,
// which would report success and leave the model paused.
TEST_F(ManagerDownloadTest, StartRightAfterCancelStartsAgain) {
  stall_first_request_after(2'000);
  ASSERT_TRUE(manager_.start_model_download("small"));
  ASSERT_TRUE(eventually([&] { return view().downloaded_bytes == 2'000; }));
  manager_.cancel_model_download("small");
  ASSERT_TRUE(manager_.start_model_download("small"));
  // This wait alone would also pass on the cancelled download. The checks below prove that a
  // second one ran: no error, an installed model and exactly two requests.
  ASSERT_TRUE(eventually([&] { return finished(); }));
  EXPECT_EQ(manager_.download_of("small")->error(), std::nullopt);
  EXPECT_EQ(view().status, InstallStatus::installed);
  ASSERT_EQ(hub_.server().requests().size(), 2u);
  EXPECT_EQ(hub_.server().requests()[1].header("Range"), "bytes=2000-");
}

TEST_F(ManagerDownloadTest, FailureStaysVisibleUntilTheNextStart) {
  ASSERT_TRUE(manager_.start_model_download("small"));  // nothing served yet: 404
  ASSERT_TRUE(eventually([&] { return finished(); }));
  ModelView failed = view();
  // Nothing arrived, so there is nothing to resume: the row offers Download again.
  EXPECT_EQ(failed.status, InstallStatus::not_installed);
  EXPECT_EQ(failed.error, "The download server answered 404 Not Found. Try again later.");

  hub_.serve("/m/small.gguf", content(8'000));
  ASSERT_TRUE(manager_.start_model_download("small"));
  ASSERT_TRUE(eventually([&] { return finished(); }));
  EXPECT_EQ(view().status, InstallStatus::installed);
  EXPECT_EQ(view().error, std::nullopt);
  ASSERT_TRUE(manager_.delete_local_model("small"));
  EXPECT_EQ(view().status, InstallStatus::not_installed);
  // Deleting the model also drops the record of its finished download, so finished() must not be
  // called after this point.
  EXPECT_EQ(manager_.download_of("small"), nullptr);
}

TEST(StartUpDownloads, RecommendedWritingAndVisionModelsByMemory) {
  struct Case {
    std::uint64_t memory_gib;
    std::vector<std::string> started;
  };
  for (const auto& c : std::vector<Case>{
           {16, {"qwen2.5-14b-instruct", "qwen2.5-vl-7b-instruct"}},
           {8, {"qwen2.5-7b-instruct", "gemma-3-4b-it"}},
           {7, {"qwen2.5-3b-instruct"}},
           {4, {}},
       }) {
    SCOPED_TRACE(c.memory_gib);
    TempDir dir;
    FileHub hub;  // answers 404: the downloads start and fail at once
    platform::FixedSystemInfo system(c.memory_gib * kGiB);
    platform::FixedDiskList disks({{"/", 1e15, 1e16}});
    ModelManager manager(dir.path(), system, disks, ModelManagerOptions{.hub = hub.base_url()});
    util::LogCapture log;
    manager.auto_download_recommended_models();
    std::vector<util::LogLine> expected;
    for (const std::string& id : c.started) {
      const CatalogModel& row = *find_catalog_model(id);
      // Lines are expected in the order of c.started, writing before vision. The comparison below
      // covers the whole captured log, so an additional line fails too.
      expected.push_back({"quillory_lib::models::manager", spdlog::level::info,
                          fmt::format("downloading the best {} model for this computer: {}",
                                      role_log_name(row.role), row.name)});
      // A fatal check, because the wait below dereferences the same pointer.
      ASSERT_NE(manager.download_of(id), nullptr);
      EXPECT_TRUE(eventually([&] { return manager.download_of(id)->finished(); }));
    }
    EXPECT_EQ(log.lines(), expected);
    // Walking the whole catalog catches unwanted downloads, such as a speech model, which the
    // start-up call leaves alone even at 16 GiB.
    for (const CatalogModel& row : catalog()) {
      bool started = std::ranges::find(c.started, row.id) != c.started.end();
      EXPECT_EQ(manager.download_of(row.id) != nullptr, started) << row.id;
    }
  }
}

}  // namespace manager_peer_test
}  // namespace quillory::models
