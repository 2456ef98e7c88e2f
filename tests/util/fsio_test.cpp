/*
 * Tests file access against real temporary folders: replacing a file in one step, reading it back,
 * keeping relative paths inside a folder, making paths absolute and judging ids. Failures come
 * back as error values, and the tests compare kind and message in full, so a changed wording fails
 * here. The path tests build a small tree with links first, because the outcome depends on where
 * links really lead and not just on the spelling of a path.
 */
#include "util/fsio.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <set>

#include "support/temp_dir.hpp"

namespace quillory::util {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Collects bare file names in a set, since a directory is listed in no fixed order. Comparing the
// whole set also reveals a leftover temporary file whatever its name is.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(WriteFileAtomic, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "job.json";
  // The length 17 is given because the text holds a NUL after 12 bytes; without it the string
  // would end there and the test would not show that such bytes survive.
  const std::string bytes("{\n  \"a\": 1\n}\0tail", 17);

  ASSERT_TRUE(write_file_atomic(target, bytes).has_value());
  EXPECT_EQ(testing::read_file(target), bytes);

  // The new content is shorter than the old one, so bytes left over from an overwrite in place
  // would show up.
  ASSERT_TRUE(write_file_atomic(target, "short").has_value());
  EXPECT_EQ(testing::read_file(target), "short");

  ASSERT_TRUE(write_file_atomic(target, "").has_value());
  EXPECT_EQ(testing::read_file(target), "");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"job.json"});
}

TEST(WriteFileAtomic, MissingFolderFailsWithoutWriting) {
  TempDir dir;
  const auto target = dir / "absent" / "job.json";
  auto written = write_file_atomic(target, "x");
  ASSERT_FALSE(written.has_value());
  // The message names the step that failed as well as the system's reason, so a failed create can
  // be told from a failed rename.
  EXPECT_EQ(written.error(),
            AppError::internal("cannot write \"" + target.string() +
                               "\" (create temporary file): No such file or directory"));
  // The missing parent folder is not created on the way either.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WriteFileAtomic, FailedRenameLeavesTargetAndRemovesTemporaryFile) {
  // A folder in the target's place makes the final rename fail after the
  // temporary file was written in full.
  TempDir dir;
  const auto target = dir / "frames";
  // The folder "frames" does not exist yet and comes into being with this file in it.
  testing::write_file(target / "keep.jpg", "old");

  auto written = write_file_atomic(target, "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), AppError::internal("cannot write \"" + target.string() +
                                                "\" (rename temporary file): Is a directory"));
  // Two things are checked: the temporary file is gone, and the folder that blocked the rename
  // still has its old content.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"frames"});
  EXPECT_EQ(testing::read_file(target / "keep.jpg"), "old");
}

TEST(ReadFileBytes, ReadsWholeFileAndSeparatesMissingFromFailed) {
  TempDir dir;
  const std::string bytes("\xff\x00\x01 jpeg", 8);
  testing::write_file(dir / "f.jpg", bytes);
  EXPECT_EQ(read_file_bytes(dir / "f.jpg"), bytes);

  const auto missing = dir / "none.jpg";
  // A missing file has its own error kind, so callers can treat it as an ordinary answer. Other
  // failures, such as reading a folder, are internal errors.
  EXPECT_EQ(read_file_bytes(missing).error(),
            AppError::not_found("no file \"" + missing.string() + "\""));

  EXPECT_EQ(read_file_bytes(dir.path()).error(),
            AppError::internal("cannot read \"" + dir.path().string() + "\": Is a directory"));
}

// Gives each test a fresh tree. A path counts as inside only if it is still under the job folder
// once links are followed.
class ResolveInsideTest : public ::testing::Test {
 protected:
  // job/frames/f00000500.jpg, a sibling folder job2 whose name shares the
  // job folder's prefix, and links inside job pointing in and out.
  ResolveInsideTest() {
    testing::write_file(job_ / "frames" / "f00000500.jpg", "jpeg");
    testing::write_file(root_ / "job2" / "secret.txt", "s");
    // This link holds a full path, while the next one is relative and is resolved from the folder
    // the link lies in. Both kinds have to be followed correctly.
    fs::create_symlink(job_ / "frames", job_ / "in_link");
    fs::create_symlink("frames/f00000500.jpg", job_ / "relative_in");
    fs::create_symlink(root_.path(), job_ / "out_link");
    // Leads to root/job2, whose text begins with the text of root/job. Comparing paths as plain
    // strings would take it for a place inside job; comparing whole names does not.
    fs::create_symlink("../job2", job_ / "sibling_link");
    fs::create_symlink("/etc/passwd", job_ / "passwd");
    // The target does not exist, yet the link still points outside the job folder, so it must not
    // pass as a new file waiting to be created.
    fs::create_symlink(root_ / "nowhere" / "x", job_ / "dangling");
    fs::create_symlink(job_, root_ / "job_link");
  }

  // root_ must stay declared before job_, because members are initialised in this order and job_
  // is built from root_.
  TempDir root_;
  fs::path job_ = root_ / "job";
};

