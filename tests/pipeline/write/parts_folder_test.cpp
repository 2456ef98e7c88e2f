// The per-section files of the thorough write stage: names, the stored
// form, which files count, and paths that must not leave the folder.
#include "pipeline/write/parts_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "text/blocks.hpp"

namespace quillory::pipeline {
namespace parts_folder_test {

namespace fs = std::filesystem;
using quillory::testing::read_file;
using quillory::testing::write_file;

// The id and both times match kSection below, and a stored file counts for this outline section
// only while all three agree. The tests that need a mismatch change the stored bytes or copy this
// constant with another id.
const writing::OutlineSection kOutline{"s1", "Setting up", {"Install"}, 1000, 9000, {}};
const writing::ArticleSection kSection{.id = "s1",
                                       .heading = "Setting up",
                                       .start_ms = 1000,
                                       .end_ms = 9000,
                                       .blocks = {text::Paragraph{"Install it."}},
                                       .warnings = {"Check it."},
                                       .removals = {{"ground_check", "", "Gone.", "unsupported"}}};
// The exact bytes write_part puts in a file for kSection: two-space indentation, keys in this
// order, empty strings written out and no line break at the end. A change to the stored form has
// to change this text too.
constexpr std::string_view kStored = R"({
  "id": "s1",
  "heading": "Setting up",
  "start_ms": 1000,
  "end_ms": 9000,
  "blocks": [
    {
      "kind": "paragraph",
      "text": "Install it."
    }
  ],
  "warnings": [
    "Check it."
  ],
  "removals": [
    {
      "pass": "ground_check",
      "part": "",
      "text": "Gone.",
      "reason": "unsupported"
    }
  ]
})";

// Swaps the first occurrence of from in kStored. The text must be there: otherwise find gives npos
// and replace throws std::out_of_range, so a mistyped row fails loudly instead of testing
// unchanged bytes.
std::string replaced(std::string_view from, std::string_view to) {
  std::string text(kStored);
  return text.replace(text.find(from), from.size(), to);
}

class PartsFolderTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so folder_ already holds the path under dir_.
  PartsFolderTest() { fs::create_directories(folder_); }
  quillory::testing::TempDir dir_;
  // Must stay declared after dir_, because its initializer reads dir_.path() and members are built
  // in declaration order.
  fs::path folder_ = parts_folder(dir_.path());
};

TEST(PartsFolder, FileNamesPerPass) {
  EXPECT_EQ(parts_folder("/j"), fs::path("/j/article_parts"));
  EXPECT_EQ(part_file_name("s1", PartPass::drafted), "s1.json");
  EXPECT_EQ(part_file_name("s1", PartPass::reviewed), "s1.reviewed.json");
  EXPECT_EQ(part_file_name("s1", PartPass::audited), "s1.audited.json");
  EXPECT_EQ(part_file_name("s1", PartPass::cohered), "s1.cohered.json");
}

TEST_F(PartsFolderTest, StoredFormAndRoundTrip) {
  ASSERT_TRUE(write_part(folder_, kOutline, PartPass::reviewed, kSection).has_value());
  EXPECT_EQ(read_file(folder_ / "s1.reviewed.json"), kStored);
  EXPECT_EQ(read_part(folder_, kOutline, PartPass::reviewed), kSection);
  // Each pass reads only its own file.
  EXPECT_EQ(read_part(folder_, kOutline, PartPass::drafted), std::nullopt);
}

TEST_F(PartsFolderTest, WhichFilesCount) {
  struct Case {
    std::string name;
    std::string bytes;
    bool counts;
  };
  // Whitespace after the record is accepted and any other text is not, so a file with leftovers at
  // its end is treated as absent. The rows with a changed time or id are well-formed records that
  // belong to a different section.
  const Case cases[] = {
      {"followed by a line break", std::string(kStored) + "\r\n", true},
      {"followed by other text", std::string(kStored) + "\nx", false},
      {"not JSON", "{\"id\": \"s1\",", false},
      {"another record", "[]", false},
      {"empty", "", false},
      // An older outline's section under the same id.
      {"another start", replaced(R"("start_ms": 1000)", R"("start_ms": 0)"), false},
      {"another end", replaced(R"("end_ms": 9000)", R"("end_ms": 9001)"), false},
      {"another id", replaced(R"("id": "s1")", R"("id": "s2")"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder_ / "s1.json", c.bytes);
    // A file that does not count gives an empty optional, the same answer as a missing file, so a
    // caller simply produces the section again.
    EXPECT_EQ(read_part(folder_, kOutline, PartPass::drafted).has_value(), c.counts);
  }
  fs::remove(folder_ / "s1.json");
  EXPECT_EQ(read_part(folder_, kOutline, PartPass::drafted), std::nullopt);
}

TEST_F(PartsFolderTest, PathsStayInsideTheFolder) {
  for (std::string id : {"../x", "a/b", "", ".", "s 1"}) {
    SCOPED_TRACE(id);
    // write_part and read_part take the id from the outline section, so the bad id has to go in
    // there as well as straight into part_path.
    writing::OutlineSection outline = kOutline;
    outline.id = id;
    auto path = part_path(folder_, id, PartPass::drafted);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().kind(), AppError::Kind::invalid_input);
    EXPECT_FALSE(write_part(folder_, outline, PartPass::drafted, kSection).has_value());
    EXPECT_EQ(read_part(folder_, outline, PartPass::drafted), std::nullopt);
  }
  // The id "../x" joined to article_parts would name x.json beside the folder, so a file here
  // would mean a write had escaped.
  EXPECT_FALSE(fs::exists(dir_.path() / "x.json"));

  // A link in the file's place that points out of the folder is refused.
  write_file(dir_.path() / "outside.json", "keep");
  fs::create_symlink(dir_.path() / "outside.json", folder_ / "s1.json");
  auto written = write_part(folder_, kOutline, PartPass::drafted, kSection);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), AppError::Kind::invalid_input);
  // Writing through the link would have replaced this text, so the refusal has to come before any
  // bytes are written.
  EXPECT_EQ(read_file(dir_.path() / "outside.json"), "keep");
}

TEST_F(PartsFolderTest, LaterPassesAreRemoved) {
  // Writes s1.json, s1.reviewed.json and s1.audited.json but no s1.cohered.json, so the removal
  // below also meets a later file that does not exist and must still succeed.
  for (PartPass pass : {PartPass::drafted, PartPass::reviewed, PartPass::audited}) {
    ASSERT_TRUE(write_part(folder_, kOutline, pass, kSection).has_value());
  }
  // Has a later pass's suffix but another id: the removal must go by section, not by suffix alone.
  write_file(folder_ / "s2.cohered.json", "other section");
  ASSERT_TRUE(remove_later_parts(folder_, kOutline).has_value());
  EXPECT_TRUE(fs::exists(folder_ / "s1.json"));
  EXPECT_FALSE(fs::exists(folder_ / "s1.reviewed.json"));
  EXPECT_FALSE(fs::exists(folder_ / "s1.audited.json"));
  EXPECT_TRUE(fs::exists(folder_ / "s2.cohered.json"));
}

TEST_F(PartsFolderTest, FailedWriteKeepsNothingHalfDone) {
  // A directory under the target name lets the path checks pass and makes the write itself fail,
  // hence the kind internal rather than invalid_input.
  fs::create_directories(folder_ / "s1.json");
  auto written = write_part(folder_, kOutline, PartPass::drafted, kSection);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), AppError::Kind::internal);
  EXPECT_TRUE(fs::is_directory(folder_ / "s1.json"));
}

}  // namespace parts_folder_test
}  // namespace quillory::pipeline
