// Names people introduce at the start of a video ("I'm Anna Berg", "my name
// is Sam"), which a review hands to drop_presenter_references, and the
// number at the front of a list article's title.
//
// White space is White_Space; the core of a word is the word without the
// characters at its ends that are not word characters (word_core.hpp); an upper-case letter is
// Unicode Uppercase. Pure functions; any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>

#include "text/filters.hpp"
#include "text/language.hpp"

namespace quillory::text {

// Segments that start before this time are the opening of a video.
inline constexpr int64_t kOpeningWindowEndMs = 90'000;

// The names in an opening text spoken in `language`: after a whole phrase
// that introduces the speaker in that language (English "I'm", "I am", "my
// name is", "my name's", "this is", "it's"; German "ich heiße", "mein Name
// ist"; French "je m'appelle"; Russian "меня зовут" ...; word cores
// compared lower-cased, "’" as "'"), up to three following word cores
// that begin with an upper-case letter, have three or more characters and
// are not "The", "And", "Guys", "Coach", "Hello", "Today" or "Appsumo". A
// language without a phrase (one written without letter case, or an
// unknown one) names nobody. A name ends with a word whose white-space
// form ends in ".", "!", "?", "," or ";" ("I'm Sam. This is…" names only
// Sam), and a phrase whose words end a clause so starts none ("So this
// is; Export works" names nobody). Each name once, in the order found.
//
// A name that is the product's rather than a person's is left out: one
// sharing a word (compared lower-cased) with `product_name`, or whose words
// written together are the product name's or one of its words' (so "this
// is Acme Studio" in a video about AcmeStudio names nobody). An empty
// product name leaves out nothing.
NameLists introduced_names(std::string_view opening_text, std::string_view product_name,
                           const Language& language);

// The names of the opening window: the segments from the first one up to
// the first that starts at kOpeningWindowEndMs or later, texts joined with
// single spaces. Any range of items with `start_ms` and `text`, in time
// order. The product name is required so that no caller skips the mend
// above; "" states that the product is not known. `language` is the one
// spoken in the video.
template <std::ranges::input_range R>
requires requires(std::ranges::range_reference_t<R> segment) {
  { segment.start_ms } -> std::convertible_to<int64_t>;
  { segment.text } -> std::convertible_to<std::string_view>;
}
NameLists capitalised_names(const R& segments, std::string_view product_name,
                            const Language& language) {
  std::string opening;
  for (const auto& segment : segments) {
    if (segment.start_ms >= kOpeningWindowEndMs) break;
    if (!opening.empty()) opening += ' ';
    opening += std::string_view(segment.text);
  }
  return introduced_names(opening, product_name, language);
}

// The text with a count word (one or two ASCII digits) among its first
// four white-space words replaced by `count`, words joined with single
// spaces; the text unchanged when there is none. '7 Ways to Edit Faster'
// with 9 gives '9 Ways to Edit Faster'; 'The 2024 Guide' stays. A title
// with a tail after its head (title_head, names.hpp) takes the count after
// the head, else the first ('iPhone 15 Pro: 7 Hidden Features' and 'Top 7
// Ways to Edit Faster | Acme' with 9 give 'iPhone 15 Pro: 9 Hidden
// Features' and 'Top 9 Ways to Edit Faster | Acme'). A title whose tail is
// only generic words (strip_title_tail) is a product name: the numbers
// after its first word stay ('iPhone 15 Pro Review').
std::string set_leading_count(std::string_view text, uint64_t count);

}  // namespace quillory::text
