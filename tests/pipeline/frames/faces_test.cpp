// Face location and hiding against the real router and the loopback
// OpenAI-style server, on real JPEG files, with a scripted face detector.
#include "pipeline/frames/faces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "pipeline/frames/fake_face_detector.hpp"
#include "pipeline/frames/vision_fixture.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

using media::PercentBox;
using nlohmann::json;
using vision_test::write_jpeg;

// A well-formed answer that finds nothing. It counts as a successful check, unlike a reply that
// cannot be parsed, which makes the code hide the whole frame.
constexpr const char* kNoRegions = R"({"regions":[]})";
constexpr std::string_view kPrivacyTarget = "quillory_lib::pipeline::frame_privacy";

// Keeps the order in which the lines were logged, so tests can index the result. Filtering by
// target and level keeps other modules' lines out of the exact counts.
std::vector<std::string> warnings(const util::LogCapture& log) {
  std::vector<std::string> out;
  for (const util::LogLine& line : log.lines())
    if (line.target == kPrivacyTarget && line.level == spdlog::level::warn)
      out.push_back(line.message);
  return out;
}

// Regions compared field by field, the percentages to within rounding.
void expect_regions(const std::vector<PrivacyRegion>& got, const std::vector<PrivacyRegion>& want) {
  // A fatal assertion ends only this helper, not the calling test. It has to come before the loop,
  // which indexes both lists by the size of the first.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].label, want[i].label);
    // Percentages come from divisions such as 100.0 / 896 * 100, whose last bits depend on the
    // order of evaluation, so exact equality would be too strict.
    EXPECT_NEAR(got[i].left, want[i].left, 1e-9);
    EXPECT_NEAR(got[i].top, want[i].top, 1e-9);
    EXPECT_NEAR(got[i].width, want[i].width, 1e-9);
    EXPECT_NEAR(got[i].height, want[i].height, 1e-9);
  }
}

// The id turns up in the warnings that tests compare word for word. With the default type "slide",
// the caption alone decides whether the frame counts as showing a person.
media::FrameRecord frame_with(std::string caption, std::string type = "slide") {
  media::FrameRecord f;
  f.id = "f00004000";
  f.timestamp_ms = 4000;
  f.path = "frames/f00004000.jpg";
  f.caption = std::move(caption);
  f.frame_type = std::move(type);
  return f;
}

// Mean absolute difference of two same-sized pictures over a rectangle.
double difference(const media::Picture& a, const media::Picture& b, media::PixelRect r) {
  // Both pictures must hold three bytes per pixel and contain the whole rectangle, since nothing
  // here checks bounds. An empty rectangle would divide by zero.
  double total = 0;
  for (uint32_t y = r.y; y < r.y + r.height; ++y)
    for (uint32_t x = r.x; x < r.x + r.width; ++x)
      for (int k = 0; k < 3; ++k) total += std::abs(a.row(y)[3 * x + k] - b.row(y)[3 * x + k]);
  return total / (3.0 * r.width * r.height);
}

