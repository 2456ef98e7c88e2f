// The desktop program's self-update through its window: a test build of
// the program (its own set-up, bridge and exit path around a page that
// updates it) is copied into a folder of its own, checks the loopback
// update service through the bridge (its refusal reaching the page as a
// text), installs the signed package over the copy while the window keeps
// answering, and restarts into it; a download file an earlier run left
// beside the program is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/update_server.hpp"
#include "peers/update_signer.hpp"
#include "shell/program_run.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace quillory::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::eventually;

const fs::path kUpdateProbe = QUILLORY_UPDATE_PROBE;
const fs::path kSmallMemory = QUILLORY_SMALL_MEMORY;
const fs::path kScreenshots = QUILLORY_SCREENSHOTS_DIR;

// The new version: a script that says which file it was started from.
constexpr std::string_view kNewProgram =
    "#!/bin/sh\necho \"started $0\" >> \"$QUILLORY_UPDATE_MARKER\"\n";

TEST(ProgramUpdateTest, ACheckThroughTheWindowInstallsIntoTheCopyAndTheRestartStartsIt) {
  quillory::testing::TempDir dir;
  const fs::path copy = dir / "installed" / "quillory";
  fs::create_directories(copy.parent_path());
  fs::copy_file(kUpdateProbe, copy);
  const fs::perms mode = fs::status(copy).permissions();
  const fs::path marker = dir / "starts.txt";
  // A download the last run did not finish; the start removes it.
  quillory::testing::write_file(copy.parent_path() / ".quillory.0123456789abcdef.tmp", "cut");

  peers::UpdateSigner signer;
  peers::UpdateServer server;
  server.fail_checks(503, "down for maintenance");

  fs::create_directories(dir / "home");
  shell::testing::ProgramRun run(
      copy,
      {"HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + (dir / "xdg").string(),
       "LD_PRELOAD=" + kSmallMemory.string(), "NO_AT_BRIDGE=1",
       "QUILLORY_TEST_UPDATE_ENDPOINT=" + server.endpoint(),
       "QUILLORY_TEST_UPDATE_KEY=" + signer.public_key_base64(),
       "QUILLORY_UPDATE_MARKER=" + marker.string()},
      dir / "run.log");
  // The page shows why it stopped; taken while the program still runs.
  struct ShotOnFailure {
    ~ShotOnFailure() {
      if (::testing::Test::HasFailure()) {
        shell::testing::screenshot(kScreenshots / "update-probe-failed.png");
      }
    }
  } shot_on_failure;

  // The page checks again after a refusal; then the package is held after
  // its first bytes while the page calls on. A request is recorded before
  // it is answered, so the offer waits for the second check: only then was
  // the first one surely refused.
  ASSERT_TRUE(server.server().wait_for_requests(2, quillory::testing::kWaitLimit)) << run.output();
  auto gate = std::make_shared<peers::StallGate>();
  server.offer({.version = "0.9.14",
                .notes = "Signed.",
                .package = std::string(kNewProgram),
                .signature = signer.sign_release_base64(
                    kNewProgram, "0.9.14", peers::UpdateServer::package_file("0.9.14")),
                .piece_bytes = 16,
                .stall_after = 1,
                .gate = gate});
  const auto package_asked = [&] {
    const auto requests = server.server().requests();
    return !requests.empty() && requests.back().path == "/packages/quillory-0.9.14";
  };
  ASSERT_TRUE(eventually(package_asked)) << run.output();
  // The first piece is in the download file beside the program: the
  // package could be installed now if the updater did not wait for all of it.
  const auto first_piece_written = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(copy.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".quillory.") && name.ends_with(".tmp") && entry.file_size(ec) == 16) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(eventually(first_piece_written)) << run.output();
  EXPECT_TRUE(run.running()) << run.output();
  EXPECT_EQ(quillory::testing::read_file(copy), quillory::testing::read_file(kUpdateProbe));
  gate->open();

  ASSERT_TRUE(eventually([&] { return fs::exists(marker); })) << run.output();
  const auto status = run.wait_exit(quillory::testing::kWaitLimit);
  ASSERT_TRUE(status) << run.output();
  EXPECT_TRUE(status->success()) << run.output();
  EXPECT_EQ(quillory::testing::read_file(marker), "started " + copy.string() + "\n");
  EXPECT_EQ(quillory::testing::read_file(copy), kNewProgram);
  EXPECT_EQ(fs::status(copy).permissions(), mode);

  auto requests = server.server().requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests.back().path, "/packages/quillory-0.9.14");
  requests.pop_back();
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/api/updates/linux/x86_64/0.9.13");
  }
  // Nothing was left beside the program, not even the earlier run's download.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(copy.parent_path())) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"quillory"});
}

}  // namespace
}  // namespace quillory::shell
