/*
 * Answers, for one white-space word, whether its dot belongs to an abbreviation, whether that
 * abbreviation may still close a sentence, and whether the word is an ordinal number. The language
 * code picks a row of constant word lists, while words such as "z.B." are recognised by their
 * shape and need no entry. The answers are independent: "т.д." in Russian is an abbreviation and
 * may also end a sentence, so a caller that needs both facts has to ask both questions. Nothing is
 * stored between calls.
 */
#include "text/abbreviations.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// The abbreviations written inside a sentence, one word each or two words
// with one space. ICU's own lists are not used: ICU 72 matches them
// without a word start, so "r." keeps "klar. Dann" together, and they hold
// everyday words ("App.", "Test.", "jeu.", "RAM.") that end sentences.
// Words that also end sentences ("usw.", "etc.", "kr.", "г.") are left out.
constexpr std::array kGerman = {
    "ca.",   "bzw.",  "ggf.",  "evtl.", "inkl.", "exkl.", "zzgl.", "vgl.",  "sog.",  "bspw.",
    "insb.", "Nr.",   "Tel.",  "Mio.",  "Mrd.",  "Tsd.",  "Dr.",   "Prof.", "Hr.",   "Fr.",
    "St.",   "Str.",  "Jh.",   "Abs.",  "Bd.",   "Kap.",  "mind.", "z.",    "d.",    "u.",
    "s.",    "v.",    "o.",    "i.",    "z. B.", "d. h.", "u. a.", "u. U.", "s. o.", "s. u.",
    "v. a.", "o. ä.", "o. Ä.", "z. T.", "i. d.", "d. R."};
// As in the German list, the first word of each pair is listed alone too: "bl." for "bl. a.", "f."
// for "f. eks.". When the first word is looked at, the second is not known yet, so without the
// single entry the sentence could break inside the pair.
constexpr std::array kDanish = {"ca.",  "fx.",  "evt.",  "inkl.", "ekskl.", "mht.",   "iht.",
                                "pga.", "vha.", "nr.",   "jf.",   "hhv.",   "ang.",   "dvs.",
                                "tlf.", "dr.",  "prof.", "bl.",   "f.",     "bl. a.", "f. eks."};
constexpr std::array kNorwegian = {"ca.",   "evt.", "inkl.", "nr.",    "mht.",   "pga.", "iht.",
                                   "jf.",   "dvs.", "ifm.",  "vha.",   "tlf.",   "kl.",  "dr.",
                                   "prof.", "bl.",  "f.",    "bl. a.", "f. eks."};
constexpr std::array kSwedish = {"ca.",  "inkl.",  "resp.",  "nr.",  "dvs.", "jfr.",
                                 "tel.", "kl.",    "ev.",    "pga.", "bl.",  "t.",
                                 "s.",   "bl. a.", "t. ex.", "s. k."};
constexpr std::array kFinnish = {"esim.", "mm.",  "ns.", "ks.", "ts.", "eaa.",
                                 "jaa.",  "puh.", "n.",  "s.",  "v."};
constexpr std::array kDutch = {"bijv.", "bv.",  "ca.",   "incl.", "excl.", "nr.", "blz.",
                               "ivm.",  "dhr.", "mevr.", "dr.",   "prof.", "mr.", "vs."};
// "c.-à-d." has to be listed although it looks dotted: its hyphens are not letters, so the shape
// test in is_dotted_short_pieces turns it down.
constexpr std::array kFrench = {"env.",   "cf.",     "ex.",   "fig.",    "réf.",
                                "vol.",   "chap.",   "M.",    "MM.",     "p.",
                                "p. ex.", "c.-à-d.", "resp.", "approx.", "vs."};
constexpr std::array kSpanish = {"aprox.", "ej.",   "p.",   "p. ej.", "Sr.",  "Sra.",
                                 "Srta.",  "Dr.",   "Dra.", "Ud.",    "Uds.", "núm.",
                                 "pág.",   "págs.", "cap.", "vol.",   "fig.", "Av.",
                                 "Avda.",  "cf.",   "vs.",  "máx.",   "mín.", "tel."};
constexpr std::array kItalian = {"ca.",   "es.",   "pag.", "vol.", "fig.",  "cap.",  "sig.",
                                 "dott.", "prof.", "ing.", "avv.", "geom.", "arch.", "n.",
                                 "nr.",   "tel.",  "cfr.", "art.", "p."};
constexpr std::array kPortuguese = {"aprox.", "ex.",  "Sr.",  "Sra.", "Dr.",   "Dra.",  "pág.",
                                    "págs.",  "cap.", "vol.", "fig.", "núm.",  "Av.",   "tel.",
                                    "cf.",    "vs.",  "máx.", "mín.", "Exmo.", "Exma.", "Prof.",
                                    "Profa.", "séc.", "p.",   "n.",   "p. ex."};
constexpr std::array kCatalan = {"aprox.", "ex.",  "p.",  "p. ex.", "núm.", "pàg.", "Sr.",  "Sra.",
                                 "Dr.",    "Dra.", "cf.", "vs.",    "fig.", "vol.", "màx.", "mín."};
