/*
 * Checks which files an asset request may read, given a data folder and a path that may be
 * percent-encoded. The fixture builds a data folder with a frame below "projects", files outside
 * it and links leading both ways. A request is judged by where it ends up after decoding and
 * following links: outside "projects" gives 403, inside but not a servable file gives 404.
 */
#include "shell/context/asset_request.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace quillory::shell {
namespace {

namespace fs = std::filesystem;

// The space after \xE0 is needed: a hex escape takes in as many hex digits as follow, and the "a"
// would be one.
constexpr std::string_view kJpeg = "\xFF\xD8\xFF\xE0 a frame";

// <data>/projects/<job>/frames/f00000500.jpg beside <data>/quillory.db,
// <data>/projects-old/x.jpg, links inside "projects" that lead out of it and
// one that stays inside, and <root>/via, a link to the data folder.
class AssetRequestTest : public ::testing::Test {
 protected:
  AssetRequestTest() {
    testing::write_file(frame_, kJpeg);
    testing::write_file(data_ / "quillory.db", "SQLite format 3");
    testing::write_file(data_ / "projects-old" / "x.jpg", kJpeg);
    fs::create_symlink(data_ / "quillory.db", data_ / "projects" / "db.jpg");
    fs::create_directory_symlink("/etc", data_ / "projects" / "etc");
    fs::create_symlink(frame_, data_ / "projects" / "inside.jpg");
    fs::create_directory_symlink(data_, root_ / "via");
  }

  // Declared first because data_ and frame_ are built from it, and members are initialized in this
  // order. It is also destroyed after them.
  testing::TempDir root_;
  const fs::path data_ = root_ / "com.quillory.app";
  const std::string job_ = "3f2b8c1e-7d4a-4f6b-9c2d-1a2b3c4d5e6f";
  const fs::path frame_ = data_ / "projects" / job_ / "frames" / "f00000500.jpg";
};

TEST_F(AssetRequestTest, ServesOnlyFilesBelowTheProjectsFolder) {
  const std::string data = data_.string();
  const std::string frame = frame_.string();
  std::string encoded;
  for (char c : frame) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  struct Case {
    std::string request;
    int status;
  };
  // "projects-old" shares its first letters with the allowed folder, so comparing plain text
  // prefixes is not enough. The folder itself gives 403, while a job folder inside it gives 404. A
  // path that climbs out through a folder that does not exist is still 403.
  for (const auto& c : std::to_array<Case>({
           {frame, 200},
           {encoded, 200},
           {data + "/projects/inside.jpg", 200},
           {data + "/projects/" + job_ + "/frames/../frames/f00000500.jpg", 200},
           {(root_ / "via").string() + "/projects/" + job_ + "/frames/f00000500.jpg", 200},
           {data + "/projects/../quillory.db", 403},
           {data + "/projects/%2e%2e/quillory.db", 403},
           {data + "/projects/%2E%2E%2Fquillory.db", 403},
           {data + "/projects/" + job_ + "/%2e%2e/%2e%2e/quillory.db", 403},
           {data + "/projects/nothing/../../quillory.db", 403},
           {data + "/projects/db.jpg", 403},
           {data + "/projects/etc/hostname", 403},
           {"/etc/hostname", 403},
           {data + "/projects-old/x.jpg", 403},
           {data + "/projects", 403},
           {data + "/projects/", 403},
           {data + "/quillory.db", 403},
           {"projects/" + job_ + "/frames/f00000500.jpg", 403},
           {frame + "%00.png", 403},
           {data + "/projects/" + job_ + "/frames/missing.jpg", 404},
           {data + "/projects/" + job_, 404},
       })) {
    SCOPED_TRACE(c.request);
    const Response response = serve_asset_request(c.request, data_);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response.body, kJpeg);
      EXPECT_EQ(response.content_type, "image/jpeg");
    } else {
      EXPECT_TRUE(response.body.empty());
    }
    EXPECT_TRUE(response.headers.empty());
  }
}

TEST_F(AssetRequestTest, DataFolderReachedThroughALinkStillServes) {
  // The request names the real path and the data folder is given through the link, so the two
  // agree only once both are resolved.
  const Response response = serve_asset_request(frame_.string(), root_ / "via");
  EXPECT_EQ(response.status, 200);
}

}  // namespace
}  // namespace quillory::shell
