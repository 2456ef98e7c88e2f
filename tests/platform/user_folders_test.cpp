// The user's Documents and Pictures folders as user-dirs.dirs names them,
// read from homes of the test's own.
#include "platform/user_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;

// Each case gets a home of its own with an optional user-dirs.dirs in it, and both folders are
// looked up through a made-up environment. A line counts only if its value is quoted, starts with
// $HOME or is absolute, and names a folder that exists; otherwise the home itself is the answer.
TEST(UserFolders, FollowTheXdgUserFoldersElseHome) {
  struct Case {
    const char* name;
    std::string dirs;       // user-dirs.dirs under the config home; "" for none
    bool config_home;       // the file lies under XDG_CONFIG_HOME, not ~/.config
    std::string documents;  // relative to home; "" for home itself
    std::string pictures;
  };
  const Case cases[] = {
      {"both named",
       "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       false, "Dokumente", "Bilder"},
      {"under XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", true, "Dokumente", ""},
      {"an absolute value", "XDG_PICTURES_DIR=\"{home}/Bilder\"\n", false, "", "Bilder"},
      {"a folder that is not there", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", false, "", ""},
      {"lines of another form", "XDG_DOCUMENTS_DIR=$HOME/Dokumente\nXDG_PICTURES_DIR=\"Bilder\"\n",
       false, "", ""},
      {"no file", "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quillory::testing::TempDir home;
    // Both folders exist in every case, so when the home is expected it is the file's content, or
    // its absence, that decides.
    for (const char* folder : {"Dokumente", "Bilder"}) fs::create_directories(home / folder);
    const fs::path config = c.config_home ? home / "elsewhere" : home / ".config";
    std::string dirs = c.dirs;
    // The home's path is known only at run time, so the case holds a placeholder of 6 characters
    // that is replaced here.
    if (auto at = dirs.find("{home}"); at != std::string::npos)
      dirs.replace(at, 6, home.path().string());
    if (!dirs.empty()) {
      fs::create_directories(config);
      quillory::testing::write_file(config / "user-dirs.dirs", dirs);
    }
    std::map<std::string, std::string, std::less<>> env = {{"HOME", home.path().string()}};
    if (c.config_home) env["XDG_CONFIG_HOME"] = config.string();
    const EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    // An empty path joined with std::filesystem adds a trailing separator, and "/h/" does not
    // compare equal to "/h"; hence the home is returned by itself.
    const auto in_home = [&](const std::string& relative) {
      return relative.empty() ? home.path() : home / relative;
    };
    EXPECT_EQ(user_folder(UserFolder::documents, lookup), in_home(c.documents));
    EXPECT_EQ(user_folder(UserFolder::pictures, lookup), in_home(c.pictures));
  }
  // Without HOME there is nothing to fall back on, so the result is empty.
  EXPECT_EQ(user_folder(UserFolder::documents, [](std::string_view) { return std::nullopt; }),
            std::nullopt);
}

}  // namespace
}  // namespace quillory::platform
