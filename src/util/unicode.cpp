/*
 * Turns UTF-8 into scalar values and back, and answers questions of character class, case,
 * normalization and text boundaries through ICU. decode_at does the decoding for iteration,
 * trimming, splitting and the UTF-16 offset table, so ill-formed bytes read alike in all of them.
 * Case mapping, NFC and transliteration go to UTF-16, call ICU with a buffer that grows on
 * overflow, and come back; segmentation maps ICU's unit positions to byte offsets instead.
 * Sentence iterators and the transliterator are kept per thread. When ICU fails, callers get the
 * text back or an empty list.
 */
#include "util/unicode.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utrans.h>

#include <cstdint>
#include <memory>

#include "util/unicode_layout.hpp"

namespace quillory::util::unicode {
namespace {

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

bool is_ascii(std::string_view text) {
  for (char ch : text) {
    // char may be signed, where bytes from 0x80 up are negative and would pass a plain comparison.
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}
char ascii_lower(char ch) {
  // Compares ranges instead of calling tolower, whose result depends on the process locale.
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}
char ascii_upper(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

std::u32string utf16_to_chars(const std::u16string& s) {
  std::u32string out;
  out.reserve(s.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    // Advances i by one unit, or by two for a surrogate pair. An unpaired surrogate comes out as
    // it is; append_utf8 later writes it as U+FFFD.
    U16_NEXT(s.data(), i, n, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Runs an ICU full case mapping in the root locale ("" is root; a null
// locale would pick the process default, which we never want).
std::u16string map_case(const std::u16string& src, CaseMap fn) {
  if (src.empty()) return {};
  std::u16string dest(src.size() + 8, u'\0');
  // Two rounds are enough: on overflow ICU returns the length it needs, and the second round has
  // exactly that much room. Having no space left for a closing NUL is only a warning to ICU, which
  // U_FAILURE does not count.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n =
        fn(reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()),
           reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      dest.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) return src;  // cannot happen for valid UTF-16; keep the text
    dest.resize(static_cast<std::size_t>(n));
    return dest;
  }
  return src;
}

std::string utf16_to_utf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : utf16_to_chars(s)) append_utf8(out, c);
  return out;
}

}  // namespace

// Follows the "maximal subpart" rule of the Unicode standard: a lead byte
// and the continuation bytes that still fit its pattern become one U+FFFD.
Scalar decode_at(std::string_view text, std::size_t offset) {
  // Unsigned bytes are needed for the range tests and shifts below.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  const std::size_t left = text.size() - offset;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, offset, 1};

  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t value = 0;
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
  // They fall to the last branch with stray continuation bytes and F5 to FF, each taken as one bad
  // byte.
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
    value = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2;
    value = b0 & 0x0F;
    // A second byte below A0 would spell a value under 0x800, which has a shorter form. The 0x90
    // bound after F0 does the same for values under 0x10000.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, offset, 1};
  }

  std::size_t used = 1;
  for (std::size_t k = 0; k < need; ++k) {
    // The text ends inside the character: the bytes "E2 82" at the end give one U+FFFD of size 2.
    if (used >= left) return {kReplacement, offset, used};
    const unsigned char b = p[used];
    const bool ok = k == 0 ? in(b, lo, hi) : in(b, 0x80, 0xBF);
    // The byte that does not fit is not counted in used, so the next call decodes it afresh: "E2
    // 41" gives U+FFFD and then "A". used is at least 1, so a caller stepping by size moves on.
    if (!ok) return {kReplacement, offset, used};
    // Each continuation byte adds six low bits. For "€" (E2 82 AC) value goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
    ++used;
  }
  return {value, offset, used};
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (Scalar c : scalars(text)) out.push_back(c.value);
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Replaced before the length is chosen, so the branches below see scalar values only and the
  // output stays well formed.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Six bits go in each trailing byte, the rest in the lead. U+1F600 becomes F0 9F 98 80.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
  for (Scalar c : scalars(text)) {
    // decode_at gives U+FFFD both for bad bytes and for a real U+FFFD in the text; only the source
    // bytes tell them apart.
    if (c.value == kReplacement && text.substr(c.offset, c.size) != kEncodedReplacement)
      return false;
  }
  return true;
}

std::string replace_ill_formed(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (Scalar c : scalars(text)) append_utf8(out, c.value);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // The two ranges are temporaries, but each iterator holds its own view of the text, and
  // iterators compare by byte offset alone.
  for (auto it = scalars(text).begin(), end = scalars(text).end(); it != end; ++it) ++n;
  return n;
}

bool is_white_space(char32_t c) {
  // The range 0x09 to 0x0D is tab, line feed, vertical tab, form feed and carriage return. U+0085
  // is not ASCII and is left to ICU.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c);
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_isUUppercase(static_cast<UChar32>(c));
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_isULowercase(static_cast<UChar32>(c));
}

bool is_combining_mark(char32_t c) {
  if (c < 0x80) return false;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  // Enclosing marks (category Me, such as U+20DD) do not count.
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

// Goes by general category, unlike C's ispunct: "$" and "+" are symbols and give false here.
bool is_punctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)) != 0; }