// Replies give two corners in pixels of a w by h picture; regions are left, top, width and height
// in percent. The corners may come in either order: x 300 and 100 on a width of 896 give left
// 11.16 and width 22.32.
TEST(FaceBoxes, RepliedBoxesBecomePercentRegions) {
  struct Case {
    RegionReply entry;
    uint32_t w, h;
    std::optional<PrivacyRegion> want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The last rows fix the edge rules. Labels match by exact case, and an unknown one still gives a
  // region, labelled other. A box from 95 to 115 is cut to width 5 at the right edge. One from -20
  // to 20 moves to left 0 but keeps its full width of 40. A NaN corner gives no region.
  for (const Case& c : std::to_array<Case>({
           {{"face", 300, 10, 100, 110},
            896,
            504,
            PrivacyRegion{RegionLabel::face, 100.0 / 896 * 100, 10.0 / 504 * 100, 200.0 / 896 * 100,
                          100.0 / 504 * 100}},
           {{"webcam", 0, 0, 10, 100}, 896, 504, std::nullopt},  // 1.12 % wide
           {{"webcam", 0, 0, 14, 100},
            896,
            504,
            PrivacyRegion{RegionLabel::webcam, 0, 0, 1.5625, 100.0 / 504 * 100}},
           {{"Face", 0, 0, 100, 100}, 200, 200, PrivacyRegion{RegionLabel::other, 0, 0, 50, 50}},
           {{"WEBCAM", 0, 0, 100, 100}, 200, 200, PrivacyRegion{RegionLabel::other, 0, 0, 50, 50}},
           {{"face", 95, 0, 115, 50}, 100, 100, PrivacyRegion{RegionLabel::face, 95, 0, 5, 50}},
           {{"face", -20, 0, 20, 50}, 100, 100, PrivacyRegion{RegionLabel::face, 0, 0, 40, 50}},
           {{"face", nan, 0, 20, 50}, 100, 100, std::nullopt},
       })) {
    SCOPED_TRACE(c.entry.label + " " + std::to_string(c.entry.x1));
    auto got = region_to_percent_box(c.entry, c.w, c.h);
    // Once both sides agree on having a value, checking got alone is enough before reading either
    // one.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) expect_regions({*got}, {*c.want});
  }
}

TEST(FaceBoxes, DetectorFacesAreAddedToEveryModelRegion) {
  std::vector<PrivacyRegion> regions = {{RegionLabel::face, 50, 10, 10, 10},
                                        {RegionLabel::webcam, 70, 70, 30, 30}};
  // Each detector box grows by a quarter of its size on every side: 20 wide at 10 becomes 30 wide
  // at 5. The second box, 8 wide at 0, would start at -2; it is moved to 0 and keeps the grown
  // width of 12. Model regions stay first and unchanged.
  merge_detected_faces(regions, std::vector<PercentBox>{{10, 10, 20, 20}, {0, 90, 8, 8}});
  expect_regions(regions, {{RegionLabel::face, 50, 10, 10, 10},
                           {RegionLabel::webcam, 70, 70, 30, 30},
                           {RegionLabel::face, 5, 5, 30, 30},
                           {RegionLabel::face, 0, 88, 12, 12}});
}

TEST(FaceBoxes, DetectorBoxesInPercentOfTheSearchedPicture) {
  // In pixels of the shrunken search picture, not of the 2000 x 1000 scene. On 1000 x 500 the
  // first box is 6.4 % wide and 7.2 % high, and its left edge of -12 is raised to 0 without
  // narrowing it.
  FakeFaceDetector detector({{-12, 18, 64, 36}, {100, 50, 2, 2}});
  auto boxes = detect_faces_locally(detector, vision_test::scene(2000, 1000));
  ASSERT_EQ(detector.seen(), (std::vector<std::pair<uint32_t, uint32_t>>{{1000, 500}}));
  EXPECT_TRUE(detector.grey_only());
  // The 2-pixel box is under 1 percent and dropped.
  ASSERT_EQ(boxes.size(), 1u);
  expect_regions(
      {{RegionLabel::face, boxes[0].left, boxes[0].top, boxes[0].width, boxes[0].height}},
      {{RegionLabel::face, 0, 3.6, 6.4, 7.2}});
}

// Either the frame type or the caption is enough. Caption words match in any letter case but not
// inside another word, so the "Man" in "Manual" does not count.
TEST(FaceBoxes, WhoCountsAsAPerson) {
  EXPECT_TRUE(shows_person(frame_with("", "person_talking")));
  EXPECT_TRUE(shows_person(frame_with("The SPEAKER at a desk")));
  EXPECT_TRUE(shows_person(frame_with("A man at a desk")));
  EXPECT_FALSE(shows_person(frame_with("Manual settings page")));
  EXPECT_FALSE(shows_person(frame_with("Interface of the editor")));  // no space before "face"
  media::FrameRecord undescribed = frame_with("");
  // The caption is optional, so a missing one is a different case from the empty string and must
  // not be read.
  undescribed.caption.reset();
  EXPECT_FALSE(shows_person(undescribed));
}

// Runs the location step for one frame. A test writes copy.jpg and queues the model replies first,
// then calls locate, and afterwards inspects the server's requests and the detector's record.
class LocateTest : public vision_test::VisionTest {
 protected:
  std::expected<std::vector<PrivacyRegion>, jobs::StageError> locate(
      const media::FrameRecord& frame, records::HideFaces hide = records::HideFaces::blur,
      std::optional<std::string> extra = std::nullopt) {
    records::JobOptions options;
    options.ai_mode = records::AiMode::cloud;
    options.hide_faces = hide;
    options.screenshot_prompt = std::move(extra);
    RoutedCompleter c = completer();
    // The picture is read from the path given here. The path inside the frame record points to a
    // file these tests do not create.
    return locate_frame_regions(c, LocalFaceSearch(detector_), options, frame, dir_ / "copy.jpg");
  }

  FakeFaceDetector detector_;
};

TEST_F(LocateTest, ACameraFrameWithThreeEmptyRepliesIsHiddenWhole) {
  write_jpeg(dir_ / "copy.jpg", 1280, 720);
  // An empty answer for a frame that shows a person is asked again, up to three requests in total.
  // The detector has no faces scripted either, so nothing is left but to hide everything.
  for (int i = 0; i < 3; ++i) reply(kNoRegions);
  util::LogCapture log;
  auto regions = locate(frame_with("A camera view of the studio"));
  ASSERT_TRUE(regions.has_value()) << regions.error().text();
  EXPECT_EQ(*regions, (std::vector<PrivacyRegion>{{RegionLabel::face, 0, 0, 100, 100}}));
  EXPECT_EQ(warnings(log), (std::vector<std::string>{
                               "no face found in frame f00004000 although it shows a person; "
                               "hiding the whole frame"}));

  std::vector<json> bodies = server_.chat_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["name"], "regions");
  EXPECT_EQ(bodies[0]["max_tokens"], 600);
  EXPECT_EQ(bodies[0]["messages"].size(), 1u);
  // The model answers in pixels, so the prompt must name the size of the picture it gets: 1280 x
  // 720 scaled by 0.7 is 896 x 504. The detector's picture is scaled separately to a width of
  // 1000, where 562.5 rows round to 563.
  EXPECT_NE(vision_test::sent_prompt(bodies[0]).find("896 x 504"), std::string::npos);
  // The detector searched the untouched picture, not the one sent.
  EXPECT_EQ(detector_.seen(), (std::vector<std::pair<uint32_t, uint32_t>>{{1000, 563}}));
}

