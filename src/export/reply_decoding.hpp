// Every reading of a text that a peer may have encoded, layer over layer:
// the login check compares these, not the bytes it was sent.
//
// A text's readings are the text itself and what decoding uncovers, each
// layer as deep as it goes: percent escapes (either case, any depth),
// quoted-printable escapes and soft line breaks, JSON string escapes ("\/",
// "\uXXXX" with surrogate pairs), HTML character references (decimal or hex
// with any number of leading zeros, the names of ASCII punctuation; any
// other name reads as a space), and the bytes of every run of Base64,
// Base64url or hex digits (white space inside a run skipped, each possible
// alignment tried), whose bytes are read the same way. Decoding is bounded
// by the text's size, and readings are made one at a time, as the walk
// goes, so a caller that finds what it looks for stops the decoding.
// The projection the login check compares readings on is here too. Pure
// functions; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::exports {

enum class ReadingsEnd {
  all_read,    // every reading was offered
  stopped,     // the visitor asked to stop
  past_bound,  // the readings would pass the bound (a caller unsure of the text treats it as
               // suspect)
};

// Called with each reading, the text first; true stops the walk there. A
// reading lives only for the call.
using ReadingVisitor = std::function<bool(std::string_view reading)>;

ReadingsEnd visit_readings(std::string_view text, const ReadingVisitor& visit);

// A text's letters and digits after NFKC case folding (so case, spaces,
// zero-width characters, soft hyphens and punctuation are gone), and where
// its words begin and end.
struct Projection {
  std::u32string chars;
  std::vector<bool> boundary;  // [i]: other text (or nothing) stood before chars[i]; size + 1
};
Projection projected(std::string_view text);

}  // namespace quillory::exports
