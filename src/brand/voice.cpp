/*
 * Turns brand voices to and from JSON, cleans a voice before it is saved, renders it as
 * instructions for a writer and searches text for never-use words. The cleaning step trims and
 * cuts every text field it keeps, and rendering then decides by emptiness alone which lines to
 * write. Both steps ask the same perspective table, so a perspective that passes the cleaning has
 * a sentence to render. The search puts text and entries into a common spaced form and compares
 * them there. No state is shared between calls.
 */
#include "brand/voice.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::brand {
namespace {

namespace uni = util::unicode;

constexpr std::size_t kNameChars = 60;
constexpr std::size_t kAboutChars = 1500;
constexpr std::size_t kWordListChars = 600;
constexpr std::size_t kSampleChars = 6000;
constexpr std::size_t kToneChars = 30;
constexpr std::size_t kToneEntries = 8;

// Trims before it cuts, so leading white space does not use up the limit. The cut may itself end
// on a space: 29 letters, a space and another word cut to 30 keep that space.
std::string trimmed_cut(std::string_view text, std::size_t chars) {
  return util::take_chars(uni::trim(text), chars);
}

std::string collapse_white_space(std::string_view text) {
  return fmt::format("{}", fmt::join(uni::split_white_space(text), " "));
}

// Matches exact lower-case values only. The empty result doubles as the test for an unknown
// perspective in normalize_brand_voice, so a value added here is also accepted there.
std::string_view point_of_view(std::string_view perspective) {
  if (perspective == "i") {
    return "Point of view: write in the first person singular (\"I\", \"my\") as the author, and "
           "address the reader as \"you\".";
  }
  if (perspective == "we") {
    return "Point of view: write as the brand, in the first person plural (\"we\", \"our\"), and "
           "address the reader as \"you\".";
  }
  if (perspective == "you") {
    return "Point of view: speak to the reader as \"you\" and do not talk about the brand in the "
           "first person.";
  }
  return {};
}

// Letters, digits, white space, apostrophes and hyphens survive; every
// other character becomes a space, so a listed phrase matches across any
// punctuation but a hyphenated word stays one word.
std::string never_use_text_key(std::string_view text) {
  std::string kept;
  const std::string lowered = uni::to_lower(text);  // outlives the loop over its characters
  for (uni::Scalar c : uni::scalars(lowered)) {
    bool keep = uni::is_alphanumeric(c.value) || uni::is_white_space(c.value) || c.value == U'\'' ||
                c.value == U'-';
    uni::append_utf8(kept, keep ? c.value : U' ');
  }
  // The space at each end lets the first and last word be found by the same " word " search as one
  // in the middle: "Stop, NOW!" becomes " stop now ".
  return " " + collapse_white_space(kept) + " ";
}

}  // namespace

std::expected<BrandVoices, util::JsonError> parse_brand_voices(std::string_view text) {
  return util::json::read_json<BrandVoices>(text);
}

std::string serialize_brand_voices(const BrandVoices& voices) {
  return util::json::to_json(voices);
}

std::expected<BrandVoice, AppError> normalize_brand_voice(BrandVoice voice) {
  voice.name = trimmed_cut(voice.name, kNameChars);
  if (voice.name.empty())
    return std::unexpected(AppError::invalid_input("Give the brand voice a name."));
  voice.about = trimmed_cut(voice.about, kAboutChars);
  voice.use_words = trimmed_cut(voice.use_words, kWordListChars);
  voice.avoid_words = trimmed_cut(voice.avoid_words, kWordListChars);
  voice.sample = trimmed_cut(voice.sample, kSampleChars);

  std::vector<std::string> tone;
  for (const std::string& entry : voice.tone) {
    // The limit counts kept entries, so blank ones do not use it up: two blanks followed by eight
    // words still give eight tones.
    if (tone.size() == kToneEntries) break;
    std::string cut = trimmed_cut(entry, kToneChars);
    if (!cut.empty()) tone.push_back(std::move(cut));
  }
  voice.tone = std::move(tone);

  std::string perspective = uni::to_lower(uni::trim(voice.perspective));
  // The condition is evaluated in full before the move, so the check still sees the text. " We "
  // is saved as "we", while "they" becomes empty.
  voice.perspective = point_of_view(perspective).empty() ? "" : std::move(perspective);

  // Runs after the trimming, so a field of nothing but white space counts as empty here. The
  // perspective is left out on purpose: alone it does not describe a voice.
  if (voice.about.empty() && voice.tone.empty() && voice.use_words.empty() &&
      voice.avoid_words.empty() && voice.sample.empty()) {
    return std::unexpected(AppError::invalid_input(
        "Describe the voice: add a tone, a description, words to use or avoid, or a writing "
        "sample."));
  }
  return voice;
}

