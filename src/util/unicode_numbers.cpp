#include "util/unicode_numbers.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/normalizer2.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/plurrule.h>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "util/decimal_text.hpp"
#include "util/unicode.hpp"

namespace quillory::util::unicode {
namespace {

constexpr std::size_t kLongestSpokenNumber = 16;  // words read at once
constexpr char32_t kSoftHyphen = U'\u00AD';

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using WordSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
template <class T>
using WordMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<std::string> decimal_of(icu::Formattable& value) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece decimal = value.getDecimalNumber(status);
  if (U_FAILURE(status)) return std::nullopt;
  return canonical_decimal(
      std::string_view(decimal.data(), static_cast<std::size_t>(decimal.size())));
}

bool is_hyphen(char32_t c) { return c == U'-' || c == U'\u2010' || c == U'\u2011'; }

// Marks and format characters (soft hyphens, joiners, direction marks)
// drop out of a folded word.
bool folds_away(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_FORMAT_CHAR;
}

enum class Separators { keep, drop };

std::string fold(std::string_view text, Separators separators) {
  const bool ascii =
      std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string out;
  if (ascii) {
    for (char c : text) {
      if (separators == Separators::drop &&
          (c == ' ' || c == '-' || is_white_space(static_cast<unsigned char>(c))))
        continue;
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed =
      U_SUCCESS(status) ? nfd->normalize(to_icu(text), status) : to_icu(text);
  if (U_FAILURE(status)) decomposed = to_icu(text);
  std::string kept;
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const auto c = static_cast<char32_t>(decomposed.char32At(i));
    if (folds_away(c)) continue;
    if (separators == Separators::drop && (is_white_space(c) || is_hyphen(c))) continue;
    append_utf8(kept, c);
  }
  return to_lower(kept);
}

SpokenKind kind_of_rule_set(const icu::UnicodeString& name) {
  if (name.indexOf(u"ordinal") >= 0) return SpokenKind::ordinal;
  if (name.indexOf(u"year") >= 0) return SpokenKind::year;
  return SpokenKind::cardinal;
}

// The numbers whose spellings teach a language's number words: every one
// to a thousand, the scales, the years people say, and two decimals (for
// the word of the decimal mark).
std::vector<double> sample_numbers() {
  std::vector<double> out;
  for (int i = 0; i <= 1000; ++i) out.push_back(i);
  for (int k = 2; k <= 20; ++k) out.push_back(1000.0 * k);
  for (int y = 1900; y <= 2030; ++y) out.push_back(y);
  for (double scale : {1e5, 2e5, 1e6, 2e6, 5e6, 1e9, 2e9, 1e12}) out.push_back(scale);
  out.push_back(0.5);
  out.push_back(2.5);
  return out;
}

// Everything the reader asks of one locale, each part made on first use.
struct LocaleNumbers {
  explicit LocaleNumbers(std::string_view code) : locale(std::string(code).c_str()) {}

  icu::Locale locale;
  bool digits_tried = false;
  std::unique_ptr<icu::NumberFormat> digits;
  bool space_grouping = false;  // the locale's grouping separator is a space
  bool spellout_tried = false;
  std::unique_ptr<icu::RuleBasedNumberFormat> spellout;              // strict parsing
  std::unique_ptr<icu::RuleBasedNumberFormat> lenient;               // made on first need
  std::vector<std::pair<icu::UnicodeString, SpokenKind>> rule_sets;  // amounts first
  WordMap<std::string> forms;  // each whole number word, folded, as the rules write it
  // The same by the word lower-cased, soft hyphens dropped: folding makes
  // some words alike ("mười" ten and "mươi" tens in Vietnamese).
  WordMap<std::string> lower_forms;
  WordMap<std::string> joints;  // what the rules write between two words (key: joint_key)
  WordSet starters;             // the words that begin some number
  WordSet pieces;               // the pieces the rules join into compounds (with soft hyphens)
  // The sampled numbers by their spelling (folded, separators dropped),
  // so the common numbers are read without parsing.
  WordMap<SpokenNumber> spellings;
  std::optional<WordSet> currency;
  std::optional<std::vector<std::vector<std::string>>> percent;
  bool ordinal_tried = false;
  std::unique_ptr<icu::RuleBasedNumberFormat> ordinal;
};

LocaleNumbers& numbers_of(std::string_view code) {
  thread_local std::unordered_map<std::string, std::unique_ptr<LocaleNumbers>> cache;
  auto found = cache.find(std::string(code));
  if (found != cache.end()) return *found->second;
  auto made = std::make_unique<LocaleNumbers>(code);
  LocaleNumbers& out = *made;
  cache.emplace(std::string(code), std::move(made));
  return out;
}

icu::UnicodeString spelled(const icu::RuleBasedNumberFormat& rules, const icu::Formattable& value,
                           const icu::UnicodeString& rule_set) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  icu::FieldPosition position;
  if (value.getType() == icu::Formattable::kLong || value.getType() == icu::Formattable::kInt64) {
    rules.format(value.getInt64(), rule_set, out, position, status);
  } else {
    rules.format(value.getDouble(status), rule_set, out, position, status);
  }
  return U_SUCCESS(status) ? out : icu::UnicodeString();
}

bool in_digits(std::string_view spelling) {
  return std::ranges::any_of(spelling, [](char c) { return c >= '0' && c <= '9'; });
}

std::string joint_key(std::string_view before, std::string_view after) {
  return std::string(before) + '\x1F' + std::string(after);
}

std::string lower_without_soft_hyphens(std::string_view word) {
  std::string out;
  for (Scalar c : scalars(word)) {
    if (c.value != kSoftHyphen) append_utf8(out, c.value);
  }
  return to_lower(out);
}

// The pieces a compound word is joined from, split at its soft hyphens.
void learn_pieces(LocaleNumbers& n, std::string_view word) {
  std::string part;
  bool split = false;
  for (Scalar c : scalars(word)) {
    if (c.value != kSoftHyphen) {
      append_utf8(part, c.value);
      continue;
    }
    split = true;
    if (!part.empty()) n.pieces.insert(fold(part, Separators::keep));
    part.clear();
  }
  if (split && !part.empty()) n.pieces.insert(fold(part, Separators::keep));
}

// The words of one spelling, split at white space and hyphens, as the
// rules write them and what they write between them. A spelling in digits
// (ICU's root rules) teaches nothing.
void learn_spelling(LocaleNumbers& n, std::string_view spelling) {
  if (in_digits(spelling)) return;
  std::string word, joint, before;
  const auto end_word = [&] {
    if (word.empty()) return;
    learn_pieces(n, word);
    std::string folded = fold(word, Separators::keep);
    if (before.empty()) n.starters.insert(folded);
    if (!before.empty()) n.joints.try_emplace(joint_key(before, folded), joint);
    n.forms.try_emplace(folded, word);
    n.lower_forms.try_emplace(lower_without_soft_hyphens(word), word);
    before = std::move(folded);
    word.clear();
    joint.clear();
  };
  for (Scalar c : scalars(spelling)) {
    if (is_white_space(c.value) || is_hyphen(c.value)) {
      end_word();
      append_utf8(joint, c.value);
    } else {
      append_utf8(word, c.value);
    }
  }
  end_word();
}

// The locale's strict reader of digits, and whether it groups with spaces.
LocaleNumbers& with_digits(std::string_view code) {
  LocaleNumbers& n = numbers_of(code);
  if (n.digits_tried) return n;
  n.digits_tried = true;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createInstance(n.locale, status));
  if (U_FAILURE(status) || !made) return n;
  made->setLenient(false);
  if (const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(made.get())) {
    const icu::UnicodeString grouping = decimal->getDecimalFormatSymbols()->getSymbol(
        icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
    n.space_grouping =
        grouping.length() > 0 && is_white_space(static_cast<char32_t>(grouping.char32At(0)));
  }
  n.digits = std::move(made);
  return n;
}

// The spellout rules and the words they write numbers with.
LocaleNumbers& with_spellout(std::string_view code) {
  LocaleNumbers& n = numbers_of(code);
  if (n.spellout_tried) return n;
  n.spellout_tried = true;
  UErrorCode status = U_ZERO_ERROR;
  auto rules = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, n.locale, status);
  if (U_FAILURE(status)) return n;
  for (int32_t i = 0; i < rules->getNumberOfRuleSetNames(); ++i) {
    icu::UnicodeString name = rules->getRuleSetName(i);
    n.rule_sets.emplace_back(name, kind_of_rule_set(name));
  }
  std::ranges::stable_sort(n.rule_sets, {},
                           [](const auto& r) { return static_cast<int>(r.second); });
  for (const auto& [name, kind] : n.rule_sets) {
    for (double v : sample_numbers()) {
      icu::Formattable value = v == static_cast<double>(static_cast<int64_t>(v))
                                   ? icu::Formattable(static_cast<int64_t>(v))
                                   : icu::Formattable(v);
      const std::string spelling = from_icu(spelled(*rules, value, name));
      learn_spelling(n, spelling);
      // Amounts come first, so a spelling the rules share keeps that kind.
      if (auto decimal = decimal_of(value); decimal && !spelling.empty() && !in_digits(spelling))
        n.spellings.try_emplace(fold(spelling, Separators::drop),
                                SpokenNumber{std::move(*decimal), 0, kind});
    }
  }
  n.spellout = std::move(rules);
  return n;
}

