// The language a text is written in, as the text passes take it: rules
// built on English words, capitals or abbreviations run only on English
// text, and the others follow ICU's rules for the language (util/unicode).
//
// The language is the primary subtag of its code, lower-cased ("pt-BR" and
// "PT" are "pt"; "nb" and "nn" are "no", as the program names Norwegian).
// An empty code is English, the language a job falls back to when none is
// known. Value type; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillory::text {

class Language {
 public:
  explicit Language(std::string_view code);
  static Language english() { return Language("en"); }

  // "en", "de", "ja": the code ICU's locale-dependent rules take.
  const std::string& code() const { return code_; }
  bool is_english() const { return code_ == "en"; }
  bool operator==(const Language&) const = default;

 private:
  std::string code_;
};

// Whether the article is written in another language than the one spoken
// in the video (prompts::ArticleLanguage::translating of the job).
enum class Translating { no, yes };

}  // namespace quillory::text