TEST_F(LocateTest, ARejectedKeyEndsTheFrameWithTheUserSentence) {
  write_jpeg(dir_ / "copy.jpg", 320, 180);
  server_.reply_error(401, "Incorrect API key provided");
  auto regions = locate(frame_with("Slide"));
  ASSERT_FALSE(regions.has_value());
  // A refused key is an error for the caller, not a reason to hide the whole frame as unusable
  // output is. The single request below shows that it is not retried either.
  EXPECT_EQ(regions.error(),
            jobs::StageError::permanent(
                "The AI provider rejected the API key. Check it under AI Models."));
  EXPECT_EQ(server_.chat_requests().size(), 1u);
}

TEST_F(LocateTest, ModelFacesStayBesideTheDetectorsFaces) {
  write_jpeg(dir_ / "copy.jpg", 320, 180);
  // On 320 x 180 this is 10, 10, 20, 20 in percent, which the margin of a quarter turns into the
  // 5, 5, 30, 30 expected last.
  detector_.set_faces({{32, 18, 64, 36}});
  reply(R"({"regions":[{"label":"face","x1":160,"y1":0,"x2":200,"y2":45},)"
        R"({"label":"webcam","x1":240,"y1":120,"x2":320,"y2":180}]})");
  auto regions = locate(frame_with("A person talking"));
  ASSERT_TRUE(regions.has_value());
  expect_regions(*regions, {{RegionLabel::face, 50, 0, 12.5, 25},
                            {RegionLabel::webcam, 75, 100.0 * 120 / 180, 25, 100.0 * 60 / 180},
                            {RegionLabel::face, 5, 5, 30, 30}});
  // The caption shows a person, but the first answer already has regions, so the repeat for empty
  // answers does not start.
  EXPECT_EQ(server_.chat_requests().size(), 1u);
}

