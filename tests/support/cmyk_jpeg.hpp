// A four-component JPEG made with TurboJPEG (YCCK with an Adobe marker, as
// print tools write them), for the tests of pictures our encoder never
// makes. The pixel values are stored as given, one C, M, Y, K byte each.
#pragma once

#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillory::testing {

inline std::string cmyk_jpeg(int width, int height, std::array<std::uint8_t, 4> cmyk) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), cmyk.begin(), cmyk.end());
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_CMYK, &out, &size,
                             TJSAMP_444, 95, 0);
  std::string bytes = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
  tjFree(out);
  tjDestroy(handle);
  if (bytes.empty()) throw std::runtime_error("TurboJPEG could not make a CMYK JPEG");
  return bytes;
}

}  // namespace quillory::testing