// Whether the folded word is made wholly of the pieces compounds are made of.
bool made_of_pieces(const WordSet& pieces, std::string_view word) {
  if (pieces.empty() || word.empty()) return false;
  std::vector<bool> reachable(word.size() + 1, false);
  reachable[0] = true;
  for (std::size_t from = 0; from < word.size(); ++from) {
    if (!reachable[from]) continue;
    for (std::size_t to = from + 1; to <= word.size(); ++to) {
      if (!reachable[to] && pieces.contains(word.substr(from, to - from))) reachable[to] = true;
    }
  }
  return reachable[word.size()];
}

// The words as one text for a parse, and where each word ends in it.
struct JoinedWords {
  icu::UnicodeString text;
  std::vector<int32_t> ends;
};

// For the strict parse, each word as the rules write it (`n.forms`) and
// joined as they join it (a space where they never join the two); for the
// lenient parse, as said, joined by spaces.
JoinedWords join_words(const LocaleNumbers& n, std::span<const std::string> words, bool strict) {
  JoinedWords out;
  std::string before;
  for (const std::string& w : words) {
    std::string folded = fold(w, Separators::keep);
    if (!out.text.isEmpty()) {
      const auto joint = n.joints.find(joint_key(before, folded));
      out.text.append(strict && joint != n.joints.end() ? to_icu(joint->second)
                                                        : icu::UnicodeString(u' '));
    }
    if (strict) {
      const auto exact = n.lower_forms.find(lower_without_soft_hyphens(w));
      out.text.append(
          to_icu(exact != n.lower_forms.end() ? exact->second : n.forms.find(folded)->second));
    } else {
      for (Scalar c : scalars(w)) {
        if (c.value != kSoftHyphen) out.text.append(static_cast<UChar32>(c.value));
      }
    }
    out.ends.push_back(out.text.length());
    before = std::move(folded);
  }
  return out;
}