// U_GET_GC_MASK sets the one bit of the character's category, so a single AND tests all the symbol
// categories.
bool is_symbol(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_S_MASK) != 0; }

bool is_space_separator(char32_t c) {
  // Tab and line feed are control characters by category, so they give false here though
  // is_white_space accepts them.
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool is_format(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR; }

bool is_line_or_paragraph_separator(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool is_default_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

bool is_written_without_spaces(char32_t c) {
  if (c < 0x80) return false;
  UErrorCode err = U_ZERO_ERROR;
  // Hangul is absent because Korean puts spaces between words. Marks shared by several scripts,
  // such as "。" and "ー", have the script Common and also give false, so they do not by themselves
  // make a text spaceless.
  switch (uscript_getScript(static_cast<UChar32>(c), &err)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR: return true;
    default: return false;
  }
}

// ASCII text maps the same in every locale, so it skips the ICU round trip;
// the text passes lower-case short ASCII texts all the time.
bool is_han_or_kana(char32_t c) {
  if (c < 0x80) return false;
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &err);
  return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA;
}

bool is_hiragana(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  return c >= 0x80 && uscript_getScript(static_cast<UChar32>(c), &err) == USCRIPT_HIRAGANA;
}

bool is_hangul(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  return c >= 0x80 && uscript_getScript(static_cast<UChar32>(c), &err) == USCRIPT_HANGUL;
}

bool is_greek_letter(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  // The script alone is not enough: it also covers signs that are not letters, such as U+0375.
  return c >= 0x80 && is_alphabetic(c) &&
         uscript_getScript(static_cast<UChar32>(c), &err) == USCRIPT_GREEK;
}

bool is_latin_letter(char32_t c) {
  if (c < 0x80) return is_alphabetic(c);
  UErrorCode err = U_ZERO_ERROR;
  // Signs such as "×" belong to Common, not Latin, so they give false.
  return uscript_getScript(static_cast<UChar32>(c), &err) == USCRIPT_LATIN;
}

std::optional<std::string_view> script_full_stop(char32_t c) {
  // ASCII digits and punctuation belong to no one script, so only letters give a stop here. The
  // views returned by this function point at string literals and stay valid for the whole run.
  if (c < 0x80) return is_alphabetic(c) ? std::optional<std::string_view>(".") : std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  switch (uscript_getScript(static_cast<UChar32>(c), &err)) {
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
    case USCRIPT_UNKNOWN: return std::nullopt;
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA: return "\u3002";
    case USCRIPT_DEVANAGARI: return "\u0964";
    case USCRIPT_THAI:
    case USCRIPT_LAO: return "";
    default: return ".";
  }
}

bool is_question_mark(char32_t c) {
  switch (c) {
    case U'?':
    case U'\uFF1F':
    case U'\u061F':
    case U'\u037E':
    case U'\uFE56':
    case U'\u2047':
    case U'\u2048':
    case U'\u2049':
    case U'\u203D': return true;
    default: return false;
  }
}

bool is_sentence_terminal(char32_t c) {
  if (c < 0x80) return c == U'.' || c == U'!' || c == U'?';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_S_TERM);
}

