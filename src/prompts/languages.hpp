// The languages an article can be written in, and the four language
// operations that the prompts and the writing stages share.
//
// Codes are the 33 two-letter codes of supported_languages(); a text that
// names no supported language is never an error, it simply yields nothing
// (or, for language_name, itself). All functions keep no state; the two that
// take a job folder read "transcript.json" and "source.json" from it on the
// calling thread and change nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillory::prompts {

struct Language {
  std::string_view code;  // "en"
  std::string_view name;  // "English"
};

// The 33 supported languages in their fixed order (the order in which names
// are compared).
std::span<const Language> supported_languages();

// A code or an English name (" EN-us ", "pt_BR", "Dutch", "nb-NO") as one of
// the 33 codes; "nb", "nn" and "norwegian" give "no". Nothing for any other
// text. Letter case is ignored by Unicode lower-casing (the Kelvin sign and
// "o" give "ko"), white space trimmed by the Unicode White_Space property.
std::optional<std::string> normalize_language_code(std::string_view text);

// The English name of a code or a code with a region ("zh-Hant" gives
// "Chinese", "nb" gives "Norwegian"); any other text is returned unchanged.
std::string language_name(std::string_view text);

// The language spoken in the video: `spoken_language` (the job's option)
// when it names a supported language, else the "language" of the job's
// transcript, else that of the video's information. A file that is
// missing or unreadable counts as not knowing.
std::optional<std::string> video_language(const std::optional<std::string>& spoken_language,
                                          const std::filesystem::path& job_folder);

// Which language an article is in, decided from the job's two options and
// the job folder's files. A stage decides it once and maps "unknown" to its
// own default where it uses it.
struct ArticleLanguage {
  std::optional<std::string> output;  // the output option, when it names a supported language
  std::optional<std::string> spoken;  // video_language

  // The output language, else the spoken one; nothing when neither is known.
  std::optional<std::string> code() const { return output ? output : spoken; }

  // True when an output language is asked for and the video is not known to
  // be in it: with the spoken language unknown, the writer's text and the
  // video's statements may well be in another language, and a translation
  // into the language they are already in changes nothing.
  bool translating() const { return output.has_value() && spoken != output; }
};

ArticleLanguage article_language(const std::optional<std::string>& output_language,
                                 const std::optional<std::string>& spoken_language,
                                 const std::filesystem::path& job_folder);

}  // namespace quillory::prompts