constexpr std::array kPolish = {"np.", "tzw.", "tj.",   "tzn.", "godz.", "ul.",
                                "nr.", "zob.", "prof.", "inż.", "ww.",   "pt.",
                                "św.", "im.",  "al.",   "m.",   "m. in."};
constexpr std::array kCzech = {"např.", "tj.",   "tzv.",  "cca.",  "resp.", "č.",   "s.",   "p.",
                               "str.",  "mj.",   "tzn.",  "popř.", "příp.", "Ing.", "Mgr.", "MUDr.",
                               "JUDr.", "RNDr.", "PhDr.", "doc.",  "prof.", "sv.",  "ul.",  "nám."};
constexpr std::array kSlovak = {"napr.", "tj.",   "tzv.", "cca.",  "resp.", "príp.", "popr.",
                                "tzn.",  "č.",    "s.",   "p.",    "str.",  "Ing.",  "Mgr.",
                                "MUDr.", "JUDr.", "doc.", "prof.", "ul."};
constexpr std::array kSlovenian = {"npr.", "tj.",   "oz.", "pribl.", "št.", "str.", "dr.",
                                   "mag.", "prof.", "ga.", "g.",     "ul.", "t.",   "t. i."};
constexpr std::array kCroatian = {"npr.",  "tj.", "tzv.", "br.", "str.", "dr.",
                                  "prof.", "mr.", "ing.", "ul.", "sv."};
constexpr std::array kHungarian = {"pl.",  "kb.", "ill.", "ún.", "vö.", "u.",
                                   "krt.", "dr.", "ifj.", "id.", "sz.", "ld."};
constexpr std::array kRomanian = {"ex.",  "nr.",  "aprox.", "dl.", "dna.",
                                  "str.", "pag.", "vol.",   "dr.", "prof."};
constexpr std::array kTurkish = {"örn.", "yak.", "bkz.", "Dr.",  "Prof.", "Doç.",
                                 "Av.",  "No.",  "Sok.", "Cad.", "Mah."};
constexpr std::array kRussian = {"напр.", "ок.",   "ул.",   "проф.", "стр.", "им.",
                                 "т.",    "т. е.", "т. к.", "т. н.", "т. ч."};
constexpr std::array kUkrainian = {"напр.", "вул.", "проф.", "див.", "т.", "т. зв."};
constexpr std::array kBulgarian = {"напр.", "ок.", "гр.",   "ул.",    "проф.",
                                   "стр.",  "т.",  "т. е.", "т. нар."};
constexpr std::array kGreek = {"δηλ.", "περ.", "αρ.", "σελ.", "κ."};
constexpr std::array kIndonesian = {"mis.",  "no.",  "hlm.", "yth.", "Bpk.", "Dr.",
                                    "Prof.", "sbg.", "spt.", "tgl.", "Jl.",  "kab."};
// "TP." and "Tp." both stand here because only the first letter is ever lowered: "TP." becomes
// "tP.", which matches neither the other spelling nor any other entry.
constexpr std::array kVietnamese = {"TP.", "Tp.", "TS.", "ThS.", "PGS.", "GS.", "BS."};
// A single piece with one dot does not pass the shape test, which wants two, so it needs its
// entry.
constexpr std::array kHindi = {"डॉ."};

// Abbreviations of the dotted shape that also end sentences ("etc.").
constexpr std::array kDanishEnds = {"m.v.", "o.l.", "m.m."};
constexpr std::array kNorwegianEnds = {"m.m.", "o.l."};
constexpr std::array kSwedishEnds = {"o.s.v.", "m.m."};
constexpr std::array kGermanEnds = {"u.s.w."};
// Used for Russian and Ukrainian. "т.н." is left to Bulgarian below: in Russian it counts as an
// abbreviation by its shape and, not being here, does not end a sentence, in line with "т. н."
// among the Russian inside words.
constexpr std::array kCyrillicEnds = {"т.д.", "т.п."};
constexpr std::array kBulgarianEnds = {"т.н.", "т.д.", "т.п."};
constexpr std::array kGreekEnds = {"κ.λπ.", "κ.ά."};

// One language's row. The spans point into the constant arrays above, so a row owns nothing; an
// empty `ends` means that may_end_sentence is false for the whole language.
struct LanguageWords {
  std::string_view code;
  std::span<const char* const> inside;  // never end a sentence
  std::span<const char* const> ends;    // may end one
};

