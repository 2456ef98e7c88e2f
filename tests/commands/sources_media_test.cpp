// probe_url with the real yt-dlp against the loopback video page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "commands/sources.hpp"
#include "fixtures/built_fixtures.hpp"
#include "peers/video_page.hpp"
#include "support/test_app_state.hpp"

namespace quillory::commands {
namespace {

TEST(ProbeUrlMediaTest, TheRealDownloaderReadsTheLoopbackPage) {
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  auto t = testing::make_test_app_state();
  setenv("XDG_CACHE_HOME", (t->dir.path() / "cache").c_str(), 1);
  t->state->sidecar_folders.program_dir = "/usr/bin";
  peers::VideoPageServer page(testing::read_file(testing::fixture_file("clip.mp4")), "WEBVTT\n");

  auto probed = probe_url(*t->state, page.page_url());
  ASSERT_TRUE(probed) << probed.error().text();
  // The downloader numbers the page's videos: "Loopback talk (1)".
  EXPECT_TRUE(probed->title.starts_with(peers::kVideoPageTitle)) << probed->title;
  // A plain HTML5 video page tells the downloader no length.
  EXPECT_EQ(probed->duration_ms, 0);
  EXPECT_TRUE(probed->has_human_subtitles);
  EXPECT_EQ(probed->platform, records::SourceKind::direct);
}

}  // namespace
}  // namespace quillory::commands
