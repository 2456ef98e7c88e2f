// Brand voices: the stored records, the clean-up a voice gets before it is
// saved, its rendering into writer instructions, the word lists and the
// check that finds never-use words in written text.
//
// A character is one Unicode scalar value; trimming removes Unicode white
// space at both ends; a cut keeps the first N characters and does not trim
// again. Reading is strict in the shared wording of util/json_codec: `id`,
// `name` and `voices` are required, a repeated key read from text fails,
// null is accepted only for `default_id`, unknown keys are ignored (and so
// gone after the next save). Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::brand {

struct BrandVoice {
  std::string id;                 // given by the save command; never read or changed here
  std::string name;               // never empty once saved
  std::string about;              // the brand and its readers
  std::vector<std::string> tone;  // tone words, one per entry
  std::string perspective;        // "i", "we", "you" or empty once saved
  std::string use_words;          // free text, see split_word_list
  std::string avoid_words;        // free text, see split_word_list
  std::string sample;             // a writing sample to imitate
  bool operator==(const BrandVoice&) const = default;
};

struct BrandVoices {
  std::vector<BrandVoice> voices;         // the order the commands keep
  std::optional<std::string> default_id;  // the voice the new-job form preselects
  bool operator==(const BrandVoices&) const = default;
};

// One JSON value with only white space after it; the JSON reader's error
// (with its position) otherwise.
std::expected<BrandVoices, util::JsonError> parse_brand_voices(std::string_view text);
// Compact, keys in field order, "default_id":null when there is none.
std::string serialize_brand_voices(const BrandVoices& voices);

// The cleaned voice, or invalid_input "Give the brand voice a name." (the
// trimmed name is empty) or "Describe the voice: add a tone, a description,
// words to use or avoid, or a writing sample." (nothing but a name and a
// perspective is left).
std::expected<BrandVoice, AppError> normalize_brand_voice(BrandVoice voice);

// The writer instructions: one line per filled field, in a fixed order,
// joined by line feeds, with no line feed after the last.
std::string render_brand_voice(const BrandVoice& voice);

// The pieces between line feeds, commas and semicolons, each trimmed, rid
// of double quotes at both ends and trimmed again; empty pieces dropped.
std::vector<std::string> split_word_list(std::string_view text);
// split_word_list of the voice's avoid_words: the job's never-use list.
std::vector<std::string> brand_voice_avoid_list(const BrandVoice& voice);

// The entries of `words` that `text` holds as whole words, by the rule
// below, as listed and in list order.
std::vector<std::string> never_use_words_in(std::span<const std::string> words,
                                            std::string_view text);

// The repair reason when `text` holds any entry of `words` as whole words,
// ignoring case and the punctuation between words (apostrophes and hyphens
// count as letters): "these words are on the brand's never-use list, so
// rewrite without them: " and the hits as listed, in list order (an entry
// listed twice is named twice). None when nothing is found.
std::optional<std::string> never_use_words_problem(std::span<const std::string> words,
                                                   std::string_view text);

}  // namespace quillory::brand

namespace quillory::util::json {

template <>
struct Record<brand::BrandVoice> {
  static constexpr auto where = std::source_location::current();
  using T = brand::BrandVoice;
  static constexpr std::string_view name = "BrandVoice";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("name", &T::name),
      field("about", &T::about, kAbsentDefault, " Who the brand is and who it writes for."),
      field("tone", &T::tone, kAbsentDefault,
            " Tone words, e.g. \"friendly\", \"direct\", \"playful\"."),
      field("perspective", &T::perspective, kAbsentDefault,
            " \"we\", \"you\", \"i\" or empty (neutral)."),
      field("use_words", &T::use_words, kAbsentDefault,
            " Words and phrases the brand likes to use (one per line or comma separated)."),
      field("avoid_words", &T::avoid_words, kAbsentDefault,
            " Words and phrases that must never appear."),
      field("sample", &T::sample, kAbsentDefault,
            " A few paragraphs of existing writing to imitate."),
  };
};

template <>
struct Record<brand::BrandVoices> {
  static constexpr auto where = std::source_location::current();
  using T = brand::BrandVoices;
  static constexpr std::string_view name = "BrandVoices";
  static constexpr auto fields =
      std::tuple{field("voices", &T::voices),
                 field("default_id", &T::default_id, " The voice preselected for new videos.")};
};

}  // namespace quillory::util::json
