// The one door to Unicode for the whole program: UTF-8 decoding, character
// classes, case mapping, trimming and splitting, all backed by ICU.
//
// Texts are UTF-8 in and out. A character is one Unicode scalar value (never a
// byte, never a grapheme cluster). Ill-formed UTF-8 never fails: each maximal
// ill-formed subsequence reads as one U+FFFD, so every function accepts any
// bytes. "White space" is the Unicode White_Space property; case mapping is
// ICU's full mapping in the root locale, never the process locale, unless a
// function takes the language's locale. Views
// returned by trim and split point into the argument and live as long as it.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util::unicode {

inline constexpr char32_t kReplacement = U'\uFFFD';

// One decoded character and the bytes it came from.
struct Scalar {
  char32_t value = 0;      // the scalar value, or U+FFFD for ill-formed bytes
  std::size_t offset = 0;  // byte offset of its first byte in the text
  std::size_t size = 0;    // number of bytes it took (1 to 4)
};

// Decodes the character that starts at byte `offset`. Requires: offset < text.size().
Scalar decode_at(std::string_view text, std::size_t offset);

// Forward range over the characters of a text: `for (Scalar c : scalars(t))`.
class ScalarRange {
 public:
  class iterator {
   public:
    using value_type = Scalar;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    iterator() = default;
    iterator(std::string_view text, std::size_t offset) : text_(text), offset_(offset) {}
    Scalar operator*() const { return decode_at(text_, offset_); }
    iterator& operator++() {
      offset_ += decode_at(text_, offset_).size;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return offset_ == other.offset_; }

   private:
    std::string_view text_;
    std::size_t offset_ = 0;
  };

  explicit ScalarRange(std::string_view text) : text_(text) {}
  iterator begin() const { return {text_, 0}; }
  iterator end() const { return {text_, text_.size()}; }

 private:
  std::string_view text_;
};

inline ScalarRange scalars(std::string_view text) { return ScalarRange(text); }

// The characters of a text, and back. encode writes U+FFFD for a value that
// is not a scalar (a surrogate or above U+10FFFF).
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view chars);
void append_utf8(std::string& out, char32_t c);

// Whether the text is well-formed UTF-8 (a stored U+FFFD is well formed).
bool is_valid_utf8(std::string_view text);

// The text with each maximal ill-formed subsequence written as U+FFFD:
// well-formed text comes back unchanged, any bytes come back well formed.
std::string replace_ill_formed(std::string_view text);

// Number of characters (scalar values).
std::size_t char_count(std::string_view text);

// Character classes.
bool is_white_space(char32_t c);   // White_Space property
bool is_alphabetic(char32_t c);    // Alphabetic property (ASCII letters included)
bool is_numeric(char32_t c);       // general category Nd, Nl or No ("²", "½", "Ⅻ")
bool is_alphanumeric(char32_t c);  // alphabetic or numeric
bool is_uppercase(char32_t c);     // Uppercase property
bool is_lowercase(char32_t c);     // Lowercase property
bool is_combining_mark(char32_t c);  // general category Mn or Mc ("\u0301", "\u0308")
bool is_punctuation(char32_t c);     // general category P* ("!", "「", "、")
bool is_symbol(char32_t c);          // general category S* ("$", "€", "→")
bool is_space_separator(char32_t c);  // general category Zs (" ", "\u00A0", "\u3000")

// General category Cf: "\u200B", "\u00AD", "\u200E".
bool is_format(char32_t c);
// General category Zl or Zp: "\u2028" and "\u2029".
bool is_line_or_paragraph_separator(char32_t c);
// Default_Ignorable_Code_Point: shown as nothing ("\u3164", "\u034F", "\uFE0F").
bool is_default_ignorable(char32_t c);

// Whether the character belongs to a script written without spaces between
// words: Han, Hiragana, Katakana, Thai, Lao, Khmer or Myanmar.
bool is_written_without_spaces(char32_t c);
// Whether the character belongs to Han, Hiragana or Katakana, the scripts of
// Chinese and Japanese, whose words are mostly one to four characters long.
bool is_han_or_kana(char32_t c);
// Whether the character is a Hiragana letter (the kana of Japanese endings
// and particles).
bool is_hiragana(char32_t c);
// Whether the character belongs to the Hangul script (Korean).
bool is_hangul(char32_t c);
// Whether the character is a letter of the Greek script, where ";" asks.
bool is_greek_letter(char32_t c);
// Whether the character is a letter of the Latin script.
bool is_latin_letter(char32_t c);
// The full stop of the script the character belongs to: "。" for Han,
// Hiragana and Katakana, "।" for Devanagari, "" for Thai and Lao (a space
// ends their sentences), "." for every other script; nothing for a
// character of no one script (Common or Inherited: digits, punctuation,
// combining marks, "ー").
std::optional<std::string_view> script_full_stop(char32_t c);
// Whether the character ends a question in a script the program writes:
// "?", the full-width "？" of Chinese and Japanese, the Arabic "؟", the
// Greek question mark U+037E, the small "﹖" and the forms "⁇", "⁈", "⁉"
// and "‽".
bool is_question_mark(char32_t c);
// Whether the character ends a sentence in some script (the Sentence_Terminal
// property: ".", "!", "?", "。", "！", "।", "؟", ...).
bool is_sentence_terminal(char32_t c);
// Opening brackets and quotes (general category Ps or Pi: "(", "「", "“",
// "«"), and closing ones (Pe or Pf: ")", "」", "”", "»").
bool is_opening_mark(char32_t c);
bool is_closing_mark(char32_t c);
// The Quotation_Mark property: quotes of every script, whichever side the
// language writes them on ("„", "“", "»", "«", "\"", "'", "「").
bool is_quotation_mark(char32_t c);
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Full case mapping of a whole text, root locale. to_lower applies the
// final-sigma rule; one character may become several ("ß" upper is "SS").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Full mapping of one character on its own (no context).
std::u32string lower_char(char32_t c);
std::u32string upper_char(char32_t c);

// The text in Normalization Form C, so canonically equal texts have the same
// bytes ("Zoe" + U+0308 becomes "Zoë").
std::string to_nfc(std::string_view text);

// White space removed at both ends, the start or the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The non-empty pieces between runs of white space, in order.
std::vector<std::string_view> split_white_space(std::string_view text);

// The words ICU's word break iterator (root locale, with its dictionaries
// for Chinese, Japanese and Thai) finds in the text, in order: the segments
// of letters, numbers, kana or ideographs, never white space or
// punctuation. "これはペンです。" gives "これ", "は", "ペン", "です".
std::vector<std::string_view> segment_words(std::string_view text);

// The byte offsets where ICU's sentence break iterator for the locale
// ("de", "el", "en@ss=standard" with the CLDR abbreviation suppressions;
// "" is the root) starts a sentence, ascending, each above 0 and below the
// text's size. Without "ss=standard" ICU's rules alone: callers judge the
// words before a break. One iterator per locale and thread is opened on
// first use and kept, as opening one costs more than splitting a short
// text.
std::vector<std::size_t> sentence_starts(std::string_view text, std::string_view locale);

// The text in lower-case ASCII letters as ICU's transliterators write it
// ("Any-Latin; Latin-ASCII; Lower"): "Łódź" gives "lodz", "Đà Lạt" "da lat",
// "Ерунда" "erunda", "東京" "dong jing". What they cannot write in ASCII
// (emoji, some signs) stays as it was; without ICU's data the text comes
// back unchanged. The transliterator is opened once per thread.
std::string to_ascii_latin(std::string_view text);

}  // namespace quillory::util::unicode
