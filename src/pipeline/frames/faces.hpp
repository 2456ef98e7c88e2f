// Face location and face hiding: what must be hidden in each frame picture
// before it can appear in an article, and the painting that hides it.
//
// Location (locate_frame_regions) always reads the frame's untouched copy in
// "frames_original" and combines three sources: the vision model asked with
// "frame_locate" (labelled boxes in pixels of the picture sent, at most 896
// wide), the local face detector (when faces are hidden), and a person
// rule: a frame whose description shows a person but where no face or
// webcam was found is asked again, twice at most, and failing that is
// hidden whole. Every face the model reported is kept; the detector's faces
// are added to them. When faces are hidden and the model gave no usable
// answer, the whole frame is hidden: a frame is never published unchecked.
//
// Hiding (hide_faces_in_frames) keeps a byte-for-byte copy of every frame in
// "frames_original" under the frame's id ("{id}.jpg") the first time it sees
// it (never replaced, never named by a frame record), checks the frames (up
// to 4 at once when the frame steps go to the cloud, the local face search
// taking one frame at a time), covers a webcam overlay that recurs in
// most frames also where it was missed, and repaints every frame file from
// its copy, so a second run gives the same pictures. It changes picture
// files only.
//
// Warnings go to "quillory_lib::pipeline::frame_privacy". The checks and
// the painting run on threads of their own; the results are handled on the
// caller's thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/router.hpp"
#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "media/face_detector.hpp"
#include "media/frame_record.hpp"
#include "media/image.hpp"
#include "media/paint.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/frames/describe.hpp"
#include "records/job.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kOriginalsFolder = "frames_original";

enum class RegionLabel { face, webcam, other };

// A rectangle to hide, in percent of the picture. Regions that leave face
// location are finite, left and top within 0..99, width and height above 0,
// left + width and top + height at most 100.
struct PrivacyRegion {
  RegionLabel label = RegionLabel::other;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  media::PercentBox box() const { return {left, top, width, height}; }
  bool operator==(const PrivacyRegion&) const = default;
};

// One box of the model's reply: two opposite corners in pixels.
struct RegionReply {
  std::string label;
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};
struct LocateReply {
  std::vector<RegionReply> regions;
};

inline constexpr std::array<VisionAttempt, 2> kLocateAttempts = {{{0.0f, 600}, {0.3f, 2500}}};

// Tested in this order against the lower-cased caption.
inline constexpr std::array<std::string_view, 11> kPersonWords = {
    "person", "speaker", "presenter", "man ",     "woman",   " face",
    "camera", "webcam",  "people",    "portrait", "headshot"};

// The detector sees the picture at most this wide.
inline constexpr uint32_t kDetectorWidth = 1000;

// ---- location ----

// The "frame_locate" request (schema "regions", light), or the renderer's message.
std::expected<ai::ChatRequest, std::string> build_frame_locate_request(
    std::string jpeg_base64, uint32_t width, uint32_t height, bool hide_faces,
    std::string_view extra, float temperature, uint32_t max_tokens);

// The whole reply text as {"regions": [...]}: white space around it only;
// a missing or repeated key fails.
std::expected<LocateReply, util::JsonError> parse_locate_reply(std::string_view reply);

// The entry in percent of a width × height picture (corners in either
// order); none when a value is not finite or the box is narrower or lower
// than 1.5 percent. left and top are clamped to 0..99, then width and
// height to what is left of 100. Exactly "face" and "webcam" keep their
// label; any other text is `other`.
std::optional<PrivacyRegion> region_to_percent_box(const RegionReply& entry, uint32_t width,
                                                   uint32_t height);

// The picture the detector searches: grey, and when wider than 1000 pixels
// resized (triangle) to 1000 wide, aspect kept.
media::Picture detector_picture(const media::Picture& picture);

// The detector's faces in percent of the picture (searched as
// detector_picture), in the detector's order; boxes below 1 percent wide
// or high are dropped. Never fails.
std::vector<media::PercentBox> detect_faces_locally(const media::FaceDetector& detector,
                                                    const media::Picture& picture);

// The local detector for checks that run side by side: it searches one
// frame at a time, because a search holds the cascade's pyramid (some 40 MB)
// and keeps the processors busy by itself; the checks make their
// detector pictures beside it. Any thread; the detector must outlive it.
class LocalFaceSearch {
 public:
  explicit LocalFaceSearch(const media::FaceDetector& detector) : detector_(detector) {}