// The parse of the joined words: how many words it read whole, and
// whether it stopped where they end (else its value holds part of the
// next word: "twenty nine" of "twenty nineteen").
struct WordParse {
  icu::Formattable value;
  std::size_t words = 0;
  bool at_word_end = false;
};

WordParse parse_words(const icu::RuleBasedNumberFormat& rules, const JoinedWords& joined) {
  WordParse out;
  icu::ParsePosition position(0);
  rules.parse(joined.text, out.value, position);
  const int32_t read = position.getIndex();
  while (out.words < joined.ends.size() && joined.ends[out.words] <= read) ++out.words;
  // The space after the last word read may be read with it.
  out.at_word_end = out.words > 0 && read - joined.ends[out.words - 1] <= 1;
  return out;
}

// The words run together and folded, as spellings are compared.
std::string joined_fold(std::span<const std::string> words) {
  std::string said;
  for (const std::string& w : words) said += w;
  return fold(said, Separators::drop);
}

// The kind of the first rule set that says the value as the words do.
std::optional<SpokenKind> says_back(const LocaleNumbers& n, const icu::Formattable& value,
                                    std::span<const std::string> words) {
  const std::string wanted = joined_fold(words);
  for (const auto& [name, kind] : n.rule_sets) {
    if (fold(from_icu(spelled(*n.spellout, value, name)), Separators::drop) == wanted) return kind;
  }
  return std::nullopt;
}

