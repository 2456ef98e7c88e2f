// The 26 prompt templates compiled into the program, in their fixed order.
// The texts are CR LF text files under templates/, embedded byte for byte
// when the program is built; nothing is read at run time. Constant data;
// any thread.
#pragma once

#include <span>
#include <string_view>

namespace quillory::prompts {

struct NamedTemplate {
  std::string_view name;
  std::string_view text;
};

// system, frame_describe, frame_locate, topics_window, topics_reduce,
// outline, frame_pick, write_section, intro_conclusion, repair,
// ground_check, quote_check, keyword_translate, transcript_fix,
// review_section, audit_framing, verdicts, cohere_section, extras,
// price_read, proofread, faq, facts, pick_lines, fast_article,
// caption_translate.
std::span<const NamedTemplate> template_table();

}  // namespace quillory::prompts
