// The article PDF of a real job, checked with Debian's PDF tools and by
// its rendered pages: stills taken by the frames stage from the fixture
// video, a grey JPEG, a PNG with transparency and a CMYK JPEG, in a
// document built as the assemble stage builds it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "export/document_nodes.hpp"
#include "export/pdf/document.hpp"
#include "export/pdf/pdf_tools.hpp"
#include "export/pdf/recording_layout.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/queue.hpp"
#include "media/frames_file.hpp"
#include "media/image.hpp"
#include "pipeline/frames/frames.hpp"
#include "sidecar/programs.hpp"
#include "support/cmyk_jpeg.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "writing/document.hpp"

namespace quillory::exports::pdf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::DrawnImage;
using testing::run_tool;

constexpr std::string_view kTitle = "Colour bars, explained \u00E9";
constexpr std::string_view kSubject = "What the test pictures show.";
// Used both to render the pages and to turn millimetres into pixels, so the two agree. At 50 dpi a
// millimetre is about 1.97 pixels and an A4 page about 413 by 585.
constexpr int kRenderDpi = 50;

// The frames stage on the fixture video: bars at 0.5 s, the test pattern
// at 40.5 s (the flat and repeated stills are dropped).
std::vector<media::FrameRecord> take_stills(const fs::path& dir, const fs::path& job_dir) {
  // The stage runs on a job from a real queue and database, so both are set up here. One fake
  // clock serves the database and the stage.
  auto clock = std::make_shared<util::FakeClock>();
  db::DatabaseOptions options;
  options.clock = clock;
  db::Pool pool = db::open_database(dir / "quillory.db", options).value();
  auto sink = std::make_shared<quillory::testing::RecordingEventSink>();
  jobs::JobQueue queue(pool, dir / "projects", sink);
  // The file the job is queued for holds plain text. The stills come from the fixture copied to
  // video.mp4 in the job folder.
  quillory::testing::write_file(dir / "talk.mp4", "the user's file");
  records::Job job = queue.enqueue_job({(dir / "talk.mp4").string(), {}}).value();
  // copy_file does not create missing folders, so the job folder must be made first.
  fs::create_directories(job_dir);
  fs::copy_file(quillory::testing::fixture_file("frames_segments.mp4"), job_dir / "video.mp4");
  // Scene starts in milliseconds. With the 80000 ms given in source.json they make four scenes of
  // 20 s, and the two stills kept lie half a second into the first and the third.
  quillory::testing::write_file(job_dir / "scenes.json", "[0,20000,40000,60000]");
  quillory::testing::write_file(
      job_dir / "source.json",
      R"({"title": "Talk", "duration_ms": 80000, "uploader": null, "language": null, )"
      R"("chapters": [], "subtitle_langs": [], "auto_caption_langs": [], )"
      R"("webpage_url": null, "is_live": false})");
  // services holds plain pointers to the probe cache and the runner, so both are locals that live
  // until the stage has returned.
  sidecar::ProbeCache probe_cache;
  pipeline::SystemProcessRunner runner;
  pipeline::PipelineServices services;
  services.folders = {dir / "data", "/usr/bin"};
  services.probe_cache = &probe_cache;
  services.processes = &runner;
  jobs::StageContext context(job, job_dir, queue.job_control(job.id), pool, sink,
                             records::Stage::frames, *clock);
  auto ran = pipeline::run_frames_stage(services, context);
  // The text after << is evaluated only when the check fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(ran.has_value()) << ran.error().text();
  // The stills are read back from the job folder, so the test uses what the stage stored there.
  return media::load_frames(job_dir).value();
}

