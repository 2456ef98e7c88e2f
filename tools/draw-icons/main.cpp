// draw-icons <folder>: writes the icon set, drawn from the logo, as
// "32x32.png", "128x128.png" and "128x128@2x.png" (256 pixels) into <folder>.
// A build tool; exits 1 with a sentence on standard error when a file cannot
// be written.
#include <cstdio>
#include <filesystem>

#include "draw-icons/logo.hpp"
#include "media/image.hpp"
#include "util/fsio.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw-icons <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct Icon {
    const char* name;
    std::uint32_t size;
  };
  for (const Icon icon :
       {Icon{"32x32.png", 32}, Icon{"128x128.png", 128}, Icon{"128x128@2x.png", 256}}) {
    auto png = quillory::media::encode_png(quillory::icons::draw_logo(icon.size));
    if (!png) {
      std::fprintf(stderr, "draw-icons: %s\n", png.error().c_str());
      return 1;
    }
    auto written = quillory::util::write_file_atomic(folder / icon.name, *png);
    if (!written) {
      std::fprintf(stderr, "draw-icons: %s\n", written.error().text().c_str());
      return 1;
    }
  }
  return 0;
}
