/*
 * Checks the steps that turn an exported front end into a table and then into build text.
 * inline_scripts picks script bodies out of HTML, scan_export gathers a folder's files, streams
 * and script hashes, and depfile_text and cpp_string_literal write text for the build and the
 * compiler. The folder tests work in temporary folders, so the fixture is not changed.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "embed-assets/cpp_writer.hpp"
#include "embed-assets/export_table.hpp"
#include "embed-assets/inline_scripts.hpp"
#include "support/temp_dir.hpp"

namespace quillory::embed {
namespace {

namespace fs = std::filesystem;

// Bodies come back byte for byte, with their line ends and even when only a space. Any real src
// attribute rules a script out, while data-src does not. A > inside quotes does not end the tag,
// "</scripts>" does not end the script, and an unterminated script runs to the end of the input.
TEST(InlineScriptsTest, FindsNonEmptyScriptsWithoutSrc) {
  struct Case {
    std::string_view html;
    std::vector<std::string_view> scripts;
  };
  for (const auto& c : std::to_array<Case>({
           {"<script>a()</script><script>b()</script>", {"a()", "b()"}},
           {"<script src=\"/x.js\"></script><script async src=/y.js>ignored()</script>", {}},
           {"<SCRIPT type=\"module\">up()</SCRIPT >", {"up()"}},
           {"<script data-src=\"/x.js\">kept()</script>", {"kept()"}},
           {"<script data-x=\"a>b\">quoted()</script>", {"quoted()"}},
           {"<script></script><script> </script>", {" "}},
           {"<!-- <script>commented()</script> --><script>live()</script>", {"live()"}},
           {"<noscript>no</noscript><scripts>no</scripts>", {}},
           {"<script>if (a</b) x('</scripts>')</script>", {"if (a</b) x('</scripts>')"}},
           {"<script>\n  multi\r\n  line\n</script>", {"\n  multi\r\n  line\n"}},
           {"<script>unterminated()", {"unterminated()"}},
           {"<script", {}},
           {"", {}},
       })) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(inline_scripts(c.html), c.scripts);
  }
}

void copy_fixture(const fs::path& to) {
  fs::copy(QUILLORY_EXPORT_FIXTURE, to, fs::copy_options::recursive);
}

TEST(ExportTableTest, ChangingOneInlineScriptChangesOnlyItsPage) {
  testing::TempDir dir;
  copy_fixture(dir / "before");
  copy_fixture(dir / "after");
  const fs::path editor = dir / "after" / "editor" / "index.html";
  std::string html = testing::read_file(editor);
  const std::string from = "self.__page.push([1,\"editor\"])";
  // If the fixture lacks this text, find gives npos and replace throws, so the test cannot pass on
  // an unedited page.
  html.replace(html.find(from), from.size(), "self.__page.push([1,\"Editor\"])");
  testing::write_file(editor, html);

  const ExportTable before = scan_export(dir / "before").value();
  const ExportTable after = scan_export(dir / "after").value();
  EXPECT_EQ(after.script_file_hashes, before.script_file_hashes);
  // The loop uses one index for both tables, so their sizes must agree first.
  ASSERT_EQ(after.page_script_hashes.size(), before.page_script_hashes.size());
  for (std::size_t i = 0; i < after.page_script_hashes.size(); ++i) {
    const auto& [key, hashes] = after.page_script_hashes[i];
    SCOPED_TRACE(key);
    const auto& old = before.page_script_hashes[i].second;
    if (key != "/editor/index.html") {
      EXPECT_EQ(hashes, old);
      continue;
    }
    // The edit lies in the second of the page's three scripts; its neighbours must keep their
    // hashes.
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_EQ(hashes[0], old[0]);
    EXPECT_NE(hashes[1], old[1]);
    EXPECT_EQ(hashes[2], old[2]);
  }
}

// Three files with two different contents give three entries but two streams, as a.txt and
// deep/b.txt share one.
TEST(ExportTableTest, IdenticalFilesShareAStreamAndEveryFolderIsAnInput) {
  testing::TempDir dir;
  testing::write_file(dir / "a.txt", "same");
  testing::write_file(dir / "deep" / "b.txt", "same");
  testing::write_file(dir / "deep" / "c.txt", "other");
  const ExportTable table = scan_export(dir.path()).value();
  ASSERT_EQ(table.entries.size(), 3u);
  EXPECT_EQ(table.entries[0].key, "/a.txt");
  EXPECT_EQ(table.entries[1].key, "/deep/b.txt");
  EXPECT_EQ(table.entries[0].stream, table.entries[1].stream);
  EXPECT_NE(table.entries[2].stream, table.entries[0].stream);
  EXPECT_EQ(table.streams.size(), 2u);
  // A file added to a folder changes the folder, which reruns the tool.
  const std::string depfile = depfile_text("/out/front end.cpp", table);
  // A space in the target is escaped with a backslash, since a makefile would otherwise read two
  // targets.
  EXPECT_TRUE(depfile.starts_with("/out/front\\ end.cpp:")) << depfile;
  // The space before and the line continuation after make this match the folder itself, not a file
  // path that begins with it.
  EXPECT_NE(depfile.find(" " + (dir / "deep").string() + " \\\n"), std::string::npos) << depfile;
  EXPECT_NE(depfile.find((dir / "deep" / "c.txt").string()), std::string::npos);

  auto missing = scan_export(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no folder \"" + (dir / "none").string() + "\"");
}

TEST(ExportTableTest, LiteralsEscapeWhatCouldEndOrBendThem) {
  using namespace std::string_view_literals;
  // Octal escapes end after three digits, so \3777 reads as byte 377 followed by the character 7.
  // A hex escape would take in the 7, which is why the input literal is split there. The sv suffix
  // keeps the text beyond the \0.
  EXPECT_EQ(cpp_string_literal("a\"b\\c?d\n\0\xFF"
                               "7"sv),
            "a\\042b\\134c\\077d\\012\\000\\3777");
}

}  // namespace
}  // namespace quillory::embed