writing::Article article() {
  using namespace writing;
  // The figure's id is the still's time in milliseconds, padded with zeros: 40.5 s is f00040500.
  // It has to match a still that take_stills returns.
  std::vector<writing::Block> pattern = {
      Paragraph{"The second still shows the moving test pattern."},
      Figure{"f00040500", "The test pattern at 40 seconds", "pattern"}};
  // These paragraphs help fill the three pages the tests expect. Changing their number or length
  // can move the page breaks, and with them the page count and the place of "2 / 3" in the text.
  for (int i = 0; i < 6; ++i) {
    pattern.push_back(
        Paragraph{"Each colour band is checked against its reference, and a "
                  "drift in any of them shows up as a shift in the pattern."});
  }
  return Article{
      .title = std::string(kTitle),
      .language = "en",
      .summary = "A short tour of the pictures a test video shows.",
      .intro = "Prices in the shop: \u00E9 \u00DF \u20AC, written as the video says them.",
      .conclusion = "That is all the pictures show.",
      .sections = {{.id = "bars",
                    .heading = "The colour bars",
                    .blocks = {Paragraph{"The video opens on the classic bars."},
                               Figure{"f00000500", "Colour bars at the start", "bars"},
                               List{{"White and yellow", "Cyan and green", "Magenta and red"}},
                               Quote{"Bars first, always.", 1500}}},
                   {.id = "pattern", .heading = "The test pattern", .blocks = pattern}},
      .faq = {{"Why bars?", "They show every colour at once."}},
      .seo = {.meta_description = std::string(kSubject), .keywords = {"bars", "test \u00E9"}},
  };
}

// The assembled document, plus what an edited one may hold: a numbered
// list, and pictures that are not video stills.
json full_document(const writing::Article& a, const std::vector<media::FrameRecord>& frames) {
  using namespace nodes;
  json document = writing::build_article_document(a, frames);
  // A reference, so the insertions below change the document itself. They go by position: begin()
  // + 6 and end() - 3 fit the nodes built from article(), and another block or question there
  // means new numbers.
  json& content = document["content"];
  // After the bars' picture; the extra pictures before the FAQ.
  content.insert(content.begin() + 6,
                 block("orderedList", {item({"Open the file"}), item({"Compare the bands"})}));
  for (auto [src, caption] : {std::pair{"pictures/grey.jpg", "A grey card"},
                              std::pair{"pictures/logo.png", "A logo over white"},
                              std::pair{"pictures/print.jpg", "A print proof in cyan"}}) {
    // end() is asked for again in each round, because an insertion invalidates earlier iterators.
    // Each picture goes in just before the last three nodes, so the three keep the order of the
    // list.
    content.insert(content.end() - 3, picture(src, "", caption));
  }
  // This source points out of the job folder, and the tests expect neither its caption nor its
  // bytes in the PDF. It is added last, since one more node at the end would shift the end() - 3
  // above.
  content.push_back(picture("../secret.jpg", "", "never shown"));
  return document;
}

void write_extra_pictures(const fs::path& job_dir) {
  // A gradient from 60 in the top row to 179 in the bottom one (60 + 119), so the sum stays within
  // a byte.
  media::Picture grey(480, 120, media::PixelFormat::grey);
  for (std::uint32_t y = 0; y < 120; ++y)
    for (auto& v : grey.row(y)) v = static_cast<std::uint8_t>(60 + y);
  quillory::testing::write_file(job_dir / "pictures/grey.jpg",
                                media::encode_jpeg(grey, 90).value());
  // Orange at half opacity on the left, opaque blue on the right.
  media::Picture logo(400, 100, media::PixelFormat::rgba);
  // Over white the left half's green is 128 * 128 / 255 + 127, about 191, and its blue 127. The
  // halves are equally wide, so the whole logo averages (127.5, 95.6, 163.5), the colour the
  // render test expects.
  for (std::uint32_t y = 0; y < 100; ++y) {
    auto row = logo.row(y);
    for (std::uint32_t x = 0; x < 400; ++x) {
      std::array<std::uint8_t, 4> px = x < 200 ? std::array<std::uint8_t, 4>{255, 128, 0, 128}
                                               : std::array<std::uint8_t, 4>{0, 0, 200, 255};
      std::copy(px.begin(), px.end(), row.begin() + 4 * x);
    }
  }
  quillory::testing::write_file(job_dir / "pictures/logo.png", media::encode_png(logo).value());
  // Full cyan, stored inverted as print tools store CMYK.
  quillory::testing::write_file(job_dir / "pictures/print.jpg",
                                quillory::testing::cmyk_jpeg(400, 100, {0, 255, 255, 255}));
}