std::string render_brand_voice(const BrandVoice& voice) {
  std::vector<std::string> lines{"Brand voice: " + voice.name};
  if (!voice.about.empty()) lines.push_back("About the brand and its readers: " + voice.about);
  if (!voice.tone.empty()) lines.push_back(fmt::format("Tone: {}.", fmt::join(voice.tone, ", ")));
  if (std::string_view view = point_of_view(voice.perspective); !view.empty()) {
    lines.emplace_back(view);
  }
  // Tests the split list and not the raw field, because a field such as "," survives the cleaning
  // yet holds no words, and would otherwise give a line with an empty list.
  if (auto words = split_word_list(voice.use_words); !words.empty()) {
    lines.push_back(
        fmt::format("Words and phrases the brand likes to use, where they fit naturally: {}.",
                    fmt::join(words, "; ")));
  }
  if (auto words = brand_voice_avoid_list(voice); !words.empty()) {
    lines.push_back(
        fmt::format("Never use these words or phrases, in any form: {}.", fmt::join(words, "; ")));
  }
  // The sample may hold line feeds of its own, so it comes last and stands between triple quotes,
  // apart from the one-line fields.
  if (!voice.sample.empty()) {
    lines.push_back(
        "Writing sample. Imitate its voice, sentence rhythm and vocabulary. Never copy its "
        "content, facts or wording:\n\"\"\"\n" +
        voice.sample + "\n\"\"\"");
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::vector<std::string> split_word_list(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // The bound includes text.size(), where substr still gives an empty piece. For "a," the pieces
  // start at 0 and 2; the second is empty and dropped, and start becomes 3, which ends the loop.
  while (start <= text.size()) {
    std::size_t stop = text.find_first_of("\n,;", start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view piece = uni::trim(text.substr(start, stop - start));
    while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
    // Removing the quotes can expose white space that stood inside them: "\" hot deal\"" is now "
    // hot deal" and needs this second trim.
    piece = uni::trim(piece);
    if (!piece.empty()) words.emplace_back(piece);
    start = stop + 1;
  }
  return words;
}

std::vector<std::string> brand_voice_avoid_list(const BrandVoice& voice) {
  return split_word_list(voice.avoid_words);
}

std::vector<std::string> never_use_words_in(std::span<const std::string> words,
                                            std::string_view text) {
  const std::string key = never_use_text_key(text);
  std::vector<std::string> hits;
  for (const std::string& word : words) {
    std::string entry = collapse_white_space(uni::to_lower(word));
    // An empty entry would be searched as two spaces, which is exactly the key of a text without
    // words, and so would be reported as a hit.
    if (entry.empty()) continue;
    // The spaces around the entry force whole words: "art" is not found in " smart start ", while
    // "low cost" is found in the key of "Low, cost!". The hit is the word as listed, not its
    // lowered form.
    if (key.find(" " + entry + " ") != std::string::npos) hits.push_back(word);
  }
  return hits;
}

std::optional<std::string> never_use_words_problem(std::span<const std::string> words,
                                                   std::string_view text) {
  const std::vector<std::string> hits = never_use_words_in(words, text);
  if (hits.empty()) return std::nullopt;
  return fmt::format("these words are on the brand's never-use list, so rewrite without them: {}",
                     fmt::join(hits, ", "));
}

}  // namespace quillory::brand