TEST_F(ResolveInsideTest, AcceptsPlainPathsThatStayInside) {
  for (std::string_view rel :
       {"frames/f00000500.jpg", "frames/new.jpg", "new/deeper/file.png", "in_link/f00000500.jpg",
        "relative_in", "in_link/absent/x", "frames"}) {
    SCOPED_TRACE(rel);
    auto resolved = resolve_inside(job_, rel);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().text();
    // The result is the folder joined with the path as given: links are followed for the check but
    // not replaced in the answer. Names that do not exist yet are accepted, so the function also
    // serves for files about to be written.
    EXPECT_EQ(*resolved, job_ / rel);
  }
  // A folder reached through a link is checked by its real path.
  EXPECT_EQ(resolve_inside(root_ / "job_link", "frames/f00000500.jpg"),
            root_ / "job_link" / "frames" / "f00000500.jpg");
  // Nothing can lead out of a folder that does not exist yet.
  EXPECT_EQ(resolve_inside(root_ / "later", "a/b"), root_ / "later" / "a" / "b");
}

TEST_F(ResolveInsideTest, RefusesEverythingElse) {
  struct Case {
    std::string_view rel;
    std::string_view message;
  };
  using namespace std::string_view_literals;
  // There are two kinds of refusal. The first depends on spelling alone: "frames/.." would stay
  // inside, but is refused because ".." is not a plain name. The second comes from following
  // links. The row with a NUL needs the sv suffix to keep its full length, and the message shows
  // that byte as \x00 to stay readable.
  for (auto c : std::to_array<Case>({
           {"/etc/passwd", R"("/etc/passwd" is not a relative path of plain names)"},
           {"../x", R"("../x" is not a relative path of plain names)"},
           {"a/../../x", R"("a/../../x" is not a relative path of plain names)"},
           {"frames/..", R"("frames/.." is not a relative path of plain names)"},
           {"", R"("" is not a relative path of plain names)"},
           {"./frames", R"("./frames" is not a relative path of plain names)"},
           {"frames//f00000500.jpg",
            R"("frames//f00000500.jpg" is not a relative path of plain names)"},
           {"frames/", R"("frames/" is not a relative path of plain names)"},
           {"a\0b"sv, R"("a\x00b" is not a relative path of plain names)"},
           {"out_link/job2/secret.txt", R"("out_link/job2/secret.txt" leads outside its folder)"},
           {"out_link", R"("out_link" leads outside its folder)"},
           {"sibling_link/secret.txt", R"("sibling_link/secret.txt" leads outside its folder)"},
           {"passwd", R"("passwd" leads outside its folder)"},
           {"dangling", R"("dangling" leads outside its folder)"},
           {"dangling/deeper", R"("dangling/deeper" leads outside its folder)"},
       })) {
    SCOPED_TRACE(c.rel);
    auto resolved = resolve_inside(job_, c.rel);
    ASSERT_FALSE(resolved.has_value()) << *resolved;
    EXPECT_EQ(resolved.error(), AppError::invalid_input(std::string(c.message)));
  }
}

TEST(AbsoluteText, NormalFromTheCurrentFolderOrAClearFailure) {
  // Dots are worked out in the text: "b/.." cancels, leaving /a/c.
  EXPECT_EQ(absolute_text("/a/./b/../c").value(), "/a/c");
  EXPECT_EQ(absolute_text("j1/./v.mp4").value(), (fs::current_path() / "j1/v.mp4").string());

  // Without a current folder no relative path may slip through.
  const fs::path home = fs::current_path();
  TempDir dir;
  fs::create_directory(dir / "gone");
  // Removing the folder the process stands in leaves it without a current folder, so a relative
  // path has nothing to start from.
  fs::current_path(dir / "gone");
  fs::remove(dir / "gone");
  auto lost = absolute_text("v.mp4");
  auto kept = absolute_text("/already/./absolute");
  // This has to come before the assertions: a failing ASSERT leaves the function at once, and
  // later tests in the same process would then run without a current folder.
  fs::current_path(home);
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error(),
            AppError::internal("cannot make \"v.mp4\" absolute: No such file or directory"));
  // An absolute path needs no current folder, so it is still resolved.
  EXPECT_EQ(kept.value(), "/already/absolute");
}

TEST(IsSafeId, AllowsOnlyNamesOfLettersDigitsDashAndUnderscore) {
  struct Case {
    std::string_view id;
    bool ok;
  };
  // Only ASCII letters count, so the two bytes of an accented letter are refused. Dots and slashes
  // are refused too, which keeps an id to a single name when it becomes part of a path.
  for (auto c : std::to_array<Case>({
           {"f00000500", true},
           {"section_2-b", true},
           {"3f2b8c1e-9d4a-4f6b-8e2a-5c7d9e1f3a4b", true},
           {"", false},
           {"..", false},
           {"a.jpg", false},
           {"a/b", false},
           {"a b", false},
           {"caf\xc3\xa9", false},
       })) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_safe_id(c.id), c.ok);
  }
  // The default limit is 128 characters, itself included; the second argument replaces it, so 4
  // characters fail a limit of 3.
  EXPECT_TRUE(is_safe_id(std::string(128, 'a')));
  EXPECT_FALSE(is_safe_id(std::string(129, 'a')));
  EXPECT_FALSE(is_safe_id("abcd", 3));
}

}  // namespace
}  // namespace quillory::util
