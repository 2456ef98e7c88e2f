// check_environment over small programs in the lookup folder (one printing
// a version, one failing silently, one that never ends, one that may not
// run), Debian's ffmpeg, and injected disks.
#include "commands/environment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "commands/setting_commands_fixture.hpp"
#include "platform/process_fixtures.hpp"

namespace quillory::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sidecar::Sidecar;

constexpr std::string_view kVersion = "echo 'tool 1.0'";

class EnvironmentTest : public SettingCommandsTest {
 protected:
  // Starts with all programs working and enough disk space, so a test breaks only the part it is
  // about.
  EnvironmentTest() {
    for (Sidecar s : sidecar::kAllSidecars) put(s, kVersion);
    use_disk(10e9);
  }
  fs::path program(Sidecar s) {
    return *t_->state->sidecar_folders.program_dir / std::string(sidecar::program_name(s));
  }
  void put(Sidecar s, std::string_view body, mode_t mode = 0755) {
    testing::write_script(program(s), body, mode);
  }
  void remove(Sidecar s) { fs::remove(program(s)); }
  // Replaces the whole disk list with one disk. A mount point that does not contain the data
  // folder makes the disk unknown.
  void use_disk(double free, std::string mount = "/") {
    t_->state->disks = std::make_shared<platform::FixedDiskList>(std::vector<platform::DiskInfo>{
        {.path = std::move(mount), .free_bytes = free, .total_bytes = 1e12}});
  }
  json report() {
    auto outcome = call("check_environment");
    EXPECT_TRUE(outcome.ok) << outcome.json;
    return json::parse(outcome.json);
  }
};

TEST_F(EnvironmentTest, EverythingInPlaceIsReady) {
  auto r = report();
  EXPECT_EQ(r["os"], "linux");
  EXPECT_EQ(r["arch"], "x86_64");
  EXPECT_EQ(r["data_dir"], t_->state->data_dir.string());
  EXPECT_EQ(r["disk"], json({{"path", "/"}, {"free_bytes", 10e9}, {"total_bytes", 1e12}}));
  ASSERT_EQ(r["sidecars"].size(), 5u);
  const char* order[] = {"yt_dlp", "ffmpeg", "ffprobe", "whisper_server", "llama_server"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r["sidecars"][i]["sidecar"], order[i]);
  EXPECT_EQ(r["problems"], json::array());
  EXPECT_EQ(r["pipeline_ready"], true);
}

// One server is missing and the other fails its probe, yet neither adds a problem or blocks the
// pipeline; the report still lists the missing one with a null path.
TEST_F(EnvironmentTest, TheLocalServersAreShownButNeverAProblem) {
  remove(Sidecar::llama_server);
  put(Sidecar::whisper_server, "exit 1");
  auto r = report();
  EXPECT_EQ(r["sidecars"][4]["path"], nullptr);
  EXPECT_EQ(r["sidecars"][4]["health"], json({{"state", "missing"}}));
  EXPECT_EQ(r["problems"], json::array());
  EXPECT_EQ(r["pipeline_ready"], true);
}

TEST_F(EnvironmentTest, ToolProblemsInProgramOrder) {
  remove(Sidecar::ffmpeg);
  // Without the execute bit the file is found but cannot be started, which is reported differently
  // from a missing program.
  put(Sidecar::yt_dlp, kVersion, 0644);
  auto r = report();
  // The problems follow the order of the sidecar list, so yt-dlp comes first although ffmpeg was
  // broken first.
  ASSERT_EQ(r["problems"].size(), 2u);
  EXPECT_TRUE(r["problems"][0].get<std::string>().starts_with("yt-dlp cannot run: "))
      << r["problems"][0];
  EXPECT_EQ(r["problems"][1],
            "ffmpeg is missing from this installation. Reinstall Quillory to repair it.");
  EXPECT_EQ(r["pipeline_ready"], false);
}

TEST_F(EnvironmentTest, ASilentFailureAndAHangingProbe) {
  put(Sidecar::ffmpeg, "exit 1");
  // exec lets sleep take over the shell's process, so ending that process ends the sleep too and
  // leaves no child behind.
  put(Sidecar::ffprobe, "exec sleep 1000");
  // Called directly to set a shorter limit for the hanging probe. A timeout asks the user to try
  // again, while a failing program calls for a reinstall.
  auto r = check_environment({.state = t_->state}, {.limit = std::chrono::milliseconds(1500)});
  ASSERT_TRUE(r);
  EXPECT_EQ(
      r->problems,
      (std::vector<std::string>{
          "ffmpeg is not working (exited with exit code: 1). Reinstall Quillory to repair it.",
          "ffprobe took too long to start. Your computer may be busy — please try again."}));
  EXPECT_FALSE(r->pipeline_ready);
}

TEST_F(EnvironmentTest, DebiansFfmpegPassesItsProbe) {
  // The fixture has already put a script at this path, and a symlink cannot be created over an
  // existing file.
  fs::remove(program(Sidecar::ffmpeg));
  fs::create_symlink("/usr/bin/ffmpeg", program(Sidecar::ffmpeg));
  auto r = report();
  const auto version = r["sidecars"][1]["health"]["version"].get<std::string>();
  EXPECT_TRUE(version.starts_with("ffmpeg version 5.1")) << version;
  EXPECT_EQ(r["pipeline_ready"], true);
}

TEST_F(EnvironmentTest, LowDiskSpaceAloneIsNotReadyAndAnUnknownDiskIsNoProblem) {
  // One byte short of 3 GiB, which is the most free space that still gives a warning.
  use_disk(3'221'225'471);
  auto r = report();
  EXPECT_EQ(r["problems"],
            json({"Only 3.2 GB free on /; at least 3 GB is needed to process a video."}));
  EXPECT_EQ(r["pipeline_ready"], false);

  // So little space would give a warning if this disk were taken for the data folder's. Its mount
  // point does not match, so the disk is null and nothing is held against the set-up.
  use_disk(1e6, "/nowhere-near");
  r = report();
  EXPECT_EQ(r["disk"], nullptr);
  EXPECT_EQ(r["problems"], json::array());
  EXPECT_EQ(r["pipeline_ready"], true);
}

TEST(LowDiskWarning, CountsWholeGibibytesAndShowsDecimalGigabytes) {
  struct Case {
    double free;
    std::optional<std::string> warning;
  };
  const auto sentence = [](std::string_view shown) {
    return "Only " + std::string(shown) +
           " GB free on /d; at least 3 GB is needed to process a "
           "video.";
  };
  // The limit is three whole GiB, 3 × 1024³ = 3,221,225,472 bytes. One byte less counts as two,
  // but is shown in units of 10⁹ bytes as 3.2, so the sentence can name more than 3 GB and still
  // be a warning. Negative and NaN values count as no space and show 0.0, while infinity passes.
  for (const auto& c : std::vector<Case>{
           {3'221'225'472, std::nullopt},
           {3'221'225'471, sentence("3.2")},
           {3.1e9, sentence("3.1")},
           {0, sentence("0.0")},
           {-5e9, sentence("0.0")},
           {std::nan(""), sentence("0.0")},
           {std::numeric_limits<double>::infinity(), std::nullopt},
       }) {
    SCOPED_TRACE(c.free);
    EXPECT_EQ(low_disk_warning({.path = "/d", .free_bytes = c.free}), c.warning);
  }
}

}  // namespace
}  // namespace quillory::commands
