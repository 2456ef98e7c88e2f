// The rules the bridge decides by, without a window: which addresses are
// the app's own, where a navigation goes, which drops are files, and the
// dialogs' any-case name patterns.
#include <gtest/gtest.h>

#include "shell/app_origin.hpp"
#include "shell/drops.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/navigation.hpp"

namespace quillory::shell {
namespace {

TEST(AppOriginTest, OnlyTheAppsOwnOriginCounts) {
  // Both builds get the same developer address; the release build must ignore it.
  const auto release = AppOrigin::of_build(BuildKind::release, "http://localhost:1420/");
  const auto developer = AppOrigin::of_build(BuildKind::developer, "http://localhost:1420/");
  struct Case {
    const char* address;
    bool in_release;
    bool in_developer;
  };
  const Case cases[] = {
      {"quillory://localhost/", true, true},
      {"quillory://localhost", true, true},
      {"quillory://localhost/editor/index.html?id=1#top", true, true},
      {"quillory://localhost?x", true, true},
      {"quillory://localhost.example.com/", false, false},
      {"quillory://localhost:8080/", false, false},
      {"quillory://user@localhost/", false, false},
      {"quillory://other/", false, false},
      {"QUILLORY://localhost/", false, false},
      {"quillory:localhost/", false, false},
      {"https://localhost/", false, false},
      {"asset://localhost/etc/passwd", false, false},
      {"http://localhost:1420/", false, true},
      {"http://localhost:1420/jobs?id=2", false, true},
      {"http://localhost:14200/", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(release.contains(c.address), c.in_release);
    EXPECT_EQ(developer.contains(c.address), c.in_developer);
  }
}

TEST(NavigationTest, OtherAddressesLeaveThroughTheBrowserOnlyOverHttps) {
  const auto origin = AppOrigin::of_build(BuildKind::release, std::nullopt);
  using enum NavigationVerdict;
  const std::pair<const char*, NavigationVerdict> cases[] = {
      {"quillory://localhost/settings/", stay},
      {"https://example.com/a?b=1", open_in_browser},
      {"http://example.com/", cancel},
      {"file:///etc/passwd", cancel},
      {"javascript:alert(1)", cancel},
      {"asset://localhost/x.jpg", cancel},
      {"HTTPS://example.com/", cancel},
      {"https:example.com", cancel},
      {"", cancel},
  };
  for (const auto& [address, verdict] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(judge_navigation(origin, address), verdict);
  }
}

TEST(DroppedFilesTest, OnlyListsOfLocalFilesBecomePaths) {
  using Paths = std::optional<std::vector<std::string>>;
  // Percent escapes are decoded, so %20 becomes a space, and the paths keep the order of the list.
  EXPECT_EQ(dropped_file_paths({"file:///home/u/B.MOV", "file:///home/u/notes%20one.txt"}),
            Paths({"/home/u/B.MOV", "/home/u/notes one.txt"}));
  EXPECT_EQ(dropped_file_paths({"file://localhost/tmp/a.mp4"}), Paths({"/tmp/a.mp4"}));
  // %C3%A9 is the two UTF-8 bytes of one é, so escapes are decoded byte by byte.
  EXPECT_EQ(dropped_file_paths({"file:///tmp/%C3%A9t%C3%A9.mkv"}), Paths({"/tmp/été.mkv"}));
  // One unsuitable entry rejects the whole list, even next to a good file. An empty list also
  // gives nullopt rather than an empty vector.
  for (const std::vector<std::string>& list : {std::vector<std::string>{},
                                               {"https://example.com/video.mp4"},
                                               {"file:///tmp/a.mp4", "https://example.com/"},
                                               {"file://otherhost/tmp/a.mp4"},
                                               {"file:relative.mp4"},
                                               {"not a uri"}}) {
    // back() on an empty vector is undefined, hence the separate label.
    SCOPED_TRACE(list.empty() ? "empty" : list.back());
    EXPECT_EQ(dropped_file_paths(list), std::nullopt);
  }
}

// Glob patterns tell upper from lower case, so each letter becomes a set of both forms, while a
// digit stays as it is.
TEST(FileDialogsTest, PatternsMatchExtensionsInAnyCase) {
  EXPECT_EQ(any_case_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(any_case_pattern("MOV"), "*.[mM][oO][vV]");
  // Characters with a meaning in globs are put in brackets to stand for themselves: * becomes [*],
  // [ becomes [[], and ] becomes []], where a ] right after the opening bracket is an ordinary
  // member.
  EXPECT_EQ(any_case_pattern("a*[b]"), "*.[aA][*][[][bB][]]");
}

}  // namespace
}  // namespace quillory::shell
