/*
 * Decides what to hide in each frame picture and paints over it. A frame is first copied aside;
 * the copy is decoded once, a prepared picture goes to the vision model and a small grey one to
 * the face detector, and both answers become percent boxes, which fit the full-size picture
 * whatever size was searched. Painting starts only after all checks have succeeded, because the
 * recurring webcam box is worked out from the regions of all frames together. Checks and painting
 * both read the copy and never the frame file, which painting overwrites. Region lists are matched
 * to frames by index.
 */
#include "pipeline/frames/faces.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "media/frames_file.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "prompts/render.hpp"
#include "util/base64.hpp"
#include "util/fsio.hpp"
#include "util/json_codec.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/schema.hpp"

namespace quillory::util::json {
// Ties the JSON keys of one box to its struct members. This specialisation and the next must stand
// before parse_locate_reply, which instantiates the reader that uses them.
template <>
struct Record<pipeline::RegionReply> {
  using R = pipeline::RegionReply;
  static constexpr std::string_view name = "RegionReply";
  static constexpr auto fields =
      std::tuple{field("label", &R::label), field("x1", &R::x1), field("y1", &R::y1),
                 field("x2", &R::x2), field("y2", &R::y2)};
};
template <>
struct Record<pipeline::LocateReply> {
  static constexpr std::string_view name = "LocateReply";
  static constexpr auto fields = std::tuple{field("regions", &pipeline::LocateReply::regions)};
};
}  // namespace quillory::util::json

