// The section shown in place of one that could not be written: its
// outline's key points and frames, cleaned like any written section.
// Pure; any thread.
#pragma once

#include <span>
#include <string_view>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "text/language.hpp"
#include "text/term_context.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::text {

// The job's material the section clean-up reads beside the run's terms.
struct SectionSources {
  std::string_view screen_text;                // the section's screen text, echoes of it go
  std::span<const media::FrameRecord> frames;  // all of the job's frames
  std::span<const media::Segment> segments;    // all of the transcript's segments
};

// The section shown when writing it failed for good: the outline section's
// id, heading and range, one list of its key points followed by the figure
// of each of its frames, cleaned with clean_section_blocks for its range
// widened by 10,000 ms on each side and tidied (tidy_section); a heading that
// is only a structure word is replaced by one made from the first
// paragraph when that gives one. Its one warning names `error`. Sentences
// are cut by the rules of `language`, the article's.
writing::ArticleSection key_point_fallback_section(
    const writing::OutlineSection& outline, std::span<const media::FrameRecord> section_frames,
    std::string_view error, const TermContext& context, const SectionSources& sources,
    const Language& language);

}  // namespace quillory::text
