// Clean-up of the texts that describe a frame: figure captions, person
// phrases in captions, parts of a frame's visible text that repeat the
// speech, and dummy parts of the visible text.
//
// Searches for the fixed phrases run on the lower-cased copy (full mapping,
// root locale) and cut the text itself at the same character. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillory::text {

// Cuts a praising tail (", useful for …"), removes an opener that narrates
// the frame ("the frame shows "), upper-cases the next character and ends a
// non-empty caption with the full stop of the script of its last letter,
// after any closing brackets and quotes: "。" for Han and kana, "।" for
// Devanagari, none for Thai and Lao, "." otherwise (a Latin last letter
// decides only when the caption holds no more letters of other scripts:
// "料金ページのPro" takes "。"). A caption whose last mark before its
// closing brackets and quotes ends a sentence ("?", "！", "。", "।", "؟",
// Greek ";", "…") gains nothing.
std::string clean_caption(std::string_view caption);

// Cuts the caption before the first ", with " (else " with ") whose rest
// names a person, camera or call, ending the head with "."; otherwise the
// caption unchanged.
std::string strip_person_from_caption(std::string_view caption);

// The " | "-separated pieces of the text without the pieces of four or more
// words whose word keys the reference mostly holds (text_containment of
// 0.75 or more), joined with " | ".
std::string drop_covered_parts(std::string_view text, std::string_view reference);

// The pieces of a visible text (cut at "|", ";" and line feeds), trimmed,
// without empty pieces and pieces made only of dummy words ("lorem", "test",
// single letters, fillers), joined with " | ".
std::string clean_visible_text(std::string_view text);

}  // namespace quillory::text
