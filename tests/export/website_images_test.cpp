/*
 * Checks which pictures of an article are gathered from its job folder and how they are written as
 * JSON items. collect_article_images goes through the document and reads the files, and its result
 * feeds inline_images_base64. The fixture builds a real folder with usable files beside paths that
 * must be left out, and those are dropped without an error.
 */
#include "export/website_images.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "document_nodes.hpp"
#include "media/image.hpp"
#include "support/temp_dir.hpp"
#include "util/json_write.hpp"

namespace quillory::exports {
namespace {

namespace fs = std::filesystem;
using namespace nodes;

// Uses the real encoders on a 4 by 4 grey picture, so the bytes begin with a true JPEG or PNG
// signature.
std::string grey_picture(bool png) {
  media::Picture picture(4, 4, media::PixelFormat::grey);
  for (auto& byte : picture.pixels()) byte = 120;
  return png ? media::encode_png(picture).value() : media::encode_jpeg(picture, 90).value();
}

// Takes the timestamp as JSON and not as a number, so that text, null and fractions can be stored
// in the node too.
json frame_at(std::string src, json timestamp) {
  json node = picture(std::move(src));
  node["attrs"]["timestampMs"] = std::move(timestamp);
  return node;
}

// A job folder with two JPEG frames, a PNG, a folder where a file should be,
// a link out of the job folder and a secret file beside it.
class WebsiteImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillory::testing::write_file(job_ / "frames/f1.jpg", jpeg_);
    quillory::testing::write_file(job_ / "frames/f2.jpg", jpeg_ + "2");
    quillory::testing::write_file(job_ / "frames/p.png", png_);
    quillory::testing::write_file(job_ / "frames/a..b.jpg", jpeg_);
    quillory::testing::write_file(dir_ / "secret.jpg", "SECRET");
    fs::create_directories(job_ / "frames/folder.jpg");
    // The link target is relative to frames/, so "../../secret.jpg" climbs out of job to the file
    // in dir_.
    fs::create_symlink("../../secret.jpg", job_ / "frames/out.jpg");
  }

  quillory::testing::TempDir dir_;
  // Built from dir_, so it has to be declared after it.
  fs::path job_ = dir_ / "job";
  std::string jpeg_ = grey_picture(false);
  std::string png_ = grey_picture(true);
};

TEST_F(WebsiteImagesTest, CollectsEachReadablePictureOnceInOrder) {
  json nested = block("bulletList", {block("listItem", {picture("frames/f2.jpg")})});
  json no_src = {{"type", "videoFrame"}, {"attrs", {{"alt", "x"}}}};
  json number_src = {{"type", "videoFrame"}, {"attrs", {{"src", 5}}}};
  // The f2 picture inside the list is passed over: f2 comes out after p.png, from its own node at
  // the end. "a..b.jpg" is a real file but is left out, and so is the absolute path, although it
  // points into the job folder. The second f1 adds nothing, and the alt and caption of the first
  // one stay.
  json document = doc({picture("frames/missing.jpg"), picture("frames/f1.jpg", "first", "c1"),
                       nested, no_src, number_src, picture(""), picture("frames/a..b.jpg"),
                       picture((job_ / "frames/f1.jpg").string()), picture("frames/out.jpg"),
                       picture("frames/folder.jpg"), picture("frames/f1.jpg", "again"),
                       picture("frames/missing.jpg"), picture("frames/p.png", "png"),
                       picture("frames/f2.jpg")});

  auto images = collect_article_images(document, job_);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].name, "f1.jpg");
  EXPECT_EQ(images[0].data, jpeg_);
  EXPECT_EQ(images[0].alt, "first");
  EXPECT_EQ(images[0].caption, "c1");
  EXPECT_EQ(images[1].name, "p.png");
  EXPECT_EQ(images[1].data, png_);
  EXPECT_EQ(images[2].name, "f2.jpg");
  for (const auto& image : images) EXPECT_NE(image.data, "SECRET");
}

TEST_F(WebsiteImagesTest, TimestampsOnlyFromWholeIntegers) {
  struct Case {
    json value;
    std::int64_t ms;
  };
  // The number must be stored as an integer: 1e3 is a whole value but a floating-point one, so it
  // gives 0. The largest signed 64-bit value passes, and one more gives 0 instead of wrapping
  // round to a negative time.
  for (const auto& c : std::to_array<Case>({
           {json(1500), 1500},
           {json(-5), -5},
           {json(1.5), 0},
           {json(1e3), 0},
           {json("5"), 0},
           {json(9223372036854775807LL), 9223372036854775807LL},
           {json(9223372036854775808ULL), 0},
           {json(nullptr), 0},
       })) {
    SCOPED_TRACE(c.value.dump());
    auto images = collect_article_images(doc({frame_at("frames/f1.jpg", c.value)}), job_);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].timestamp_ms, c.ms);
  }
  // A node with only a src is still collected; the missing attributes become 0 and empty text.
  json bare = {{"type", "videoFrame"}, {"attrs", {{"src", "frames/f1.jpg"}}}};
  auto images = collect_article_images(doc({bare}), job_);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].timestamp_ms, 0);
  EXPECT_EQ(images[0].alt, "");
  EXPECT_EQ(images[0].caption, "");
}

TEST_F(WebsiteImagesTest, ItemsSayJpegAndCarryBytesOnlyInline) {
  auto images = collect_article_images(doc({picture("frames/p.png", "a", "c")}), job_);
  json inline_items = inline_images_base64(images, InlineData::yes);
  ASSERT_EQ(inline_items.size(), 1u);
  EXPECT_EQ(inline_items[0]["mime"], "image/jpeg");
  // "iVBO" is how the PNG signature starts in base64, so the bytes are the file's own although
  // mime says JPEG. The 44 characters end right after those four letters.
  EXPECT_EQ(util::write_json(inline_items[0]).substr(0, 44),
            R"({"alt":"a","caption":"c","data_base64":"iVBO)");
  // The 500 comes from the node that picture() builds, as the call passes no timestamp.
  EXPECT_EQ(util::write_json(inline_images_base64(images, InlineData::no)),
            R"([{"alt":"a","caption":"c","mime":"image/jpeg","name":"p.png","timestamp_ms":500}])");
  // No pictures must give an empty list, not null, and a value that is no document gives no
  // pictures.
  EXPECT_EQ(inline_images_base64({}, InlineData::yes), json::array());
  EXPECT_TRUE(collect_article_images(json("not a document"), job_).empty());
}

}  // namespace
}  // namespace quillory::exports
