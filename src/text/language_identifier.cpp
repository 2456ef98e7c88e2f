#include "text/language_identifier.hpp"

// CLD2's header needs these before it (it uses both without including them).
#include <cstdio>
#include <vector>
// clang-format off
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
// clang-format on

#include <climits>
#include <string>

namespace quillory::text {
namespace {

// CLD2 names Hebrew by its withdrawn code; every other code it gives for
// the program's languages is the current one.
std::string current_code(CLD2::Language language) {
  const std::string code = CLD2::LanguageCode(language);
  return code == "iw" ? "he" : code;
}

}  // namespace

IdentifiedLanguages Cld2Identifier::identify(std::string_view text) const {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  CLD2::Language languages[3];
  int percents[3] = {};
  double scores[3] = {};
  int text_bytes = 0;
  bool reliable = false;
  int valid_bytes = 0;
  CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), static_cast<int>(text.size()),
                                          /*is_plain_text=*/true, &hints, /*flags=*/0, languages,
                                          percents, scores, nullptr, &text_bytes, &reliable,
                                          &valid_bytes);
  if (valid_bytes < static_cast<int>(text.size())) return {};
  IdentifiedLanguages out;
  for (int i = 0; i < 3; ++i) {
    if (languages[i] == CLD2::UNKNOWN_LANGUAGE || percents[i] <= 0) continue;
    out.shares.push_back({current_code(languages[i]), percents[i]});
  }
  out.reliable = reliable && !out.shares.empty();
  return out;
}

const LanguageIdentifier& installed_language_identifier() {
  static const Cld2Identifier identifier;
  return identifier;
}

}  // namespace quillory::text