bool is_opening_mark(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  // The ASCII quotes are in neither category, since they do not show a side; is_quotation_mark
  // finds them.
  return type == U_START_PUNCTUATION || type == U_INITIAL_PUNCTUATION;
}

bool is_closing_mark(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  // Goes by category, not by how a language uses the mark: "“", which closes a German quotation,
  // has category Pi and counts as opening.
  return type == U_END_PUNCTUATION || type == U_FINAL_PUNCTUATION;
}

bool is_quotation_mark(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_QUOTATION_MARK) != 0;
}

std::string to_nfc(std::string_view text) {
  // ASCII is already in NFC, so neither ICU nor a conversion is needed.
  if (is_ascii(text)) return std::string(text);
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
  if (U_FAILURE(err)) return replace_ill_formed(text);  // ICU without its data
  const std::u16string in = to_utf16(text);
  const auto n = static_cast<int32_t>(in.size());
  const auto* src = reinterpret_cast<const UChar*>(in.data());
  // Text already in NFC is answered from its own bytes, without the way back from UTF-16; only
  // ill-formed bytes change.
  if (unorm2_isNormalized(nfc, src, n, &err) && U_SUCCESS(err)) return replace_ill_formed(text);
  // ICU functions return at once when handed a failed code, so an error from the check must not
  // reach the normalization.
  err = U_ZERO_ERROR;
  std::u16string out(in.size() + 16, u'\0');
  int32_t len = unorm2_normalize(nfc, src, n, reinterpret_cast<UChar*>(out.data()),
                                 static_cast<int32_t>(out.size()), &err);
  // len now holds the length needed, so the second call fits exactly. err has to be cleared first,
  // or that call would do nothing.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(len), u'\0');
    len = unorm2_normalize(nfc, src, n, reinterpret_cast<UChar*>(out.data()), len, &err);
  }
  if (U_FAILURE(err)) return replace_ill_formed(text);
  out.resize(static_cast<std::size_t>(len));
  return utf16_to_utf8(out);
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& ch : out) ch = ascii_lower(ch);
    return out;
  }
  // The text is mapped as a whole because the final sigma depends on its neighbours: "ΟΔΟΣ" gives
  // "οδος", ending in "ς".
  return utf16_to_utf8(map_case(to_utf16(text), u_strToLower));
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& ch : out) ch = ascii_upper(ch);
    return out;
  }
  return utf16_to_utf8(map_case(to_utf16(text), u_strToUpper));
}

std::u32string lower_char(char32_t c) {
  if (c < 0x80) return std::u32string(1, static_cast<char32_t>(ascii_lower(static_cast<char>(c))));
  // A string, since one character may become two: "İ" gives "i" and U+0307. A value that is no
  // scalar passes through encode and so comes back as U+FFFD.
  return utf16_to_chars(map_case(to_utf16(encode(std::u32string_view(&c, 1))), u_strToLower));
}

std::u32string upper_char(char32_t c) {
  if (c < 0x80) return std::u32string(1, static_cast<char32_t>(ascii_upper(static_cast<char>(c))));
  return utf16_to_chars(map_case(to_utf16(encode(std::u32string_view(&c, 1))), u_strToUpper));
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    Scalar c = decode_at(text, i);
    if (!is_white_space(c.value)) break;
    i += c.size;
  }
  return text.substr(i);
}