// Doubles, because the same struct holds the running sums, which go far beyond 255, and then the
// means.
struct Rgb8 {
  double r = 0, g = 0, b = 0;
};

// The mean colour of a rectangle of an RGB picture.
Rgb8 mean_colour(const media::Picture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                 std::uint32_t y1) {
  // x1 and y1 are not included. An empty rectangle divides zero by zero, and the NaN that results
  // fails EXPECT_NEAR instead of passing unseen.
  Rgb8 sum;
  double n = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    auto row = p.row(y);
    for (std::uint32_t x = x0; x < x1; ++x) {
      sum.r += row[3 * x];
      sum.g += row[3 * x + 1];
      sum.b += row[3 * x + 2];
      ++n;
    }
  }
  return {sum.r / n, sum.g / n, sum.b / n};
}

// Taking the stills and writing the PDF happen once, in SetUpTestSuite, and both tests read the
// results from static members. A test that changed them would change what the other one sees.
class ArticlePdfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<quillory::testing::TempDir>();
    job_dir_ = dir_->path() / "projects" / "job";
    const auto frames = take_stills(dir_->path(), job_dir_);
    // The document's two figures each need their still, so the set-up stops here if there are
    // fewer or more.
    ASSERT_EQ(frames.size(), 2u);
    // The picture files must be in the job folder before write_article_pdf runs, because its
    // loader reads them from there.
    write_extra_pictures(job_dir_);
    // From the job folder "../secret.jpg" leads to exactly this file, so it does exist; its
    // content is the word the first test searches the PDF for.
    quillory::testing::write_file(dir_->path() / "projects/secret.jpg", "SENTINEL");
    const writing::Article a = article();
    document_ = full_document(a, frames);
    auto pdf = write_article_pdf(document_, a.title, a.seo.meta_description, a.seo.keywords,
                                 a.language, job_picture_loader(job_dir_));
    ASSERT_TRUE(pdf.has_value()) << pdf.error();
    // The bytes are kept in memory for the search for that word, and written to file_ for the
    // command-line tools, which need a path.
    pdf_ = pdf->bytes;
    file_ = (dir_->path() / "article.pdf").string();
    quillory::testing::write_file(file_, pdf_);
  }
  // Destroys the temporary folder's object once the last test is done, rather than at program
  // exit, as a static member would be otherwise.
  static void TearDownTestSuite() { dir_.reset(); }

  // Where each picture lands, from the same walk on recording pages.
  struct Box {
    std::size_t page;
    double left, top, right, bottom;  // mm from the top-left corner
  };
  // Lays out the same document with the same loader on recording pages and works out each box from
  // the recorded image. The boxes come in page order and then drawing order, which the render test
  // matches by index.
  static std::vector<Box> picture_boxes(testing::RecordingLayout& r) {
    lay_out_document(r.layout, document_, job_picture_loader(job_dir_));
    std::vector<Box> boxes;
    for (std::size_t page = 0; page < r.doc.pages.size(); ++page) {
      for (const DrawnImage& image : r.doc.pages[page].of<DrawnImage>()) {
        const auto& jpeg = r.doc.jpegs.at(image.image.index);
        // Pixels over dpi gives inches, and 25.4 turns them into millimetres: 400 pixels at 100
        // dpi are 101.6 mm.
        const double w = jpeg.width_px / image.dpi * 25.4;
        const double h = jpeg.height_px / image.dpi * 25.4;
        // The recorded y is the picture's lower edge measured up from the foot of the page, while
        // a Box measures down from the top. On a 297 mm page a picture 50 mm high with y 100 gets
        // top 147 and bottom 197.
        boxes.push_back({page, image.x_mm, kPageHeightMm - image.y_mm - h, image.x_mm + w,
                         kPageHeightMm - image.y_mm});
      }
    }
    return boxes;
  }

  // page counts from 0 and pdftoppm from 1. With -singlefile the tool adds no page number to the
  // name, so the number is part of the prefix: page 0 becomes page1.png, and the pages do not
  // overwrite each other.
  static media::Picture rendered_page(std::size_t page) {
    const std::string prefix = (dir_->path() / "page").string();
    const std::string number = std::to_string(page + 1);
    run_tool("pdftoppm", {"-r", std::to_string(kRenderDpi), "-png", "-f", number, "-l", number,
                          "-singlefile", file_, prefix + number});
    auto picture = media::read_picture_file(prefix + number + ".png");
    EXPECT_TRUE(picture.has_value()) << picture.error();
    // The result is converted to RGB because mean_colour and the margin check step three bytes per
    // pixel. A page that could not be read has already failed the test and comes back as an empty
    // picture.
    return picture ? media::convert_picture(*picture, media::PixelFormat::rgb) : media::Picture();
  }

  static inline std::unique_ptr<quillory::testing::TempDir> dir_;
  static inline fs::path job_dir_;
  static inline json document_;
  static inline std::string pdf_;
  static inline std::string file_;
};