// The number the words spell when it is one of the samples.
std::optional<SpokenNumber> sampled_number(const LocaleNumbers& n,
                                           std::span<const std::string> words) {
  const auto found = n.spellings.find(joined_fold(words));
  if (found == n.spellings.end()) return std::nullopt;
  return SpokenNumber{found->second.value, words.size(), found->second.kind};
}

const icu::RuleBasedNumberFormat* lenient_rules(LocaleNumbers& n) {
  if (!n.lenient && n.spellout) {
    n.lenient.reset(n.spellout->clone());
    if (n.lenient) n.lenient->setLenient(true);
  }
  return n.lenient.get();
}

}  // namespace

int digit_value(char32_t c) { return u_charDigitValue(static_cast<UChar32>(c)); }

bool is_percent_sign(char32_t c) {
  return c == U'%' || c == U'\u066A' || c == U'\uFF05' || c == U'\uFE6A';
}

bool is_currency_sign(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_CURRENCY_SYMBOL;
}

bool groups_digits_with_spaces(std::string_view locale) {
  const LocaleNumbers& n = with_digits(locale);
  return n.space_grouping;
}

std::optional<std::string> locale_number_value(std::string_view run, std::string_view locale) {
  const LocaleNumbers& n = with_digits(locale);
  if (!n.digits) return std::nullopt;
  const icu::UnicodeString text = to_icu(run);
  icu::Formattable value;
  icu::ParsePosition position(0);
  n.digits->parse(text, value, position);
  if (position.getIndex() != text.length()) return std::nullopt;
  return decimal_of(value);
}

std::optional<SpokenNumber> read_spoken_number(std::span<const std::string> words,
                                               std::string_view locale) {
  LocaleNumbers& n = with_spellout(locale);
  if (!n.spellout || words.empty()) return std::nullopt;
  words = words.first(std::min(words.size(), kLongestSpokenNumber));
  if (auto known = sampled_number(n, words)) return known;
  // Words the rules write are parsed strictly in the rules' own spelling;
  // ICU's lenient parse, ten times slower, reads the rest (compounds the
  // samples did not hold).
  const bool strict = std::ranges::all_of(
      words, [&](const std::string& w) { return n.forms.contains(fold(w, Separators::keep)); });
  const icu::RuleBasedNumberFormat* rules = strict ? n.spellout.get() : lenient_rules(n);
  if (rules == nullptr) return std::nullopt;
  WordParse parse = parse_words(*rules, join_words(n, words, strict));
  // The parse reads as far as it can; fewer words are tried until the
  // rules say the number back as it was said.
  for (std::size_t count = std::max<std::size_t>(parse.words, 1); count > 0; --count) {
    const std::span<const std::string> said = words.first(count);
    if (auto known = sampled_number(n, said)) return known;
    if (count != parse.words || !parse.at_word_end) {
      parse = parse_words(*rules, join_words(n, said, strict));
      if (parse.words != count || !parse.at_word_end) continue;
    }
    if (auto kind = says_back(n, parse.value, said)) {
      auto value = decimal_of(parse.value);
      if (value) return SpokenNumber{std::move(*value), count, *kind};
    }
  }
  return std::nullopt;
}

bool is_number_word(std::string_view word, std::string_view locale) {
  const LocaleNumbers& n = with_spellout(locale);
  const std::string folded = fold(word, Separators::keep);
  return n.forms.contains(folded) || made_of_pieces(n.pieces, folded);
}

bool starts_number(std::string_view word, std::string_view locale) {
  const LocaleNumbers& n = with_spellout(locale);
  const std::string folded = fold(word, Separators::keep);
  if (n.starters.contains(folded)) return true;
  // A compound begins a number when its first piece does.
  return !n.forms.contains(folded) && made_of_pieces(n.pieces, folded);
}

