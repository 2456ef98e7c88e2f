#include "media/face_detector.hpp"

#include <opencv2/core/core_c.h>  // CV_AUTOSTEP

#include <algorithm>
#include <cmath>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <optional>
#include <string>

#include "media/pixel_memory.hpp"

// The frontal-face cascade, copied into the program's read-only data when it
// is built; its path comes from the build.
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".global quillory_face_cascade_begin\n"
    ".hidden quillory_face_cascade_begin\n"
    "quillory_face_cascade_begin:\n"
    ".incbin \"" QUILLORY_FACE_CASCADE_PATH
    "\"\n"
    ".global quillory_face_cascade_end\n"
    ".hidden quillory_face_cascade_end\n"
    "quillory_face_cascade_end:\n"
    ".popsection\n");

extern "C" const char quillory_face_cascade_begin[];
extern "C" const char quillory_face_cascade_end[];

namespace quillory::media {
namespace {

// OpenCV's buffers from the pictures' own memory: the enlarged copy and the
// cascade's pyramid (some 40 MB, made afresh for each new picture size) are
// otherwise filled page by page, which on a virtual machine costs more than
// the search itself. Small buffers keep OpenCV's own aligned allocation.
class PixelMatAllocator final : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag, cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) {
        if (data && step[i] != CV_AUTOSTEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= static_cast<size_t>(sizes[i]);
    }
    auto* u = new cv::UMatData(this);  // NOLINT: OpenCV takes it back in deallocate
    u->data = u->origdata = data ? static_cast<uchar*>(data) : allocate_buffer(total);
    u->size = total;
    if (data) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
    return u != nullptr;
  }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
      if (u->size >= kPixelMappingFrom) {
        free_pixels(u->origdata, u->size);
      } else {
        cv::fastFree(u->origdata);
      }
    }
    delete u;  // NOLINT: made in allocate
  }

 private:
  static uchar* allocate_buffer(size_t bytes) {
    if (bytes >= kPixelMappingFrom) return static_cast<uchar*>(allocate_pixels(bytes));
    return static_cast<uchar*>(cv::fastMalloc(bytes));
  }
};

// Makes PixelMatAllocator OpenCV's default, once per process: the face
// detector is the program's only user of OpenCV.
void use_pixel_memory_for_opencv() {
  static PixelMatAllocator allocator;
  static std::once_flag once;
  std::call_once(once, [] { cv::Mat::setDefaultAllocator(&allocator); });
}

// The cascade's window is 24 pixels, but it finds a face reliably only from
// about this size on (a sweep of small webcam insets missed most faces of
// 20 to 24 pixels searched at window size).
constexpr double kReliableFace = 40;

class CascadeFaceDetector final : public FaceDetector {
 public:
  explicit CascadeFaceDetector(FaceDetectorSettings settings) : settings_(settings) {
    use_pixel_memory_for_opencv();
  }

  std::vector<FaceBox> detect(const Picture& grey) const override {
    std::lock_guard lock(mu_);
    try {
      return detect_or_throw(grey);
    } catch (...) {
      // cv::Exception and std::bad_alloc alike: the detector found nothing.
      return {};
    }
  }

 private:
  // The cascade, parsed now unless an earlier call did. Requires: mu_ held.
  cv::CascadeClassifier* loaded_cascade() const {
    if (cascade_) return &*cascade_;
    cv::CascadeClassifier cascade;
    std::string text(quillory_face_cascade_begin,
                     static_cast<size_t>(quillory_face_cascade_end - quillory_face_cascade_begin));
    cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!storage.isOpened() || !cascade.read(storage.getFirstTopLevelNode()) || cascade.empty())
      return nullptr;
    return &cascade_.emplace(std::move(cascade));
  }

  // Requires: mu_ held.
  std::vector<FaceBox> detect_or_throw(const Picture& grey) const {
    if (grey.empty() || grey.format() != PixelFormat::grey) return {};
    cv::CascadeClassifier* cascade = loaded_cascade();
    if (!cascade) return {};

    // OpenCV only reads, so the const pixels are safe behind a Mat header.
    cv::Mat picture(static_cast<int>(grey.height()), static_cast<int>(grey.width()), CV_8UC1,
                    const_cast<std::uint8_t*>(grey.pixels().data()));
    // Faces below the size the cascade finds reliably are searched on an
    // enlarged copy, so the smallest face the settings name is found.
    double enlarge = std::max(1.0, kReliableFace / std::max<std::uint32_t>(settings_.min_face, 1));
    cv::Mat searched = picture;
    if (enlarge > 1.0)
      cv::resize(picture, searched, cv::Size(), enlarge, enlarge, cv::INTER_LINEAR);
    int min_side = static_cast<int>(std::lround(settings_.min_face * enlarge));

    // Each level of the cascade's pyramid is 1 / scale factor of the one
    // before; the cascade's confidence is how many neighbouring windows agree.
    double scale_factor = 1.0 / std::clamp(settings_.pyramid_scale, 0.5, 0.99);
    int neighbours = std::max(1, static_cast<int>(std::lround(settings_.score_threshold)));
    std::vector<cv::Rect> found;
    cascade->detectMultiScale(searched, found, scale_factor, neighbours, 0,
                              cv::Size(min_side, min_side));

    std::vector<FaceBox> faces;
    faces.reserve(found.size());
    for (const cv::Rect& r : found) {
      faces.push_back({static_cast<std::int32_t>(std::floor(r.x / enlarge)),
                       static_cast<std::int32_t>(std::floor(r.y / enlarge)),
                       static_cast<std::uint32_t>(std::lround(r.width / enlarge)),
                       static_cast<std::uint32_t>(std::lround(r.height / enlarge))});
    }
    return faces;
  }

  const FaceDetectorSettings settings_;
  mutable std::mutex mu_;  // held for a whole detect(); guards cascade_
  mutable std::optional<cv::CascadeClassifier> cascade_;
};

}  // namespace

std::unique_ptr<FaceDetector> new_cascade_face_detector(FaceDetectorSettings settings) {
  return std::make_unique<CascadeFaceDetector>(settings);
}

}  // namespace quillory::media
