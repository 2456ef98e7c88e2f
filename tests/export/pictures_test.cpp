/*
 * Checks which picture files an export may read from a job folder and what address each picture
 * gets in the output. The fixture builds a job folder with a frame, a link that stays inside, a
 * link that leads out and a private file next to the folder. read_job_picture is tried on these
 * paths directly, then embedded_picture_address is passed to both renderers to see that a refused
 * picture leaves nothing behind. The remaining tests need no folder: they cover the address
 * helpers, the ".." check and the quoting of front matter values as plain string functions.
 */
#include "export/pictures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "document_nodes.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "media/image.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace quillory::exports {
namespace {

namespace fs = std::filesystem;
using namespace nodes;

std::string small_jpeg() {
  media::Picture picture(8, 6, media::PixelFormat::grey);
  for (auto& byte : picture.pixels()) byte = 90;
  return media::encode_jpeg(picture, 90).value();
}

constexpr std::string_view kDataPrefix = "data:image/jpeg;base64,";

// A job folder with one frame, and beside it a file no picture may reach.
class JobPicturesTest : public ::testing::Test {
 protected:
  // The frame is written before the links are made, because create_symlink creates no folders and
  // needs "frames" to be there.
  void SetUp() override {
    quillory::testing::write_file(job_ / "frames/f1.jpg", frame_);
    quillory::testing::write_file(dir_ / "secret.jpg", secret_);
    quillory::testing::write_file(job_ / "frames/a..b.jpg", frame_);
    // A relative link target counts from the folder of the link, so two steps up from job/frames
    // is the temp folder that holds secret.jpg.
    fs::create_symlink("../../secret.jpg", job_ / "frames/out.jpg");
    fs::create_symlink("f1.jpg", job_ / "frames/alias.jpg");
  }

  quillory::testing::TempDir dir_;
  // Built from dir_, so it has to stay declared after it.
  fs::path job_ = dir_ / "job";
  std::string frame_ = small_jpeg();
  std::string secret_ = "SENTINEL: private bytes beside the job folder";
};

TEST_F(JobPicturesTest, OnlyRegularFilesInsideTheJobFolderAreRead) {
  EXPECT_EQ(read_job_picture(job_, "frames/f1.jpg"), frame_);
  EXPECT_EQ(read_job_picture(job_, "frames/alias.jpg"), frame_);  // a link that stays inside
  // Two of these would lead to a readable file inside the folder, "frames/../frames/f1.jpg" and
  // "frames/a..b.jpg", and are refused all the same: two dots in a row rule an address out
  // wherever they stand. "frames" exists too but is a folder.
  for (std::string src : {(dir_ / "secret.jpg").string(), std::string("frames/out.jpg"),
                          std::string("frames/../frames/f1.jpg"), std::string("../secret.jpg"),
                          std::string("frames/a..b.jpg"), std::string("frames/missing.jpg"),
                          std::string("frames"), std::string("")}) {
    SCOPED_TRACE(src);
    EXPECT_EQ(read_job_picture(job_, src), std::nullopt);
  }
}

TEST_F(JobPicturesTest, EmbeddedAddressCarriesTheFrameAndNothingFromOutside) {
  ImageAddress embedded = embedded_picture_address(job_);
  auto address = embedded("frames/f1.jpg");
  ASSERT_TRUE(address.has_value());
  ASSERT_TRUE(address->starts_with(kDataPrefix));
  EXPECT_EQ(util::decode_base64(address->substr(kDataPrefix.size())), frame_);

  json document =
      doc({picture("frames/f1.jpg"), picture((dir_ / "secret.jpg").string()),
           picture("frames/out.jpg"), picture("../secret.jpg"), picture("frames/missing.jpg")});
  // Embedded bytes would show up as Base64, where the plain marker text can't be seen, so the loop
  // below looks for both forms.
  const std::string secret64 = util::encode_base64(secret_);
  const std::string html = render_html(document, LevelOne::keep, embedded);
  const std::string markdown = render_markdown(document, LevelOne::keep, embedded);
  // Five pictures go in and one figure comes out; the four without an address leave no empty
  // figure or separator.
  EXPECT_EQ(html, "<figure><img src=\"" + *address +
                      "\" alt=\"\" loading=\"lazy\" /><figcaption></figcaption></figure>");
  EXPECT_EQ(markdown, "![](" + *address + ")");
  for (const std::string& out : {html, markdown}) {
    EXPECT_EQ(out.find(secret64), std::string::npos);
    EXPECT_EQ(out.find("SENTINEL"), std::string::npos);
  }
}

TEST(PictureAddresses, FileNameAndSiteAddressTouchNoFile) {
  struct Case {
    std::string src;
    std::string file_name;
  };
  // A backslash separates folders as a slash does. When the last part is "..", there is no file
  // name to take and the address comes back unchanged.
  for (const Case& c : std::to_array<Case>({{"frames/f1.jpg", "f1.jpg"},
                                            {"frames\\f 2.jpg", "f 2.jpg"},
                                            {"/abs/x.png", "x.png"},
                                            {"frames/..", "frames/.."},
                                            {"", ""}})) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(file_name_picture_address(c.src), c.file_name);
  }
}

TEST(SharedHelpers, DotDotAndFrontMatterQuoting) {
  for (std::string_view path : {"../a", "a..b.jpg", "frames/.."})
    EXPECT_TRUE(contains_dot_dot(path)) << path;
  for (std::string_view path : {"./a/b.jpg", "a.b.jpg", ""})
    EXPECT_FALSE(contains_dot_dot(path)) << path;
  struct Case {
    std::string text, quoted;
  };
  // The quoted form is a YAML double-quoted string, where U+0085, U+2028 and U+2029 have the short
  // escapes N, L and P. Invalid UTF-8 becomes U+FFFD, while a no-break space, U+202E and emoji
  // pass as they are. The case with a zero byte gives its length of 3, since the literal alone
  // would end after "a".
  for (const auto& c : std::to_array<Case>({
           {R"(a"b\c)", R"("a\"b\\c")"},
           {"one\ntwo\r\n---\tthree", R"("one\ntwo\r\n---\tthree")"},
           {std::string("a\0b", 3), R"("a\0b")"},
           {"\u0085\u2028\u2029", R"("\N\L\P")"},
           {"\x1b\x7f\u009b\uFEFF\uFFFE", R"("\u001B\u007F\u009B\uFEFF\uFFFE")"},
           {"bad \xff byte", "\"bad \uFFFD byte\""},
           {"Caf\u00e9\u00a0\u202e 🍞", "\"Caf\u00e9\u00a0\u202e 🍞\""},
           {"", "\"\""},
       })) {
    EXPECT_EQ(quote_front_matter_value(c.text), c.quoted) << c.quoted;
  }
}

}  // namespace
}  // namespace quillory::exports
