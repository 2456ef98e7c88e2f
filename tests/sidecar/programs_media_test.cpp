// The programs scripts/setup installs answer their probes.
#include <gtest/gtest.h>

#include <variant>

#include "sidecar/programs.hpp"
#include "support/temp_dir.hpp"

namespace quillory::sidecar {
namespace {

// The data folder is empty, so yt-dlp, which is looked for there first, is also taken from
// /usr/bin.
TEST(SidecarMedia, InstalledProgramsProbeOk) {
  testing::TempDir data;
  SidecarFolders folders{data.path(), "/usr/bin"};
  ProbeCache cache;
  struct Case {
    Sidecar sidecar;
    std::string_view starts_with;
  };
  // yt-dlp prints a bare version that begins with the year, while the other two print their name
  // first.
  for (Case c : {Case{Sidecar::ffmpeg, "ffmpeg version "},
                 Case{Sidecar::ffprobe, "ffprobe version "}, Case{Sidecar::yt_dlp, "20"}}) {
    SCOPED_TRACE(program_name(c.sidecar));
    auto status = probe_sidecar(folders, c.sidecar);
    const auto* ok = std::get_if<HealthOk>(&status.health);
    // Stops the test before the null pointer is read, with the user's sentence as the failure
    // text.
    ASSERT_NE(ok, nullptr) << sidecar_problem_message(status).value_or("");
    EXPECT_TRUE(ok->version.starts_with(c.starts_with)) << ok->version;
    EXPECT_EQ(require_sidecar(cache, folders, c.sidecar),
              std::filesystem::path("/usr/bin") / program_name(c.sidecar));
  }
}

}  // namespace
}  // namespace quillory::sidecar
