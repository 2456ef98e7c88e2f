// KeyScrubber: cuts an API key out of texts that came from a provider.
//
// A provider may quote the key it was sent (error bodies, stream error
// events); every message derived from its replies goes through the scrubber
// of the key that was sent before it reaches an AiError, a log line or the
// database. The key, trimmed at both ends, at its start and at its end,
// each become "[key]". Holds copies of the key in memory only; a plain
// value, safe to share between threads once built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_error.hpp"

namespace quillory::ai {

inline constexpr std::string_view kKeyPlaceholder = "[key]";

class KeyScrubber {
 public:
  KeyScrubber() = default;  // cuts nothing: no key was sent
  explicit KeyScrubber(std::string_view key);

  std::string scrub(std::string text) const;
  // The same error with its text scrubbed.
  AiError scrub(AiError error) const;

 private:
  std::vector<std::string> forms_;  // distinct, not blank, longest first
};

}  // namespace quillory::ai