TEST_F(ArticlePdfTest, ToolsReadTheDocument) {
  run_tool("qpdf", {"--check", file_});

  const std::string info = run_tool("pdfinfo", {file_}).out;
  // The newline at the end of each piece pins the end of the value: "Pages: 3" must not match 30
  // pages.
  for (std::string line :
       {"Title:           " + std::string(kTitle) + "\n",
        "Subject:         " + std::string(kSubject) + "\n",
        std::string("Keywords:        bars,test \u00E9\n"),
        std::string("Creator:         Quillory\n"), std::string("Producer:        Quillory\n"),
        std::string("Pages:           3\n"),
        std::string("Page size:       595.276 x 841.89 pts (A4)\n"),
        std::string("PDF version:     1.4\n")}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }

  const std::string fonts = run_tool("pdffonts", {file_}).out;
  // The space after the name ends it, and the search is cut at the end of that line, so a "yes" in
  // another font's row does not count.
  for (const char* face : {"Lato-Regular ", "Lato-Bold ", "Lato-Italic "}) {
    auto at = fonts.find(face);
    ASSERT_NE(at, std::string::npos) << fonts;
    EXPECT_NE(fonts.substr(at, fonts.find('\n', at) - at).find(" yes "), std::string::npos)
        << fonts;
  }

  // page num type width height color comp bpc enc ...
  std::istringstream images(run_tool("pdfimages", {"-list", file_}).out);
  std::string line;
  // The first two lines are the column names and a row of dashes.
  std::getline(images, line);
  std::getline(images, line);
  std::vector<std::string> listed;
  while (std::getline(images, line)) {
    std::istringstream row(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(row), {}};
    // The columns are used up to f[8], the encoding, so a shorter row must stop the test before it
    // is read.
    ASSERT_GE(f.size(), 9u) << line;
    // A row such as "1 0 image 160 120 rgb 3 8 jpeg" becomes "image 160x120 rgb jpeg".
    listed.push_back(f[2] + " " + f[3] + "x" + f[4] + " " + f[5] + " " + f[8]);
  }
  // The logo is listed as a plain RGB JPEG with no mask beside it, so its transparency was blended
  // away before it was stored. The proof keeps its four CMYK channels.
  EXPECT_EQ(listed, (std::vector<std::string>{"image 160x120 rgb jpeg", "image 160x120 rgb jpeg",
                                              "image 480x120 gray jpeg", "image 400x100 rgb jpeg",
                                              "image 400x100 cmyk jpeg"}));

  // In drawing order: the default reading order joins "1 / 3" into "1/3".
  const std::string text = run_tool("pdftotext", {"-raw", "-enc", "UTF-8", file_, "-"}).out;
  EXPECT_NE(text.find("\u00E9 \u00DF \u20AC"), std::string::npos) << text;
  // Each search starts where the piece before was found, so the pieces must come in this order and
  // not merely be present.
  std::size_t at = 0;
  for (const char* piece :
       {"Colour bars, explained", "The colour bars", "1. Open the file", "2. Compare the bands",
        "1 / 3", "The test pattern", "2 / 3", "Frequently asked questions", "Why bars?", "3 / 3"}) {
    at = text.find(piece, at);
    EXPECT_NE(at, std::string::npos) << piece << "\n" << text;
    // Once a piece is missing, a search from npos would fail for the rest too, so the loop stops
    // at the first one.
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(text.find("never shown"), std::string::npos);
  EXPECT_EQ(pdf_.find("SENTINEL"), std::string::npos);
}

TEST_F(ArticlePdfTest, RenderedPagesShowEachPictureInItsBoxWithWhiteMargins) {
  testing::RecordingLayout r;
  const std::vector<Box> boxes = picture_boxes(r);
  // The document has six pictures. The one outside the job folder gets no box, which leaves the
  // two stills and the three extra pictures.
  ASSERT_EQ(boxes.size(), 5u);
  ASSERT_EQ(r.doc.pages.size(), 3u);

  // What each box should show on average: the stills and the grey card as
  // decoded, the logo over white, the proof in cyan (as poppler shows
  // process cyan; inverted samples read without Decode would be black).
  std::vector<Rgb8> expected;
  // The expected colours are listed in the order of the boxes: bars, test pattern, grey card,
  // logo, proof.
  for (const char* src : {"frames/f00000500.jpg", "frames/f00040500.jpg", "pictures/grey.jpg"}) {
    media::Picture p = media::read_picture_file(job_dir_ / src).value();
    expected.push_back(mean_colour(p, 0, 0, p.width(), p.height()));
  }
  // Orange at half opacity over white is (255, 191, 127); the blue half is (0, 0, 200).
  expected.push_back({127.5, 95.6, 163.5});
  expected.push_back({0, 174, 239});

  const double px = kRenderDpi / 25.4;
  std::vector<media::Picture> pages;
  for (std::size_t i = 0; i < 3; ++i) pages.push_back(rendered_page(i));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    const Box& b = boxes[i];
    const media::Picture& page = pages.at(b.page);
    // Rounds to the nearest pixel: 20 mm is 39.37 pixels and becomes 39.
    auto at = [px](double mm) { return static_cast<std::uint32_t>(std::lround(mm * px)); };
    // One pixel is taken off each side, because a picture's edge seldom falls on a whole pixel and
    // the pixels there mix with the white paper.
    Rgb8 seen = mean_colour(page, at(b.left) + 1, at(b.top) + 1, at(b.right) - 1, at(b.bottom) - 1);
    // Storing as JPEG and scaling to 50 dpi both shift the colours a little, so the means may
    // differ by up to 8 of 255.
    EXPECT_NEAR(seen.r, expected[i].r, 8);
    EXPECT_NEAR(seen.g, expected[i].g, 8);
    EXPECT_NEAR(seen.b, expected[i].b, 8);
    EXPECT_NEAR((b.left + b.right) / 2, 105, 1e-3);  // centred on the column
  }

  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    const media::Picture& page = pages[i];
    const auto w = page.width();
    const auto h = page.height();
    // One channel below 250 makes the strip not white; the small allowance is for rounding in the
    // renderer.
    auto white = [&page](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
      for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
          for (int c = 0; c < 3; ++c)
            if (page.row(y)[3 * x + c] < 250) return false;
      return true;
    };
    // Here the fraction is dropped, unlike in the box check, so a strip at the left or top does
    // not reach past its margin: 19 mm is 37.4 pixels and becomes 37.
    const auto mm = [px](double v) { return static_cast<std::uint32_t>(v * px); };
    EXPECT_TRUE(white(0, 0, mm(19), h)) << "left margin";
    EXPECT_TRUE(white(w - mm(19), 0, w, h)) << "right margin";
    EXPECT_TRUE(white(0, 0, w, mm(18))) << "top margin";
    // This strip is just 8 mm high because the page number stands in the bottom margin above it.
    EXPECT_TRUE(white(0, h - mm(8), w, h)) << "below the page number";
  }
}

}  // namespace
}  // namespace quillory::exports::pdf
