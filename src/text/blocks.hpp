// Stand-in records for the blocks of an article section, as the text passes
// see them, until the article's own typed records exist. Same variants, in
// the same order, with the same fields (snake_case here, camelCase in JSON),
// so the passes can switch to the real `Block` by changing this one header.
// Plain values; no JSON form of their own.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quillory::text {

struct Paragraph {
  std::string text;
  bool operator==(const Paragraph&) const = default;
};

struct Figure {
  std::string frame_id;  // id of one of the job's frames
  std::string caption;
  std::string alt;  // the picture's alternative text
  bool operator==(const Figure&) const = default;
};

struct List {
  std::vector<std::string> items;
  bool operator==(const List&) const = default;
};

struct Heading {
  std::uint8_t level = 3;  // sub-heading level, 3 or 4 in written articles
  std::string text;
  bool operator==(const Heading&) const = default;
};

struct Quote {
  std::string text;
  std::int64_t timestamp_ms = 0;  // where it is spoken, ms from the start of the video
  bool operator==(const Quote&) const = default;
};

using Block = std::variant<Paragraph, Figure, List, Heading, Quote>;

}  // namespace quillory::text