  // The detector's faces in `searched`, a detector_picture, as
  // detect_faces_locally gives them.
  std::vector<media::PercentBox> faces_in(const media::Picture& searched) const;

 private:
  const media::FaceDetector& detector_;
  mutable std::mutex mu_;  // held for the detector's search
};

// Appends a `face` region for every detector box, enlarged by a quarter of
// its size on each side and cut at the picture's edges. The model's regions
// all stay, faces included.
void merge_detected_faces(std::vector<PrivacyRegion>& regions,
                          std::span<const media::PercentBox> faces);

// True when the frame type is exactly "person_talking" or the lower-cased
// caption holds one of kPersonWords.
bool shows_person(const media::FrameRecord& frame);

// The model's answer to one face check: its regions, or, when neither
// attempt gave a usable answer, no regions and the last error.
struct ModelCheck {
  std::vector<PrivacyRegion> regions;
  std::optional<ai::AiError> failed;
};

// Asks the model at most twice (kLocateAttempts) about the prepared picture
// (base64 JPEG of width × height). Errors are only auth, privacy and other
// (the router's, at once, or the renderer's); every other failure goes on
// to the next attempt and, after the last, into ModelCheck::failed. An
// unparseable reply is logged. An empty list is an answer.
std::expected<ModelCheck, ai::AiError> face_check_by_model(Completer& completer,
                                                           const std::string& jpeg_base64,
                                                           uint32_t width, uint32_t height,
                                                           const records::JobOptions& options);

// The regions to hide in one frame, found from its untouched copy. Errors,
// all permanent: the copy's read error; "could not read a frame: " and the
// decoder's text (nothing is sent); the user sentence of a model error.
std::expected<std::vector<PrivacyRegion>, jobs::StageError> locate_frame_regions(
    Completer& completer, const LocalFaceSearch& faces, const records::JobOptions& options,
    const media::FrameRecord& frame, const std::filesystem::path& original);

// ---- hiding ----

// Intersection over union of two boxes; 0 when they do not overlap.
double box_overlap(const media::PercentBox& a, const media::PercentBox& b);

// The value at index ⌊n / 2⌋ after sorting. Requires: values not empty.
double median_of(std::vector<double> values);

// For each frame its first webcam box or none: the median box of the
// largest cluster of boxes overlapping one box by 0.5 or more (a later
// reference wins a tie), when the cluster holds at least 2 boxes and at
// least 60 percent of the frames; else none.
std::optional<media::PercentBox> find_recurring_webcam_box(
    std::span<const std::optional<media::PercentBox>> boxes);

// Paints one region of an RGBA picture in place: widened by 35 percent of
// its size on each side for a face, 8 percent otherwise; the logo for faces
// and webcams when the mode is logo, the mosaic in every other case.
void hide_region(media::Picture& picture, const PrivacyRegion& region, records::HideFaces mode);

// The picture as an RGB JPEG of quality 90, replacing the file; the
// encoder's or the writer's text on failure.
std::expected<void, std::string> write_frame_jpeg(const media::Picture& picture,
                                                  const std::filesystem::path& path);

// Makes the frame's untouched copy in `originals` unless one exists, then
// locates its regions. Errors, permanent: the frame's path outside "frames";
// "could not back up a frame: " and the reason; those of locate_frame_regions.
std::expected<std::vector<PrivacyRegion>, jobs::StageError> check_frame_privacy(
    Completer& completer, const LocalFaceSearch& faces, const records::JobOptions& options,
    const media::FrameRecord& frame, const std::filesystem::path& job_dir,
    const std::filesystem::path& originals);

// Checks and paints every frame of the list. Reports "checking screenshots
// {n}/{total}" after each check and "screenshots checked, {e} of {total}
// edited" at the end. Errors: creating "frames_original" (permanent, the
// system's text); the first failed check (nothing is painted then);
// "could not read a frame: …" or "could not save a frame: …" (retryable)
// while painting, that of the first such frame in list order (up to four
// frames are painted at once, so frames on either side of it may be
// painted already). Never looks at the job's stop request.
std::expected<void, jobs::StageError> hide_faces_in_frames(
    ai::AiRouter& router, const media::FaceDetector& detector, jobs::StageContext& context,
    std::span<const media::FrameRecord> frames);

}  // namespace quillory::pipeline
