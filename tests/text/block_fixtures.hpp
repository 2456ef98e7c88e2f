// Small blocks and frames the section tests build their cases from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "media/frame_record.hpp"
#include "text/blocks.hpp"

namespace quillory::text::fixtures {

// A paragraph of `n` words that no text pass changes.
inline Paragraph words(std::size_t n, std::string_view word = "alpha") {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ' ';
    text += word;
  }
  return Paragraph{text};
}

inline media::FrameRecord frame(std::string id, int64_t ms,
                                std::optional<std::string> caption = std::nullopt,
                                std::optional<std::string> visible = std::nullopt) {
  media::FrameRecord f;
  f.id = std::move(id);
  f.timestamp_ms = ms;
  f.caption = std::move(caption);
  f.visible_text = std::move(visible);
  return f;
}

}  // namespace quillory::text::fixtures