TEST_F(LocateTest, AFailedModelCheckHidesTheWholeFrame) {
  write_jpeg(dir_ / "copy.jpg", 320, 180);
  // A face found locally does not make up for the failed model check: the result is still the
  // whole frame, not this box. The caption names no person, so that rule plays no part here.
  detector_.set_faces({{32, 18, 64, 36}});
  // Cut off inside the list, so it does not parse even without the code fence. It is 24 characters
  // long, as the log line states, and its line breaks are logged as spaces.
  reply("```json\n{\"regions\":[\n```");
  reply("I cannot help with that.");
  util::LogCapture log;
  auto regions = locate(frame_with("Slide with a chart"));
  ASSERT_TRUE(regions.has_value());
  EXPECT_EQ(*regions, (std::vector<PrivacyRegion>{{RegionLabel::face, 0, 0, 100, 100}}));
  std::vector<std::string> lines = warnings(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "face check: unparseable reply (finish: Some(\"stop\"), 24 chars, limit 600 tokens): "
            "```json {\"regions\":[ ```");
  EXPECT_TRUE(
      lines[1].starts_with("face check: unparseable reply (finish: Some(\"stop\"), 24 "
                           "chars, limit 2500 tokens): I cannot"));
  EXPECT_TRUE(
      lines[2].starts_with("face check by the model failed (the model returned unusable "
                           "output: unparseable reply: "));
  EXPECT_TRUE(lines[2].ends_with("); hiding the whole frame f00004000"));
  // The second attempt gets a higher token limit, 2500 instead of 600, which gives a cut-off reply
  // room to finish.
  EXPECT_EQ(server_.chat_bodies().at(1)["max_tokens"], 2500);
}

TEST_F(LocateTest, WithFacesNotHiddenOnlyTheUsersThingsAreAskedFor) {
  write_jpeg(dir_ / "copy.jpg", 320, 180);
  // A face is scripted to show that the local search is skipped altogether: the detector must have
  // seen no picture. One empty reply is also enough here, although the caption suggests a person,
  // and nothing gets hidden.
  detector_.set_faces({{32, 18, 64, 36}});
  reply(kNoRegions);
  auto regions = locate(frame_with("A camera view"), records::HideFaces::off, "the whiteboard");
  ASSERT_TRUE(regions.has_value());
  EXPECT_TRUE(regions->empty());
  EXPECT_TRUE(detector_.seen().empty());
  std::string prompt = vision_test::sent_prompt(server_.chat_bodies().at(0));
  EXPECT_NE(prompt.find("the whiteboard"), std::string::npos);
  EXPECT_EQ(prompt.find("human face"), std::string::npos);
}

TEST_F(LocateTest, AnUndecodableCopyIsNeverSent) {
  // The bytes begin like a JPEG, so only decoding can reveal the damage. The space after \xe0 is
  // needed, because a hex escape would otherwise take in the "b" of "broken" as another digit.
  quillory::testing::write_file(dir_ / "copy.jpg", "\xff\xd8\xff\xe0 broken");
  auto regions = locate(frame_with("Slide"));
  ASSERT_FALSE(regions.has_value());
  EXPECT_EQ(regions.error().kind(), jobs::StageError::Kind::permanent);
  EXPECT_TRUE(regions.error().text().starts_with("could not read a frame: "));
  EXPECT_TRUE(server_.chat_requests().empty());

  auto missing =
      locate_frame_regions(*std::make_unique<RoutedCompleter>(completer()),
                           LocalFaceSearch(detector_), {}, frame_with("Slide"), dir_ / "none.jpg");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().text().find("none.jpg"), std::string::npos);
}

// ---- hiding ----

