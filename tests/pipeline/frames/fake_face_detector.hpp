// A FaceDetector for tests: gives its scripted boxes and records the size of
// every picture it was shown.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "media/face_detector.hpp"

namespace quillory::pipeline {

class FakeFaceDetector final : public media::FaceDetector {
 public:
  explicit FakeFaceDetector(std::vector<media::FaceBox> faces = {}) : faces_(std::move(faces)) {}
  FakeFaceDetector(const FakeFaceDetector&) = delete;
  FakeFaceDetector& operator=(const FakeFaceDetector&) = delete;

  std::vector<media::FaceBox> detect(const media::Picture& grey) const override {
    std::lock_guard lock(mu_);
    seen_.emplace_back(grey.width(), grey.height());
    grey_only_ = grey_only_ && grey.format() == media::PixelFormat::grey;
    return faces_;
  }

  void set_faces(std::vector<media::FaceBox> faces) {
    std::lock_guard lock(mu_);
    faces_ = std::move(faces);
  }

  std::vector<std::pair<uint32_t, uint32_t>> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  bool grey_only() const {
    std::lock_guard lock(mu_);
    return grey_only_;
  }

 private:
  mutable std::mutex mu_;  // guards the members below
  std::vector<media::FaceBox> faces_;
  mutable std::vector<std::pair<uint32_t, uint32_t>> seen_;
  mutable bool grey_only_ = true;
};

}  // namespace quillory::pipeline