namespace quillory::pipeline {
namespace {

using media::PercentBox;
using nlohmann::json;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::frame_privacy";

// Labelled `face` so that finds_no_one turns false once it is added and logo mode paints it as a
// face. As it is no webcam, it casts no vote for the recurring webcam box.
const PrivacyRegion kWholeFrame{RegionLabel::face, 0, 0, 100, 100};

// True for an empty list as well, since all_of holds on nothing. A list of `other` regions alone
// also counts as no one found.
bool finds_no_one(const std::vector<PrivacyRegion>& regions) {
  return std::ranges::all_of(regions,
                             [](const PrivacyRegion& r) { return r.label == RegionLabel::other; });
}

// Keeps an absent finish reason distinct from an empty one in the log: None against Some with
// empty quotes.
std::string finish_debug(const std::optional<std::string>& finish) {
  return finish ? "Some(" + util::debug_quoted(*finish) + ")" : "None";
}

// Logs only the first 300 characters, with line feeds turned into blanks to keep the entry
// compact. The count is that of the full reply; next to the finish reason and the token limit it
// helps to tell a reply that was cut off from one that was malformed.
void warn_unparseable(const ai::ChatReply& reply, uint32_t max_tokens) {
  std::string head = util::take_chars(reply.text, 300);
  std::ranges::replace(head, '\n', ' ');
  util::get_logger(kLogTarget)
      ->warn("face check: unparseable reply (finish: {}, {} chars, limit {} tokens): {}",
             finish_debug(reply.finish_reason), util::unicode::char_count(reply.text), max_tokens,
             head);
}

// The person rule: a frame that shows a person but where no face or webcam
// was found is asked twice more, then hidden whole. Regions found so far
// (things the model said to hide) stay.
std::expected<void, jobs::StageError> apply_person_rule(Completer& completer,
                                                        const std::string& base64, uint32_t width,
                                                        uint32_t height,
                                                        const records::JobOptions& options,
                                                        const media::FrameRecord& frame,
                                                        std::vector<PrivacyRegion>& regions) {
  if (!shows_person(frame)) return {};
  // The list is tested before each pass, so a face from the first pass saves the second. Each pass
  // is a full face_check_by_model with its own two attempts: with the initial check, one frame can
  // cost up to six model requests.
  for (int pass = 0; pass < 2 && finds_no_one(regions); ++pass) {
    auto again = face_check_by_model(completer, base64, width, height, options);
    if (!again)
      return std::unexpected(jobs::StageError::permanent(ai::ai_error_user_message(again.error())));
    // A pass whose attempts both failed brings an empty list here, so it counts as finding no one
    // and leads on towards hiding the whole frame. Only errors that end the check at once leave
    // through the return above.
    regions.insert(regions.end(), again->regions.begin(), again->regions.end());
  }
  if (finds_no_one(regions)) {
    util::get_logger(kLogTarget)
        ->warn("no face found in frame {} although it shows a person; hiding the whole frame",
               frame.id);
    regions.push_back(kWholeFrame);
  }
  return {};
}

// The frame's untouched copy, named by its id: two records whose paths end
// in the same file name must not share one copy.
std::filesystem::path original_copy(const std::filesystem::path& originals,
                                    const media::FrameRecord& frame) {
  return originals / (frame.id + ".jpg");
}

// The box of the first webcam region of a frame, if any.
std::optional<PercentBox> first_webcam(const std::vector<PrivacyRegion>& regions) {
  // Stops at the first match, so a frame with several webcam regions still casts a single vote in
  // find_recurring_webcam_box.
  for (const PrivacyRegion& r : regions)
    if (r.label == RegionLabel::webcam) return r.box();
  return std::nullopt;
}

// The detector's boxes in percent of the picture it searched; boxes below
// 1 percent wide or high are dropped.
std::vector<PercentBox> percent_boxes(const std::vector<media::FaceBox>& found,
                                      const media::Picture& searched) {
  // At least 1, so that an empty picture cannot cause a division by zero.
  const double w = std::max<uint32_t>(searched.width(), 1);
  const double h = std::max<uint32_t>(searched.height(), 1);
  std::vector<PercentBox> boxes;
  for (const media::FaceBox& f : found) {
    PercentBox b;
    // Example: in a 1000 × 600 picture a face at x 200, y 150, 100 wide and 90 high becomes left
    // 20, top 25, width 10, height 15. Capping left and top at 99 leaves at least 1 percent of
    // room for the width and height below.
    b.left = std::min(99.0, std::max(f.x, 0) / w * 100);
    b.top = std::min(99.0, std::max(f.y, 0) / h * 100);
    b.width = std::min(f.width / w * 100, 100 - b.left);
    b.height = std::min(f.height / h * 100, 100 - b.top);
    if (b.width >= 1 && b.height >= 1) boxes.push_back(b);
  }
  return boxes;
}

}  // namespace

// ---- location ----

std::expected<ai::ChatRequest, std::string> build_frame_locate_request(
    std::string jpeg_base64, uint32_t width, uint32_t height, bool hide_faces,
    std::string_view extra, float temperature, uint32_t max_tokens) {
  auto prompt = prompts::render_prompt(
      "frame_locate",
      json{{"hide_faces", hide_faces}, {"extra", extra}, {"width", width}, {"height", height}});
  if (!prompt) return std::unexpected(prompt.error());
  return frame_vision_request(std::move(jpeg_base64), std::move(*prompt), "regions",
                              writing::frame_locate_schema(), temperature, max_tokens);
}

std::expected<LocateReply, util::JsonError> parse_locate_reply(std::string_view reply) {
  // Two steps: the text is first read into a JSON value against the schema the request was sent
  // with, then turned into structs. Corners outside the picture are dealt with later, in
  // region_to_percent_box.
  auto value = read_vision_reply(reply, writing::frame_locate_schema());
  if (!value) return std::unexpected(value.error());
  return util::json::read_json_value<LocateReply>(*value);
}

// Example: for a picture 896 wide, x1 = 448 and x2 = 224 give left 25 and width 25. The width and
// height passed in must be those of the picture the model saw, as its corners are pixels of that
// one.
std::optional<PrivacyRegion> region_to_percent_box(const RegionReply& entry, uint32_t width,
                                                   uint32_t height) {
  const double w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
  PrivacyRegion r;
  r.left = std::min(entry.x1, entry.x2) / w * 100;
  r.top = std::min(entry.y1, entry.y2) / h * 100;
  r.width = (std::max(entry.x1, entry.x2) - std::min(entry.x1, entry.x2)) / w * 100;
  r.height = (std::max(entry.y1, entry.y2) - std::min(entry.y1, entry.y2)) / h * 100;
  // Must come before the size test: a comparison with NaN is false, so a NaN width would pass `<
  // 1.5` and reach the painting.
  for (double v : {r.left, r.top, r.width, r.height})
    if (!std::isfinite(v)) return std::nullopt;
  // Measured before clamping, so a region that is kept can end up smaller than 1.5 percent.
  // Corners 896 and 1000 in a picture 896 wide give left 100 and width 11.6, which become left 99
  // and width 1.
  if (r.width < 1.5 || r.height < 1.5) return std::nullopt;
  r.left = std::clamp(r.left, 0.0, 99.0);
  r.top = std::clamp(r.top, 0.0, 99.0);
  r.width = std::min(r.width, 100 - r.left);
  r.height = std::min(r.height, 100 - r.top);
  r.label = entry.label == "face"     ? RegionLabel::face
            : entry.label == "webcam" ? RegionLabel::webcam
                                      : RegionLabel::other;
  return r;
}

// Narrower pictures are only turned grey, never enlarged. Callers need not scale the results back,
// because percent_boxes divides by the size of the picture returned here.
media::Picture detector_picture(const media::Picture& picture) {
  if (picture.width() <= kDetectorWidth)
    return media::convert_picture(picture, media::PixelFormat::grey);
  return media::convert_picture(
      media::resize_picture(
          picture, kDetectorWidth,
          media::height_for_width(picture.width(), picture.height(), kDetectorWidth),
          media::ResizeFilter::triangle),
      media::PixelFormat::grey);
}

std::vector<PercentBox> detect_faces_locally(const media::FaceDetector& detector,
                                             const media::Picture& picture) {
  const media::Picture searched = detector_picture(picture);
  return percent_boxes(detector.detect(searched), searched);
}

std::vector<PercentBox> LocalFaceSearch::faces_in(const media::Picture& searched) const {
  std::vector<media::FaceBox> found;
  {
    // The lock covers the search alone; the conversion to percent works on this call's own data
    // and can run while another thread searches.
    std::lock_guard lock(mu_);
    found = detector_.detect(searched);
  }
  return percent_boxes(found, searched);
}

void merge_detected_faces(std::vector<PrivacyRegion>& regions, std::span<const PercentBox> faces) {
  for (const PercentBox& f : faces) {
    // Example: a face at left 40 and 20 wide gets 5 on each side and becomes left 35, width 30.
    // hide_region widens it again when painting.
    const double m = 25 * f.width / 100, n = 25 * f.height / 100;
    PrivacyRegion r{RegionLabel::face, std::max(f.left - m, 0.0), std::max(f.top - n, 0.0), 0, 0};
    r.width = std::min(f.width + 2 * m, 100 - r.left);
    r.height = std::min(f.height + 2 * n, 100 - r.top);
    regions.push_back(r);
  }
}

bool shows_person(const media::FrameRecord& frame) {
  if (frame.frame_type == "person_talking") return true;
  // A missing caption counts as empty, so only the frame type can then make the frame show a
  // person. The words are matched as substrings, blanks included: " face" is not found in
  // "surface", for instance.
  const std::string caption = util::unicode::to_lower(frame.caption.value_or(""));
  return std::ranges::any_of(
      kPersonWords, [&](std::string_view word) { return caption.find(word) != std::string::npos; });
}

std::expected<ModelCheck, ai::AiError> face_check_by_model(Completer& completer,
                                                           const std::string& jpeg_base64,
                                                           uint32_t width, uint32_t height,
                                                           const records::JobOptions& options) {
  const bool hide_faces = options.hide_faces != records::HideFaces::off;
  const std::string extra = options.screenshot_prompt.value_or("");
  // A starting value only: kLocateAttempts is not empty, so each way to the end of the loop has
  // replaced it.
  ai::AiError last = ai::AiError::bad_output("no attempt made");
  // The second attempt raises both settings: at temperature 0 a repeated question tends to bring
  // the same answer, and a reply cut off at 600 tokens may fit within 2500.
  for (const VisionAttempt& attempt : kLocateAttempts) {
    auto request = build_frame_locate_request(jpeg_base64, width, height, hide_faces, extra,
                                              attempt.temperature, attempt.max_tokens);
    if (!request) return std::unexpected(ai::AiError::other(request.error()));
    auto reply = completer.complete(ai::RouteStep::describe_frames, *request);
    if (!reply) {
      // Errors that stop at once skip the second attempt and reach the caller as an error, which
      // fails the stage. The others only fill `failed`, and the caller chooses what to do with the
      // frame.
      if (stops_at_once(reply.error())) return std::unexpected(reply.error());
      last = reply.error();
      continue;
    }
    auto parsed = parse_locate_reply(reply->text);
    if (!parsed) {
      warn_unparseable(*reply, attempt.max_tokens);
      last = ai::AiError::bad_output("unparseable reply: " + parsed.error().text());
      continue;
    }
    ModelCheck check;
    // Boxes that cannot be used are left out one by one without failing the reply. If none is
    // left, the check still counts as answered and is not repeated here.
    for (const RegionReply& entry : parsed->regions)
      if (auto r = region_to_percent_box(entry, width, height)) check.regions.push_back(*r);
    return check;
  }
  return ModelCheck{{}, std::move(last)};
}

std::expected<std::vector<PrivacyRegion>, jobs::StageError> locate_frame_regions(
    Completer& completer, const LocalFaceSearch& faces, const records::JobOptions& options,
    const media::FrameRecord& frame, const std::filesystem::path& original) {
  using jobs::StageError;
  auto bytes = util::read_file_bytes(original);
  if (!bytes) return std::unexpected(StageError::permanent(bytes.error().message()));
  // The copy is decoded once, for the model's picture and the detector's;
  // while the model works only the encoded picture and the small grey one
  // are held.
  std::string base64;
  // Size of the prepared picture, not of the decoded one: region_to_percent_box needs the pixel
  // scale the model worked in.
  uint32_t width = 0, height = 0;
  // Stays empty when faces are not hidden; that case returns before the detector is reached.
  media::Picture searched;
  {
    auto decoded = media::decode_picture(*bytes);
    if (!decoded)
      return std::unexpected(StageError::permanent("could not read a frame: " + decoded.error()));
    PreparedPicture prepared = prepare_decoded_frame(*bytes, *decoded);
    width = prepared.width;
    height = prepared.height;
    base64 = util::encode_base64(prepared.bytes);
    if (options.hide_faces != records::HideFaces::off) searched = detector_picture(*decoded);
  }

  auto check = face_check_by_model(completer, base64, width, height, options);
  if (!check)
    return std::unexpected(StageError::permanent(ai::ai_error_user_message(check.error())));
  // With face hiding off, the model's regions are the whole result: neither the detector nor the
  // person rule runs, and a failed check leaves the list empty.
  if (options.hide_faces == records::HideFaces::off) {
    if (check->failed) {
      util::get_logger(kLogTarget)
          ->warn("face check by the model failed ({}); nothing is hidden in frame {}",
                 ai::fmt_ai_error(*check->failed), frame.id);
    }
    // The move is written out because `regions` is a member of `check`, and returning a member
    // would copy it.
    return std::move(check->regions);
  }

  if (check->failed) {
    // Without the model's answer the detector alone would decide what is
    // published; the frame is hidden whole instead.
    util::get_logger(kLogTarget)
        ->warn("face check by the model failed ({}); hiding the whole frame {}",
               ai::fmt_ai_error(*check->failed), frame.id);
    // This one region covers everything, so the detector and the person rule are skipped.
    return std::vector<PrivacyRegion>{kWholeFrame};
  }
  std::vector<PrivacyRegion> regions = std::move(check->regions);
  // Merged before the person rule, so that a face found by the detector alone already satisfies it
  // and spares the repeated requests.
  merge_detected_faces(regions, faces.faces_in(searched));
  auto person = apply_person_rule(completer, base64, width, height, options, frame, regions);
  if (!person) return std::unexpected(person.error());
  return regions;
}

// ---- hiding ----

double box_overlap(const PercentBox& a, const PercentBox& b) {
  const double w = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const double h = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  // Needed before multiplying: boxes apart in both directions give two negative sides, whose
  // product would look like a real overlap. It also keeps the division below from a zero union.
  if (w <= 0 || h <= 0) return 0;
  const double both = w * h;
  // Example: two 20 × 20 boxes shifted by 5 share 300 of a union of 500, which gives 0.6 and
  // passes the 0.5 limit used here; shifted by 10 they share 200 of 600, about 0.33, and do not.
  return both / (a.width * a.height + b.width * b.height - both);
}

double median_of(std::vector<double> values) {
  // The vector is a copy, so sorting leaves the caller's order alone. With an even count the upper
  // middle value is taken: 10 and 12 give 12.
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::optional<PercentBox> find_recurring_webcam_box(
    std::span<const std::optional<PercentBox>> boxes) {
  std::vector<PercentBox> present;
  for (const auto& b : boxes)
    if (b) present.push_back(*b);
  // Measured against all frames, those without a webcam included, and in whole numbers to avoid
  // rounding. With 5 frames, 3 boxes are needed (300 ≥ 300) and 2 are too few; a single frame
  // never has a recurring box.
  auto enough = [&](size_t n) { return n >= 2 && 100 * n >= 60 * boxes.size(); };
  // Leaves early when even all boxes together are too few, which also covers an empty list of
  // frames.
  if (!enough(present.size())) return std::nullopt;
  std::vector<PercentBox> best;
  // Tries each box as the centre of a cluster. Members must overlap the reference, not one
  // another, so an overlay that shifts a little between frames still gathers around a middle
  // position.
  for (const PercentBox& reference : present) {
    std::vector<PercentBox> cluster;
    for (const PercentBox& b : present)
      if (box_overlap(reference, b) >= 0.5) cluster.push_back(b);
    if (cluster.size() >= best.size()) best = std::move(cluster);
  }
  if (!enough(best.size())) return std::nullopt;
  // Takes the median of each side by itself, so a few stray boxes hardly move the result, which
  // need not equal any single box. `best` is not empty here, as median_of requires, because
  // `enough` asks for at least 2.
  auto median = [&](double PercentBox::*side) {
    std::vector<double> values;
    for (const PercentBox& b : best) values.push_back(b.*side);
    return median_of(std::move(values));
  };
  return PercentBox{median(&PercentBox::left), median(&PercentBox::top), median(&PercentBox::width),
                    median(&PercentBox::height)};
}

// A detector face is widened twice: 20 percent wide at left 40, it leaves merge_detected_faces as
// 30 at left 35, and here gains 10.5 on each side to become 51 at left 24.5. A whole-frame region
// stays 0 to 100, held by the limits below.
void hide_region(media::Picture& picture, const PrivacyRegion& region, records::HideFaces mode) {
  const double k = region.label == RegionLabel::face ? 35 : 8;
  const double m = region.width * k / 100, n = region.height * k / 100;
  PercentBox box;
  box.left = std::max(region.left - m, 0.0);
  box.top = std::max(region.top - n, 0.0);
  box.width = std::min(region.width + 2 * m, 100 - box.left);
  box.height = std::min(region.height + 2 * n, 100 - box.top);
  const media::PixelRect rect = media::percent_box_pixels(box, picture.width(), picture.height());
  if (mode == records::HideFaces::logo && region.label != RegionLabel::other)
    media::paint_logo(picture, rect);
  else
    media::paint_mosaic(picture, rect);
}

std::expected<void, std::string> write_frame_jpeg(const media::Picture& picture,
                                                  const std::filesystem::path& path) {
  // Converted first because JPEG has no alpha channel. Encoding finishes before the file is
  // touched, so an encoder error leaves the earlier picture in place.
  auto jpeg = media::encode_jpeg(media::convert_picture(picture, media::PixelFormat::rgb), 90);
  if (!jpeg) return std::unexpected(jpeg.error());
  auto written = util::write_file_atomic(path, *jpeg);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::expected<std::vector<PrivacyRegion>, jobs::StageError> check_frame_privacy(
    Completer& completer, const LocalFaceSearch& faces, const records::JobOptions& options,
    const media::FrameRecord& frame, const std::filesystem::path& job_dir,
    const std::filesystem::path& originals) {
  using jobs::StageError;
  auto picture = media::frame_picture_path(job_dir, frame);
  if (!picture) return std::unexpected(StageError::permanent(picture.error().message()));
  const std::filesystem::path original = original_copy(originals, frame);
  std::error_code ec;
  // An existing copy is kept because the frame file may already be painted by an earlier run;
  // copying it again would lose the untouched picture.
  if (!std::filesystem::exists(original, ec)) {
    // Written whole or not at all: a half copy would become the frame for good.
    auto bytes = util::read_file_bytes(*picture);
    auto copied = bytes ? util::write_file_atomic(original, *bytes)
                        : std::expected<void, AppError>(std::unexpected(bytes.error()));
    if (!copied) {
      return std::unexpected(
          StageError::permanent("could not back up a frame: " + copied.error().message()));
    }
  }
  return locate_frame_regions(completer, faces, options, frame, original);
}

namespace {

// Frames painted at once: each holds a few copies of its picture (some
// 10 MB for 1280 × 720), and the pictures are independent of each other.
constexpr size_t kPaintersAtOnce = 4;

// Paints one frame from its copy and saves it; whether anything was painted.
std::expected<bool, jobs::StageError> paint_frame(const std::filesystem::path& job_dir,
                                                  const media::FrameRecord& frame,
                                                  const std::vector<PrivacyRegion>& regions,
                                                  const std::optional<PercentBox>& recurring,
                                                  records::HideFaces mode,
                                                  const std::filesystem::path& originals) {
  auto path = media::frame_picture_path(job_dir, frame);
  if (!path) return std::unexpected(jobs::StageError::permanent(path.error().message()));
  auto picture = media::read_picture_file(original_copy(originals, frame));
  if (!picture)
    return std::unexpected(
        jobs::StageError::retryable("could not read a frame: " + picture.error()));
  media::Picture rgba = media::convert_picture(*picture, media::PixelFormat::rgba);
  // Frees the decoded picture before painting, so that each painter holds one picture less.
  picture = media::Picture();
  for (const PrivacyRegion& r : regions) hide_region(rgba, r, mode);
  // A frame whose own webcam region lies elsewhere, overlapping the recurring box by less than
  // 0.5, counts as missed too and gets both areas painted.
  const bool missed =
      recurring && std::ranges::none_of(regions, [&](const PrivacyRegion& r) {
        return r.label == RegionLabel::webcam && box_overlap(r.box(), *recurring) >= 0.5;
      });
  if (missed) {
    hide_region(
        rgba,
        {RegionLabel::webcam, recurring->left, recurring->top, recurring->width, recurring->height},
        mode);
  }
  // Saved even when nothing was painted: a frame covered in an earlier run, but with no regions
  // now, is thereby restored from its copy.
  if (auto written = write_frame_jpeg(rgba, *path); !written)
    return std::unexpected(
        jobs::StageError::retryable("could not save a frame: " + written.error()));
  return missed || !regions.empty();
}

// Paints every frame from its copy, several at once; the number edited, or
// the error of the first frame in list order that failed.
std::expected<size_t, jobs::StageError> paint_frames(
    const jobs::StageContext& context, std::span<const media::FrameRecord> frames,
    const std::vector<std::vector<PrivacyRegion>>& regions,
    const std::filesystem::path& originals) {
  const records::HideFaces mode = context.job.options.hide_faces;
  std::optional<PercentBox> recurring;
  // With face hiding off no recurring box is sought, so each frame is painted with its own regions
  // only.
  if (mode != records::HideFaces::off) {
    std::vector<std::optional<PercentBox>> webcams;
    for (const auto& list : regions) webcams.push_back(first_webcam(list));
    recurring = find_recurring_webcam_box(webcams);
  }
  using Painted = std::expected<bool, jobs::StageError>;
  std::vector<std::optional<Painted>> painted(frames.size());
  run_in_flight<Painted>(
      frames.size(), kPaintersAtOnce,
      [&](size_t i, const util::CancelToken&) {
        return paint_frame(context.job_dir, frames[i], regions[i], recurring, mode, originals);
      },
      [&](size_t i, Painted result) {
        // Stored by index and always continued, so one failed frame does not stop the others, and
        // the loop below can report errors in list order whatever order the painters finish in.
        painted[i] = std::move(result);
        return true;
      });
  size_t edited = 0;
  for (const std::optional<Painted>& result : painted) {
    // Two layers: `*result` is the outcome of the frame and `**result` says whether anything was
    // painted. The slot itself is not tested, so the callback above must have filled each one.
    if (!*result) return std::unexpected(result->error());
    if (**result) ++edited;
  }
  return edited;
}

}  // namespace

std::expected<void, jobs::StageError> hide_faces_in_frames(
    ai::AiRouter& router, const media::FaceDetector& detector, jobs::StageContext& context,
    std::span<const media::FrameRecord> frames) {
  const std::filesystem::path originals = context.job_dir / kOriginalsFolder;
  std::error_code ec;
  std::filesystem::create_directories(originals, ec);
  if (ec) return std::unexpected(jobs::StageError::permanent(ec.message()));

  using Checked = std::expected<std::vector<PrivacyRegion>, jobs::StageError>;
  const records::Job& job = context.job;
  std::vector<std::vector<PrivacyRegion>> regions(frames.size());
  std::optional<jobs::StageError> failure;
  size_t checked = 0;
  const LocalFaceSearch faces(detector);
  // This completer exists only to ask how many requests may run side by side; each check below
  // makes its own, tied to its own cancel token.
  const size_t at_once =
      RoutedCompleter(router, context).most_at_once(ai::RouteStep::describe_frames);
  run_in_flight<Checked>(
      frames.size(), at_once,
      [&](size_t i, const util::CancelToken& abandoned) {
        // A stop request ends the checks in flight too.
        util::CancelToken cancel(
            [&, abandoned] { return context.control->stop_requested() || abandoned.cancelled(); });
        RoutedCompleter completer(router, context, cancel);
        return check_frame_privacy(completer, faces, job.options, frames[i], context.job_dir,
                                   originals);
      },
      [&](size_t i, Checked result) {
        if (!result) {
          // Returning false ends the run at the first failed check. `failure`, `regions` and
          // `checked` need no lock, since results are handled on the caller's thread.
          failure = std::move(result.error());
          return false;
        }
        regions[i] = std::move(*result);
        ++checked;
        // Counts finished checks instead of using the index, so progress rises steadily even when
        // frames finish out of order.
        jobs::report_progress(context, static_cast<double>(checked) / frames.size(),
                              fmt::format("checking screenshots {}/{}", checked, frames.size()));
        return true;
      });
  // Leaves before any painting, so a failed check changes no frame file; copies already made stay
  // and are used by the next run.
  if (failure) return std::unexpected(*failure);

  auto edited = paint_frames(context, frames, regions, originals);
  if (!edited) return std::unexpected(edited.error());
  jobs::report_progress(
      context, 1.0, fmt::format("screenshots checked, {} of {} edited", *edited, frames.size()));
  return {};
}

}  // namespace quillory::pipeline