TEST(FaceHiding, RecurringWebcamNeedsSixOfTenOverlappingBoxes) {
  // Builds ten slots of which the first `with` hold a box; the empty ones still count towards the
  // ten. The boxes differ slightly in left edge and height, so the result shows how they are
  // combined.
  auto boxes = [](int with) {
    std::vector<std::optional<PercentBox>> out(10);
    for (int i = 0; i < with; ++i) out[i] = PercentBox{70.0 + i % 2, 70, 25, 25.0 + i};
    return out;
  };
  EXPECT_EQ(find_recurring_webcam_box(boxes(5)), std::nullopt);
  // Each field is the median on its own, taking the upper middle value for an even count. The
  // lefts 70, 70, 70, 71, 71, 71 give 71 and the heights 25 to 30 give 28.
  EXPECT_EQ(find_recurring_webcam_box(boxes(6)), (PercentBox{71, 70, 25, 28}));
  // Two boxes of one frame list must also overlap to count as one overlay.
  std::vector<std::optional<PercentBox>> apart = {PercentBox{0, 0, 10, 10},
                                                  PercentBox{80, 80, 10, 10}};
  EXPECT_EQ(find_recurring_webcam_box(apart), std::nullopt);
  EXPECT_EQ(median_of({3, 1, 2, 4}), 3);
  // Overlap is the shared area over the joint area: 5 x 10 shared, and 100 + 100 - 50 = 150
  // covered together. Boxes that only touch at an edge share nothing.
  EXPECT_DOUBLE_EQ(box_overlap({0, 0, 10, 10}, {5, 0, 10, 10}), 50.0 / 150);
  EXPECT_EQ(box_overlap({0, 0, 10, 10}, {10, 0, 10, 10}), 0);
}

TEST(FaceHiding, RegionsAreWidenedByTheirLabelsMargin) {
  // Four bytes per pixel here, which is why the comparisons below step by 4 * x.
  const media::Picture before =
      media::convert_picture(vision_test::scene(100, 100), media::PixelFormat::rgba);
  // Paints a fresh copy and returns the first changed column and the one after the last. If
  // nothing changed, the span stays at its reversed start of 100 and 0, which matches no
  // expectation.
  auto painted_columns = [&](PrivacyRegion region, records::HideFaces mode) {
    media::Picture p = before;
    hide_region(p, region, mode);
    std::pair<uint32_t, uint32_t> span{100, 0};
    for (uint32_t y = 0; y < 100; ++y)
      for (uint32_t x = 0; x < 100; ++x)
        if (!std::ranges::equal(p.row(y).subspan(4 * x, 4), before.row(y).subspan(4 * x, 4)))
          span = {std::min(span.first, x), std::max(span.second, x + 1)};
    return span;
  };
  // A face from 10 % with 20 % width is painted from 3 % with 34 %.
  EXPECT_EQ(painted_columns({RegionLabel::face, 10, 40, 20, 20}, records::HideFaces::blur),
            std::pair(3u, 37u));
  // The left side has no room to grow at 0. The right side moves from 50 to 58, a smaller share of
  // the width than a face gets: 7 columns on 20.
  EXPECT_EQ(painted_columns({RegionLabel::webcam, 0, 40, 50, 20}, records::HideFaces::logo),
            std::pair(0u, 58u));

  media::Picture logo = before;
  hide_region(logo, {RegionLabel::face, 0, 0, 100, 100}, records::HideFaces::logo);
  EXPECT_TRUE(std::ranges::equal(logo.row(0).subspan(0, 4), media::kLogoFill));
  media::Picture other = before;
  // In logo mode a region labelled other does not get the logo fill, so the fill depends on the
  // label as well as on the mode.
  hide_region(other, {RegionLabel::other, 0, 0, 100, 100}, records::HideFaces::logo);
  EXPECT_FALSE(std::ranges::equal(other.row(0).subspan(0, 4), media::kLogoFill));
}

class HideFacesTest : public vision_test::VisionTest {
 protected:
  // Ten described slides; the first `webcams` replies mark a webcam in the corner.
  std::string run(size_t webcams) {
    // One reply per frame is enough because the captions name no person; an empty answer is then
    // accepted at once. The replies are handed out in order, so the webcams fall on the lowest
    // frame numbers.
    for (size_t i = 0; i < frames_.size(); ++i) {
      reply(i < webcams ? R"({"regions":[{"label":"webcam","x1":240,"y1":120,"x2":310,"y2":170}]})"
                        : kNoRegions);
    }
    auto context = make_context(job_);
    auto hidden = hide_faces_in_frames(router_, detector_, *context, frames_);
    EXPECT_TRUE(hidden.has_value()) << hidden.error().text();
    auto progress = events_->of<jobs::JobProgress>();
    // The last progress message carries the count of edited frames, which the tests compare as
    // text.
    return progress.empty() ? "" : progress.back().message.value_or("");
  }

