// Which language a text is written in, as a language identifier tells it:
// the real one is the Compact Language Detector 2 (libcld2), the tests'
// fakes answer from a script.
//
// Codes are lower-case ISO 639-1 codes with the identifier's script
// subtag where it has one ("zh-Hant"); CLD2's own old codes are given in
// their current form ("iw" as "he"). Stateless and const: any thread, any
// number at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {

// One of the languages found in a text and its share of the text's letters.
struct LanguageShare {
  std::string code;  // "pl", "en", "zh-Hant"
  int percent = 0;   // 0..100
  bool operator==(const LanguageShare&) const = default;
};

struct IdentifiedLanguages {
  std::vector<LanguageShare> shares;  // the main language first; at most three
  bool reliable = false;              // whether the identifier stands by the main one
  bool operator==(const IdentifiedLanguages&) const = default;
};

class LanguageIdentifier {
 public:
  virtual ~LanguageIdentifier() = default;
  // The languages of a UTF-8 text. Ill-formed UTF-8, an empty text or one
  // the identifier cannot tell give no shares and reliable false. Never
  // fails.
  virtual IdentifiedLanguages identify(std::string_view text) const = 0;
};

// CLD2 on plain text, without hints: a hint sways it too far (Slovak text
// hinted as Czech comes back Czech, Traditional Chinese hinted as Chinese
// comes back Japanese).
class Cld2Identifier final : public LanguageIdentifier {
 public:
  IdentifiedLanguages identify(std::string_view text) const override;
};

// The program's identifier: one Cld2Identifier, which holds nothing.
const LanguageIdentifier& installed_language_identifier();

}  // namespace quillory::text