// Walks forward because UTF-8 cannot always be decoded backwards safely
// when it is ill-formed; remembers the end of the last non-space character.
std::string_view trim_end(std::string_view text) {
  std::size_t keep = 0;
  for (Scalar c : scalars(text)) {
    // Moves past each character that is not white space, so inner spaces are kept: "a b " keeps 3
    // bytes. A text of white space alone leaves keep at 0 and gives an empty view.
    if (!is_white_space(c.value)) keep = c.offset + c.size;
  }
  return text.substr(0, keep);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool in_word = false;
  for (Scalar c : scalars(text)) {
    const bool space = is_white_space(c.value);
    if (space && in_word) {
      out.push_back(text.substr(start, c.offset - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = c.offset;
      in_word = true;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it in the loop.
  if (in_word) out.push_back(text.substr(start));
  return out;
}

namespace {

// Closes the iterator when it goes out of scope.
struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// A text as ICU reads it: UTF-16, and for every UTF-16 unit (and the end)
// the byte offset of its character in the UTF-8 text.
struct Utf16WithOffsets {
  std::u16string units;
  std::vector<std::size_t> offsets;

  // Keeps offsets one longer than units. For "a😀b" the units are "a", two surrogates and "b", and
  // the offsets 0, 1, 1, 5, 6: both halves of a pair point at the character's first byte, and the
  // last entry is the text's size, so byte_at also takes the end position.
  explicit Utf16WithOffsets(std::string_view text) {
    units.reserve(text.size());
    offsets.reserve(text.size() + 1);
    for (Scalar c : scalars(text)) {
      if (c.value < 0x10000) {
        units.push_back(static_cast<char16_t>(c.value));
        offsets.push_back(c.offset);
      } else {
        units.push_back(static_cast<char16_t>(U16_LEAD(c.value)));
        units.push_back(static_cast<char16_t>(U16_TRAIL(c.value)));
        offsets.insert(offsets.end(), 2, c.offset);
      }
    }
    offsets.push_back(text.size());
  }
  const UChar* data() const { return reinterpret_cast<const UChar*>(units.data()); }
  int32_t size() const { return static_cast<int32_t>(units.size()); }
  std::size_t byte_at(int32_t unit) const { return offsets[static_cast<std::size_t>(unit)]; }
};

// The sentence iterator of a locale on this thread, opened on first use;
// null when ICU lacks its break data.
UBreakIterator* sentence_iterator(std::string_view locale) {
  // An iterator carries its text and position, so threads cannot share one. The vector may move
  // its entries as it grows, but each iterator stays at its own address, and the pointers handed
  // out hold until the thread ends.
  thread_local std::vector<std::pair<std::string, BreakIteratorPtr>> opened;
  for (auto& [name, it] : opened) {
    if (name == locale) return it.get();
  }
  UErrorCode err = U_ZERO_ERROR;
  // ubrk_open wants a NUL-terminated name, which a string_view need not be.
  const std::string name(locale);
  BreakIteratorPtr it(ubrk_open(UBRK_SENTENCE, name.c_str(), nullptr, 0, &err));
  // A failure is not stored, so the next call for this locale tries again.
  if (U_FAILURE(err)) return nullptr;
  opened.emplace_back(name, std::move(it));
  return opened.back().second.get();
}

}  // namespace

std::vector<std::string_view> segment_words(std::string_view text) {
  const Utf16WithOffsets u(text);
  std::vector<std::string_view> out;
  if (u.units.empty()) return out;
  UErrorCode err = U_ZERO_ERROR;
  // ICU reads the units in place and does not copy them, so u is declared before the iterator and
  // destroyed after it.
  const BreakIteratorPtr it(ubrk_open(UBRK_WORD, "", u.data(), u.size(), &err));
  if (U_FAILURE(err)) return out;  // ICU without its break data: no words found
  int32_t start = ubrk_first(it.get());
  // start moves up in the loop step, which a continue also runs; otherwise a skipped space would
  // be joined to the word after it.
  for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE;
       start = end, end = ubrk_next(it.get())) {
    // The status describes the segment that ends at the current boundary, so it is read before the
    // iterator moves on. UBRK_WORD_NONE marks white space and punctuation.
    if (ubrk_getRuleStatus(it.get()) == UBRK_WORD_NONE) continue;
    const std::size_t b = u.byte_at(start);
    const std::size_t e = u.byte_at(end);
    out.push_back(text.substr(b, e - b));
  }
  return out;
}

std::vector<std::size_t> sentence_starts(std::string_view text, std::string_view locale) {
  std::vector<std::size_t> out;
  if (text.empty()) return out;
  UBreakIterator* it = sentence_iterator(locale);
  if (it == nullptr) return out;  // ICU without its break data: one sentence
  const Utf16WithOffsets u(text);
  UErrorCode err = U_ZERO_ERROR;
  // The kept iterator now points into u, a local, until it is given another text below.
  ubrk_setText(it, u.data(), u.size(), &err);
  if (U_FAILURE(err)) return out;
  // ubrk_following(it, 0) gives the first boundary above 0, and the size test drops the one at the
  // end. "Hi. Yo." has boundaries 0, 4 and 7, so only 4 is returned.
  for (int32_t at = ubrk_following(it, 0); at != UBRK_DONE && at < u.size(); at = ubrk_next(it)) {
    out.push_back(u.byte_at(at));
  }
  // The iterator keeps no pointer into a text that is about to go.
  err = U_ZERO_ERROR;
  ubrk_setText(it, nullptr, 0, &err);
  return out;
}

namespace {

struct TransliteratorCloser {
  void operator()(UTransliterator* t) const { utrans_close(t); }
};
using TransliteratorPtr = std::unique_ptr<UTransliterator, TransliteratorCloser>;

// Null when ICU lacks its transliteration data.
UTransliterator* ascii_latin_transliterator() {
  // Runs once per thread, and a failure is kept as well: a thread that gets null here goes on
  // getting null.
  thread_local TransliteratorPtr opened = [] {
    // The steps run in order: other scripts are written in Latin letters first, then accents and
    // special letters become ASCII, then capitals are lowered.
    constexpr std::u16string_view kId = u"Any-Latin; Latin-ASCII; Lower";
    UErrorCode err = U_ZERO_ERROR;
    TransliteratorPtr t(utrans_openU(reinterpret_cast<const UChar*>(kId.data()),
                                     static_cast<int32_t>(kId.size()), UTRANS_FORWARD, nullptr, 0,
                                     nullptr, &err));
    return U_SUCCESS(err) ? std::move(t) : TransliteratorPtr();
  }();
  return opened.get();
}

}  // namespace

std::string to_ascii_latin(std::string_view text) {
  UTransliterator* t = ascii_latin_transliterator();
  if (t == nullptr || text.empty()) return std::string(text);
  std::u16string units = to_utf16(text);
  // A transliteration may write more units than it read ("ß" gives "ss").
  for (std::size_t room = units.size() * 4 + 16;; room *= 2) {
    // ICU rewrites the buffer in place, so each round starts from a fresh copy of the input, not
    // from what a failed round left behind.
    std::u16string buffer = units;
    buffer.resize(room);
    // length and limit go both ways: in, the size of the text and the end of the part to change;
    // out, their values after the rewriting. With start 0 that part is the whole text.
    auto length = static_cast<int32_t>(units.size());
    int32_t limit = length;
    UErrorCode err = U_ZERO_ERROR;
    utrans_transUChars(t, reinterpret_cast<UChar*>(buffer.data()), &length,
                       static_cast<int32_t>(room), 0, &limit, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(err)) return std::string(text);
    buffer.resize(static_cast<std::size_t>(length));
    return utf16_to_utf8(buffer);
  }
}

}  // namespace quillory::util::unicode