  // How much frame i differs from its untouched copy inside and outside the corner box.
  std::pair<double, double> corner_change(size_t i) {
    auto frame = media::read_picture_file(job_dir_ / frames_[i].path).value();
    // Looks the copy up by the frame's file name, while copies are stored under the frame id. This
    // works only as long as both are the same for these frames.
    auto copy = media::read_picture_file(job_dir_ / "frames_original" /
                                         std::filesystem::path(frames_[i].path).filename())
                    .value();
    // The first rectangle, x 244 to 304 and y 128 to 164, lies inside the replied box of 240 to
    // 310 and 120 to 170, so its border does not blur the measurement. The second is far from the
    // corner.
    return {difference(frame, copy, {244, 128, 60, 36}), difference(frame, copy, {0, 0, 200, 100})};
  }

  records::Job job_ = make_job(records::HideFaces::blur);
  std::vector<media::FrameRecord> frames_ = [this] {
    auto frames = make_frames(10);
    for (auto& f : frames) {
      // The caption must not name a person. Otherwise empty replies would be asked for again and
      // end with the whole frame hidden, which would upset the reply count and the edit counts.
      f.caption = "Slide with a chart";
      f.frame_type = "slide";
    }
    return frames;
  }();
  FakeFaceDetector detector_;
};

// Stays in each search until another search starts beside it, or for a
// second; the most searches it saw at once.
class OverlapWatchingDetector final : public media::FaceDetector {
 public:
  std::vector<media::FaceBox> detect(const media::Picture&) const override {
    std::unique_lock lock(mu_);
    // Counts this search before taking the maximum, so a lone search records 1 and two at once
    // record 2. The maximum is kept even if the other search has left before the first one wakes.
    most_ = std::max(most_, ++active_);
    changed_.notify_all();
    // Waiting releases the mutex, which is what lets a second search enter. Without one, each
    // search lasts the full second, long enough for a wrongly parallel search to be noticed.
    changed_.wait_for(lock, std::chrono::seconds(1), [&] { return active_ > 1; });
    --active_;
    return {};
  }
  int most() const {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  // Mutable because detect is const yet has to lock and count.
  mutable std::mutex mu_;  // guards the members below
  mutable std::condition_variable changed_;
  mutable int active_ = 0;
  mutable int most_ = 0;
};

// Checks routed to the cloud run side by side, but the local search, which
// holds tens of megabytes, takes one frame at a time.
TEST_F(HideFacesTest, TheDetectorSearchesOneFrameAtATimeWhileChecksRunSideBySide) {
  // The shared job_ is not used here, since this test needs the checks routed to the cloud.
  const records::Job job = make_job(records::HideFaces::blur, "cloud");
  frames_.resize(2);
  reply(kNoRegions);
  reply(kNoRegions);
  const OverlapWatchingDetector detector;
  auto context = make_context(job);

  auto hidden = hide_faces_in_frames(router_, detector, *context, frames_);

  ASSERT_TRUE(hidden.has_value()) << hidden.error().text();
  EXPECT_EQ(detector.most(), 1);
  EXPECT_EQ(server_.chat_requests().size(), 2u);
}

TEST_F(HideFacesTest, AWebcamFoundInSixOfTenFramesIsPaintedWhereItWasMissed) {
  // Frames 6 to 9 got empty replies, so they can only be edited through the box found recurring in
  // the first six.
  EXPECT_EQ(run(6), "screenshots checked, 10 of 10 edited");
  for (size_t i = 0; i < 10; ++i) {
    auto [inside, outside] = corner_change(i);
    EXPECT_GT(inside, 10) << i;
    // Saving as JPEG again shifts pixel values a little even where nothing was painted, so a small
    // difference is allowed.
    EXPECT_LT(outside, 3) << i;
  }
  auto progress = events_->of<jobs::JobProgress>();
  // One message for each of the ten checks and the closing summary.
  ASSERT_EQ(progress.size(), 11u);
  EXPECT_EQ(progress[0].message, "checking screenshots 1/10");
}

TEST_F(HideFacesTest, AWebcamFoundInFiveOfTenFramesIsNotRecurring) {
  EXPECT_EQ(run(5), "screenshots checked, 5 of 10 edited");
  // Five is below the limit, so the frames without a webcam reply keep their corner, while the
  // first five are still edited for their own region.
  for (size_t i = 5; i < 10; ++i) EXPECT_LT(corner_change(i).first, 3) << i;
}

TEST_F(HideFacesTest, ASecondRunRepaintsTheSameFramesFromTheUntouchedCopies) {
  std::vector<std::string> originals;
  for (const auto& f : frames_)
    originals.push_back(quillory::testing::read_file(job_dir_ / f.path));
  run(6);
  std::vector<std::string> first;
  for (const auto& f : frames_) first.push_back(quillory::testing::read_file(job_dir_ / f.path));
  // Painting on top of the first result would blur it twice and change the bytes. Equal files show
  // that the second run started again from the stored copies.
  run(6);
  for (size_t i = 0; i < frames_.size(); ++i) {
    const auto name = std::filesystem::path(frames_[i].path).filename();
    EXPECT_EQ(quillory::testing::read_file(job_dir_ / frames_[i].path), first[i]) << i;
    EXPECT_EQ(quillory::testing::read_file(job_dir_ / "frames_original" / name), originals[i]);
    EXPECT_NE(first[i], originals[i]);
  }
  // A second run must reuse the existing copies. Storing new ones would raise the count or replace
  // the originals with painted pictures.
  size_t copies = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(job_dir_ / "frames_original"))
    ++copies;
  EXPECT_EQ(copies, frames_.size());
}

