// Which verdict statements an article may copy word for word, the rule
// both write paths follow for the verdicts (the fast path: its facts): the
// statements are in the video's language, so a translated article copies
// none of them, neither as a list of its own nor added to its sections or
// cons. The value says which case holds, so a translated article is never
// taken for a video that named no verdict, though neither leaves anything
// to copy.
//
// A view: borrows the verdicts, which must outlive it. Any thread.
#pragma once

#include <span>

#include "text/language.hpp"
#include "writing/planning.hpp"

namespace quillory::text {

class CopiedVerdicts {
 public:
  enum class Case {
    copied,      // every statement may be copied
    none_named,  // the video named no verdict
    translated,  // the statements are in another language than the article's
  };

  // None named.
  CopiedVerdicts() = default;
  CopiedVerdicts(std::span<const writing::Verdict> verdicts, Translating translating)
      : verdicts_(translating == Translating::yes ? std::span<const writing::Verdict>{} : verdicts),
        case_(translating == Translating::yes ? Case::translated
              : verdicts.empty()              ? Case::none_named
                                              : Case::copied) {}

  Case which() const { return case_; }
  // The verdicts whose statements may be copied: all of them, or none
  // unless copied.
  std::span<const writing::Verdict> verdicts() const { return verdicts_; }

 private:
  std::span<const writing::Verdict> verdicts_;
  Case case_ = Case::none_named;
};

}  // namespace quillory::text
