/*
 * Checks how a path is matched to the mounted disk that holds it, from the parsing of mountinfo
 * text up to measuring a real disk. Most cases use FixedDiskList, whose mounts and sizes are
 * written in the test, so the choice of mount is checked apart from the machine. The last test
 * runs the same look-up over SystemDiskList and can therefore only compare sizes and prefixes.
 */
#include "platform/disks.hpp"

#include <gtest/gtest.h>

#include <array>

#include "support/temp_dir.hpp"

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;

TEST(Disks, ParseMountinfo) {
  // The mount point is the fifth field; "/sub" in the fourth must not be taken for it. Octal
  // escapes are decoded: \040 is a space, \134 a backslash, \011 a tab. Lines with too few fields
  // are dropped, and the last line counts without a line end.
  constexpr std::string_view kText =
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "40 28 0:36 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
      "41 28 0:37 /sub /mnt/back\\134slash\\011tab rw shared:1 - ext4 /dev/sdc rw\n"
      "short line\n"
      "\n"
      "42 28 0:38 / /mnt/last rw - tmpfs tmpfs rw";
  EXPECT_EQ(
      parse_mountinfo(kText),
      (std::vector<std::string>{"/", "/media/usb stick", "/mnt/back\\slash\ttab", "/mnt/last"}));
}

TEST(Disks, DiskOfAPath) {
  // The free sizes all differ, so the number found tells which entry was chosen, even between the
  // two mounts at "/home".
  const FixedDiskList disks(
      {{"/", 1, 10}, {"/mnt/a", 2, 10}, {"/mnt/ab", 3, 10}, {"/home", 4, 10}, {"/home", 5, 10}});
  struct Case {
    std::string_view path;
    std::optional<double> free;
  };
  const std::array<Case, 7> cases = {{
      {"/mnt/ab/x", 3},
      {"/mnt/a/x", 2},
      {"/mnt/a", 2},
      {"/mnt/abc/x", 1},  // "/mnt/ab" is no leading component of it
      {"/home/u", 5},     // the later of two mounts at one place
      {"/", 1},
      {"relative/path", std::nullopt},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto disk = disk_info_for_path(disks, c.path);
    if (c.free) {
      ASSERT_TRUE(disk);
      EXPECT_EQ(disk->free_bytes, *c.free);
    } else {
      EXPECT_FALSE(disk);
    }
  }
  EXPECT_FALSE(disk_info_for_path(FixedDiskList({}), "/x"));
}

TEST(Disks, LinksAreResolvedFirst) {
  testing::TempDir dir;
  // The temp folder may itself lie behind a link, so its resolved form is used for the mount and
  // for the expected path.
  fs::path real = fs::canonical(dir.path());
  fs::create_directories(real / "disk" / "jobs");
  // The link lies outside "disk": compared as text, its path would match only "/" with 1 byte
  // free.
  fs::create_directory_symlink(real / "disk" / "jobs", real / "link");
  const FixedDiskList disks({{"/", 1, 10}, {(real / "disk").string(), 2, 10}});
  auto disk = disk_info_for_path(disks, real / "link");
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->path, (real / "disk").string());
}

TEST(Disks, SystemListMeasuresTheDiskOfATempFolder) {
  testing::TempDir dir;
  SystemDiskList disks;
  ASSERT_FALSE(disks.mount_points().empty());
  auto disk = disk_info_for_path(disks, dir.path());
  ASSERT_TRUE(disk);
  EXPECT_GT(disk->total_bytes, 0);
  EXPECT_LE(disk->free_bytes, disk->total_bytes);
  EXPECT_TRUE(fs::canonical(dir.path()).string().starts_with(disk->path));
}

}  // namespace
}  // namespace quillory::platform
