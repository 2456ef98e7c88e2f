// Where the per-user data folder is, for each shape of the environment.
#include "platform/data_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quillory::platform {
namespace {

// Each case runs user_data_dir with the name "id" against variables held in a map. The expected
// results show the order: an absolute XDG_DATA_HOME is taken as it stands, an unset, empty or
// relative one is passed over, and then HOME gets "/.local/share" added. An error needs both to be
// unusable, as "/x" alone already gives "/x/id".
TEST(DataDir, FollowsXdgDataHomeThenHome) {
  using Env = std::map<std::string, std::string, std::less<>>;
  struct Case {
    const char* name;
    Env env;
    std::string folder;  // empty: the error below
    std::string error;
  };
  const Case cases[] = {
      {"XDG_DATA_HOME wins", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/id", ""},
      {"no XDG_DATA_HOME", {{"HOME", "/home/u"}}, "/home/u/.local/share/id", ""},
      {"empty XDG_DATA_HOME",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share/id",
       ""},
      {"relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/id",
       ""},
      {"XDG_DATA_HOME alone", {{"XDG_DATA_HOME", "/x"}}, "/x/id", ""},
      {"nothing set", {}, "", "internal error: could not find the data folder: HOME is not set"},
      {"empty HOME",
       {{"HOME", ""}},
       "",
       "internal error: could not find the data folder: HOME is not set"},
      {"relative HOME",
       {{"XDG_DATA_HOME", "rel"}, {"HOME", "home"}},
       "",
       "internal error: could not find the data folder: HOME is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unset and set-but-empty reach the code as different values, nullopt and "", though both must
    // lead to the same folder or error.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    auto folder = user_data_dir("id", lookup);
    // The ASSERT in each branch leaves the test on a mismatch, so error() is read only from a
    // failure and *folder only from a success.
    if (c.folder.empty()) {
      ASSERT_FALSE(folder);
      EXPECT_EQ(folder.error().text(), c.error);
    } else {
      ASSERT_TRUE(folder) << folder.error().text();
      EXPECT_EQ(*folder, c.folder);
    }
  }
}

TEST(DataDir, APathInTheHomeFolderIsShownFromTilde) {
  struct Case {
    const char* home;  // null: unset
    const char* path;
    const char* shown;
  };
  // The home must match whole path components: "/home/u" begins the text "/home/user/..." but is
  // not its parent, so that path stays as it is. A trailing slash on the home changes nothing, and
  // a relative or unset home shortens nothing.
  const Case cases[] = {
      {"/home/u", "/home/u/.local/share/id", "~/.local/share/id"},
      {"/home/u/", "/home/u/.local/share/id", "~/.local/share/id"},
      {"/home/u", "/home/u", "~"},
      {"/home/u", "/home/user/.local/share/id", "/home/user/.local/share/id"},
      {"/home/u", "/x/data/id", "/x/data/id"},
      {"home", "home/x", "home/x"},
      {nullptr, "/home/u/x", "/home/u/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto lookup = [&](std::string_view) -> std::optional<std::string> {
      if (c.home == nullptr) return std::nullopt;
      return std::string(c.home);
    };
    EXPECT_EQ(display_path(c.path, lookup), c.shown);
  }
}

}  // namespace
}  // namespace quillory::platform