bool is_currency_word(std::string_view word, std::string_view locale) {
  LocaleNumbers& n = numbers_of(locale);
  if (!n.currency) {
    n.currency.emplace();
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = n.locale.getName();
    std::unique_ptr<icu::PluralRules> plurals(icu::PluralRules::forLocale(n.locale, status));
    std::vector<std::string> categories;
    if (U_SUCCESS(status) && plurals) {
      std::unique_ptr<icu::StringEnumeration> keywords(plurals->getKeywords(status));
      while (keywords && U_SUCCESS(status)) {
        const char* keyword = keywords->next(nullptr, status);
        if (keyword == nullptr) break;
        categories.emplace_back(keyword);
      }
    }
    status = U_ZERO_ERROR;
    UEnumeration* codes = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
    const auto learn = [&](const UChar* text, int32_t length) {
      const std::string name_text = from_icu(icu::UnicodeString(text, length));
      for (std::string_view w : split_white_space(name_text)) {
        n.currency->insert(fold(w, Separators::keep));
      }
    };
    for (const char* code = uenum_next(codes, nullptr, &status);
         code != nullptr && U_SUCCESS(status); code = uenum_next(codes, nullptr, &status)) {
      std::array<UChar, 4> iso{};
      u_charsToUChars(code, iso.data(), 3);
      n.currency->insert(fold(code, Separators::keep));
      for (UCurrNameStyle style : {UCURR_LONG_NAME, UCURR_SYMBOL_NAME, UCURR_NARROW_SYMBOL_NAME}) {
        UErrorCode name_status = U_ZERO_ERROR;
        int32_t length = 0;
        const UChar* text =
            ucurr_getName(iso.data(), name.c_str(), style, nullptr, &length, &name_status);
        if (U_SUCCESS(name_status)) learn(text, length);
      }
      for (const std::string& category : categories) {
        UErrorCode name_status = U_ZERO_ERROR;
        int32_t length = 0;
        const UChar* text = ucurr_getPluralName(iso.data(), name.c_str(), nullptr, category.c_str(),
                                                &length, &name_status);
        if (U_SUCCESS(name_status)) learn(text, length);
      }
    }
    uenum_close(codes);
  }
  return n.currency->contains(fold(word, Separators::keep));
}

const std::vector<std::vector<std::string>>& percent_phrases(std::string_view locale) {
  LocaleNumbers& n = numbers_of(locale);
  if (n.percent) return *n.percent;
  n.percent.emplace();
  const auto formatter = icu::number::NumberFormatter::withLocale(n.locale)
                             .unit(icu::MeasureUnit::getPercent())
                             .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME);
  // The plural forms differ ("1 procento", "2 procenta", "5 procent").
  for (double v : {1.0, 2.0, 5.0, 1.5, 50.0}) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string full = from_icu(formatter.formatDouble(v, status).toString(status));
    if (U_FAILURE(status)) continue;
    std::string words;
    for (Scalar c : scalars(full)) {
      const bool number_part = digit_value(c.value) >= 0 || is_percent_sign(c.value) ||
                               is_punctuation(c.value) || folds_away(c.value);
      append_utf8(words, number_part ? U' ' : c.value);
    }
    std::vector<std::string> phrase;
    for (std::string_view w : split_white_space(words)) phrase.push_back(fold(w, Separators::keep));
    if (!phrase.empty() && std::ranges::find(*n.percent, phrase) == n.percent->end())
      n.percent->push_back(std::move(phrase));
  }
  return *n.percent;
}

std::string ordinal_in_digits(std::uint64_t value, std::string_view locale) {
  LocaleNumbers& n = numbers_of(locale);
  if (!n.ordinal_tried) {
    n.ordinal_tried = true;
    UErrorCode status = U_ZERO_ERROR;
    auto rules = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_ORDINAL, n.locale, status);
    if (U_SUCCESS(status)) n.ordinal = std::move(rules);
  }
  if (!n.ordinal || value > static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max()))
    return {};
  icu::UnicodeString out;
  icu::FieldPosition position;
  n.ordinal->format(static_cast<int64_t>(value), out, position);
  return from_icu(out);
}

std::string fold_word(std::string_view word) { return fold(word, Separators::keep); }

}  // namespace quillory::util::unicode