TEST_F(HideFacesTest, AFailedCheckPaintsNothing) {
  const std::string before = quillory::testing::read_file(job_dir_ / frames_[0].path);
  reply(kNoRegions);
  // The second frame's check is refused. Two requests in total show that the run ends there,
  // without asking about the other eight frames.
  server_.reply_error(401, "Incorrect API key provided");
  auto context = make_context(job_);
  auto hidden = hide_faces_in_frames(router_, detector_, *context, frames_);
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error().kind(), jobs::StageError::Kind::permanent);
  EXPECT_EQ(quillory::testing::read_file(job_dir_ / frames_[0].path), before);
  EXPECT_EQ(server_.chat_requests().size(), 2u);
}

// Two records whose paths end in the same file name keep a copy each.
TEST_F(HideFacesTest, UntouchedCopiesAreKeyedByFrameId) {
  frames_.resize(2);
  frames_[0].path = "frames/a/x.jpg";
  frames_[1].path = "frames/b/x.jpg";
  // The sizes differ on purpose: if both frames shared one copy, one of them would be rewritten
  // from the other's picture and come out with the wrong width.
  vision_test::write_jpeg(job_dir_ / frames_[0].path, 320, 180);
  vision_test::write_jpeg(job_dir_ / frames_[1].path, 200, 100);
  reply(kNoRegions);
  reply(kNoRegions);
  auto context = make_context(job_);
  auto hidden = hide_faces_in_frames(router_, detector_, *context, frames_);
  ASSERT_TRUE(hidden.has_value()) << hidden.error().text();
  EXPECT_EQ(media::read_picture_file(job_dir_ / frames_[0].path).value().width(), 320u);
  EXPECT_EQ(media::read_picture_file(job_dir_ / frames_[1].path).value().width(), 200u);
  for (const auto& f : frames_)
    EXPECT_TRUE(std::filesystem::exists(job_dir_ / "frames_original" / (f.id + ".jpg"))) << f.id;
}

TEST_F(HideFacesTest, AFramePathOutsideTheFramesFolderIsRefused) {
  // Climbs out of the job folder. The three replies below cover the frames before this one, so a
  // missing reply cannot be the cause of the error.
  frames_[3].path = "../outside.jpg";
  for (int i = 0; i < 3; ++i) reply(kNoRegions);
  auto context = make_context(job_);
  auto hidden = hide_faces_in_frames(router_, detector_, *context, frames_);
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error().kind(), jobs::StageError::Kind::permanent);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "outside.jpg"));
}

}  // namespace
}  // namespace quillory::pipeline