// The size is written out, so it must change with the rows: one row too many does not compile, but
// one too few leaves a blank row with an empty code. A language without a row still gets the shape
// test, only no listed words.
constexpr std::array<LanguageWords, 26> kWords = {{
    {"de", kGerman, kGermanEnds},
    {"da", kDanish, kDanishEnds},
    {"no", kNorwegian, kNorwegianEnds},
    {"sv", kSwedish, kSwedishEnds},
    {"fi", kFinnish, {}},
    {"nl", kDutch, {}},
    {"fr", kFrench, {}},
    {"es", kSpanish, {}},
    {"it", kItalian, {}},
    {"pt", kPortuguese, {}},
    {"ca", kCatalan, {}},
    {"pl", kPolish, {}},
    {"cs", kCzech, {}},
    {"sk", kSlovak, {}},
    {"sl", kSlovenian, {}},
    {"hr", kCroatian, {}},
    {"hu", kHungarian, {}},
    {"ro", kRomanian, {}},
    {"tr", kTurkish, {}},
    {"ru", kRussian, kCyrillicEnds},
    {"uk", kUkrainian, kCyrillicEnds},
    {"bg", kBulgarian, kBulgarianEnds},
    {"el", kGreek, kGreekEnds},
    {"id", kIndonesian, {}},
    {"vi", kVietnamese, {}},
    {"hi", kHindi, {}},
}};

// Separate from the word lists, so adding a language there does not switch on ordinals. Swedish,
// for one, has a row above but is absent here, and "3." is then no ordinal.
constexpr std::array<std::string_view, 11> kOrdinalDotLanguages = {
    "de", "da", "no", "fi", "pl", "cs", "sk", "sl", "hr", "hu", "tr"};

// The row for the language's code, or null when it has none, which both callers must check. The
// pointer is into constant data and stays valid for the whole run.
const LanguageWords* words_of(const Language& language) {
  const auto it =
      std::ranges::find(kWords, std::string_view(language.code()), &LanguageWords::code);
  return it == kWords.end() ? nullptr : &*it;
}

// The word with its first letter lower-cased ("Ca." gives "ca.").
std::string lowered_first(std::string_view word) {
  if (word.empty()) return {};
  const unicode::Scalar first = unicode::decode_at(word, 0);
  // The rest is taken from the first letter's encoded length, not from byte 1, so a letter of
  // several bytes such as "Т" in "Т." is replaced whole.
  return unicode::encode(unicode::lower_char(first.value)) + std::string(word.substr(first.size));
}

// Lowering goes one way, from the text towards the list: "Ca." finds "ca.", but "nr." does not
// find the German "Nr.", and "CA." becomes "cA." and finds nothing. An entry written with a
// capital therefore matches only with that capital.
bool listed(std::span<const char* const> list, std::string_view word) {
  if (word.empty()) return false;
  const std::string lower = lowered_first(word);
  return std::ranges::any_of(
      list, [&](std::string_view entry) { return entry == word || entry == lower; });
}

// Two or more pieces of one to three letters (with their marks), each
// ending in ".".
bool is_dotted_short_pieces(std::string_view word) {
  // For "bl.a." the first dot closes a piece of two letters and the second a piece of one, giving
  // two pieces and true. "ca." stops at one piece, "klar.Dann." fails at its fourth letter, and
  // "z..B." at a dot with no letter before it. Combining marks add nothing to the letter count but
  // must follow a letter of the same piece.
  std::size_t pieces = 0;
  std::size_t letters = 0;  // of the piece being read
  for (unicode::Scalar c : unicode::scalars(word)) {
    if (c.value == U'.') {
      if (letters == 0) return false;
      ++pieces;
      letters = 0;
    } else if (unicode::is_combining_mark(c.value)) {
      if (letters == 0) return false;
    } else if (!unicode::is_alphabetic(c.value) || ++letters > 3) {
      return false;
    }
  }
  return letters == 0 && pieces >= 2;
}

}  // namespace

bool is_abbreviation(const Language& language, std::string_view previous, std::string_view word) {
  // English leaves before the shape test, so "e.g." is no abbreviation here either.
  if (language.is_english() || !word.ends_with('.')) return false;
  // Comes before the row lookup so that it also serves languages without a row.
  if (is_dotted_short_pieces(word)) return true;
  const LanguageWords* words = words_of(language);
  if (words == nullptr) return false;
  if (listed(words->inside, word)) return true;
  // The two words are joined with one space as the entries are: "z." and "B." give "z. B.".
  // `previous` must keep its own dot. A longer run is covered by overlapping pairs: in "i. d. R."
  // the "d." is found through "i. d." and the "R." through "d. R.".
  return !previous.empty() &&
         listed(words->inside, std::string(previous) + " " + std::string(word));
}

bool may_end_sentence(const Language& language, std::string_view word) {
  // Only the listed words count, not the dotted shape: German "u.s.w." may end a sentence, while
  // "z.B." may not.
  const LanguageWords* words = words_of(language);
  return words != nullptr && listed(words->ends, word);
}

bool is_ordinal_number(const Language& language, std::string_view word) {
  if (std::ranges::find(kOrdinalDotLanguages, std::string_view(language.code())) ==
      kOrdinalDotLanguages.end()) {
    return false;
  }
  // Takes off one byte only when there is a dot, so an empty word does not wrap the length below
  // zero. "20." leaves two digits and passes; "2024." leaves four and fails, so a year is no
  // ordinal; "." leaves none and fails.
  const std::string_view digits = word.substr(0, word.size() - (word.ends_with('.') ? 1 : 0));
  return word.ends_with('.') && !digits.empty() && digits.size() <= 3 &&
         std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace quillory::text
