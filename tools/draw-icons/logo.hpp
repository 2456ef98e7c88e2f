// The application's logo as the icon set shows it: the document tile with
// its sheet, play disc, text lines and pencil, drawn from its geometry on a
// 1024 × 1024 view box. Pure; any thread.
#pragma once

#include <cstdint>

#include "media/image.hpp"

namespace quillory::icons {

// The logo with its tile at `size` × `size` RGBA pixels, each pixel the mean
// of an 8 × 8 grid of samples; outside the tile's rounded corners it is
// transparent. Requires: size > 0.
media::Picture draw_logo(std::uint32_t size);

}  // namespace quillory::icons
