// Frontal faces in a grey picture, found by a detector on this computer.
//
// FaceDetector is the seam: the program uses the cascade detector built on
// OpenCV's frontal-face Haar cascade, which is compiled into the program (no
// file is read at run time); tests use a scripted fake. The cascade is
// parsed by the first call that needs it (about 50 ms) and kept; any thread
// may call detect(), and the calls run one at a time, since one search
// holds the picture's whole pyramid, some 40 MB for a frame. Detection never
// fails: a cascade that does not load (it is tried again on the next call),
// or an error inside OpenCV, gives no faces. Making the first cascade
// detector makes OpenCV take its large buffers from pixel memory
// (media/pixel_memory.hpp) for the rest of the process: the face detector is
// the program's only user of OpenCV.
//
// How the cascade takes the settings: a smallest face below 40 pixels (the
// size from which the cascade, trained on a 24-pixel window, finds faces
// reliably) is searched on a copy enlarged by 40 / min_face; the pyramid
// factor becomes the cascade's scale factor 1 / pyramid_scale; the
// score threshold, rounded, is the number of neighbouring hits a face needs
// (the cascade gives no score of its own). The cascade slides its window by
// a step of its own (2 pixels of each level, finer than 4), which cannot be
// set, so step_x and step_y are not used.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/image.hpp"

namespace quillory::media {

// One face, in pixels of the picture searched.
struct FaceBox {
  std::int32_t x = 0;  // left column; may lie left of the picture
  std::int32_t y = 0;  // top row; may lie above the picture
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FaceBox&) const = default;
};

struct FaceDetectorSettings {
  std::uint32_t min_face = 20;     // smallest face side looked for, pixels
  double score_threshold = 2.0;    // confidence a face needs
  double pyramid_scale = 1 / 1.1;  // size ratio of one pyramid level to the one before
  std::uint32_t step_x = 4;        // window step across, pixels
  std::uint32_t step_y = 4;        // window step down, pixels
};

class FaceDetector {
 public:
  virtual ~FaceDetector() = default;
  // The faces of an 8-bit grey picture, in the detector's order.
  // Requires: grey.format() == PixelFormat::grey.
  virtual std::vector<FaceBox> detect(const Picture& grey) const = 0;
};

// The built-in cascade detector with these settings.
std::unique_ptr<FaceDetector> new_cascade_face_detector(FaceDetectorSettings settings = {});

}  // namespace quillory::media
