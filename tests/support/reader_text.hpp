// How the shared article check reads a text as a reader compares two of
// them: by its words, whatever the case, the punctuation or the way a
// number is written, and past the product's name ("There is no Pinbox app
// for Linux yet." says what "There is no app for Linux yet." says).
//
// Words are ICU's (util::unicode::segment_words: dictionary words in
// Chinese, Japanese and Thai), in lower case. A number is its digits
// ("42,000" is "42000"); in English, number words are read as the number
// they say: "six hundred" is "600", "one hundred and twenty" is "120",
// "forty two thousand" is "42000", and a year said in two halves
// ("twenty twenty one", "nineteen ninety") is "2021" and "1990". Other
// languages keep their words as they are.
//
// Sentences end at ".", "!" or "?" before white space, and at "。", "！",
// "？" or "؟"; a number's dot is no end in German ("am 3. Mai").
// Pure functions; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::testing {

class ReaderText {
 public:
  // `language`: the article's code ("en", "de", …); `names`: the names a
  // reader reads past.
  ReaderText(std::string_view language, std::span<const std::string> names);

  std::vector<std::string> words(std::string_view text) const;
  // The words joined with single spaces.
  std::string key(std::string_view text) const;
  std::vector<std::string> sentences(std::string_view text) const;

 private:
  std::vector<std::string> plain_words(std::string_view text) const;

  bool english_ = false;
  bool ordinal_dots_ = false;
  std::vector<std::vector<std::string>> names_;  // each name's words
};

}  // namespace quillory::testing
