// Runs the calling thread under the German locale, whose decimal point is a
// comma, for as long as the object lives: what the desktop program's
// start-up (setlocale with the user's settings) does to a German user's
// process. Locale-dependent number reading (strtod, printf) then reads
// "0.75" as 0, so a reader that passes under it is locale-free.
//
// The locale is compiled by the comma_locale fixture; a target that uses
// this header calls quillory_use_fixtures(<target> comma_locale).
#pragma once

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "fixtures/built_fixtures.hpp"

namespace quillory::testing {

class CommaDecimalLocale {
 public:
  CommaDecimalLocale() {
    // LOCPATH is read once, while the locale loads; the old value returns.
    const char* old = std::getenv("LOCPATH");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LOCPATH", fixture_file("locales").c_str(), 1);
    locale_ = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    saved ? ::setenv("LOCPATH", saved->c_str(), 1) : ::unsetenv("LOCPATH");
    if (locale_ == static_cast<locale_t>(nullptr))
      throw std::runtime_error("the comma_locale fixture cannot be loaded");
    previous_ = ::uselocale(locale_);
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 0.75);
    if (std::string(text) != "0,75") throw std::runtime_error("the locale has no decimal comma");
  }
  ~CommaDecimalLocale() {
    ::uselocale(previous_);
    ::freelocale(locale_);
  }
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

 private:
  locale_t locale_;
  locale_t previous_;
};

}  // namespace quillory::testing
