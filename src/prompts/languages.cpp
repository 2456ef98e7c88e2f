/*
 * Maps free-form language text onto a fixed table of codes and picks a video's language from
 * several sources. normalize_language_code is the gate: video_language passes the caller's value,
 * then the transcript's, then the source's through it and takes the first it recognises.
 * language_name goes the other way, from code to English name. Unknown input gives none, or for
 * language_name the text itself.
 */
#include "prompts/languages.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "util/unicode.hpp"

namespace quillory::prompts {

namespace {

constexpr std::array<Language, 33> kLanguages = {{
    {"en", "English"},   {"nl", "Dutch"},     {"de", "German"},     {"fr", "French"},
    {"es", "Spanish"},   {"it", "Italian"},   {"pt", "Portuguese"}, {"sv", "Swedish"},
    {"da", "Danish"},    {"no", "Norwegian"}, {"fi", "Finnish"},    {"pl", "Polish"},
    {"cs", "Czech"},     {"tr", "Turkish"},   {"ru", "Russian"},    {"uk", "Ukrainian"},
    {"ar", "Arabic"},    {"he", "Hebrew"},    {"hi", "Hindi"},      {"id", "Indonesian"},
    {"ja", "Japanese"},  {"ko", "Korean"},    {"zh", "Chinese"},    {"vi", "Vietnamese"},
    {"th", "Thai"},      {"el", "Greek"},     {"ro", "Romanian"},   {"hu", "Hungarian"},
    {"bg", "Bulgarian"}, {"hr", "Croatian"},  {"sk", "Slovak"},     {"sl", "Slovenian"},
    {"ca", "Catalan"},
}};

// "pt-BR" gives "pt"; text without a separator comes back whole, as find_first_of then yields
// npos. The result points into `text`, which must outlive it.
std::string_view code_prefix(std::string_view text) {
  return text.substr(0, text.find_first_of("_-"));
}

const Language* find_code(std::string_view code) {
  for (const Language& language : kLanguages) {
    if (language.code == code) return &language;
  }
  return nullptr;
}

// The text of the top-level "language" of a JSON file, when there is one.
std::optional<std::string> language_in_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  // Invalid JSON yields a discarded value instead of an exception, and that fails the object test
  // below, as a top-level array does.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("language");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::span<const Language> supported_languages() { return kLanguages; }

std::optional<std::string> normalize_language_code(std::string_view text) {
  std::string lower = util::unicode::to_lower(util::unicode::trim(text));
  std::string_view prefix = code_prefix(lower);
  // Codes match by prefix but table names only as a whole: " EN_us " becomes "en", "dutch" becomes
  // "nl", and "dutch-x" matches nothing.
  if (find_code(prefix) != nullptr) return std::string(prefix);
  // The table lists Norwegian only as "no", so the codes of its two written forms are folded into
  // it.
  if (prefix == "nb" || prefix == "nn" || prefix == "norwegian") return "no";
  for (const Language& language : kLanguages) {
    if (util::unicode::to_lower(language.name) == lower) return std::string(language.code);
  }
  return std::nullopt;
}

std::string language_name(std::string_view text) {
  std::string prefix = util::unicode::to_lower(code_prefix(text));
  if (prefix == "nb") return "Norwegian";
  if (const Language* language = find_code(prefix)) return std::string(language->name);
  return std::string(text);
}

std::optional<std::string> video_language(const std::optional<std::string>& spoken_language,
                                          const std::filesystem::path& job_folder) {
  // A value that is not recognised does not end the search: the files in the job folder are tried
  // next.
  if (spoken_language) {
    if (auto code = normalize_language_code(*spoken_language)) return code;
  }
  if (auto heard = language_in_file(job_folder / "transcript.json")) {
    if (auto code = normalize_language_code(*heard)) return code;
  }
  if (auto listed = language_in_file(job_folder / "source.json")) {
    return normalize_language_code(*listed);
  }
  return std::nullopt;
}

ArticleLanguage article_language(const std::optional<std::string>& output_language,
                                 const std::optional<std::string>& spoken_language,
                                 const std::filesystem::path& job_folder) {
  ArticleLanguage language;
  // Text that is not recognised gives none here; the spoken language is not put in its place.
  if (output_language) language.output = normalize_language_code(*output_language);
  language.spoken = video_language(spoken_language, job_folder);
  return language;
}

}  // namespace quillory::prompts
