/*
 * Checks that the sentences of the writer's replies still stand in the finished article, each in
 * its own place, and returns a line of text for each one that breaks the rules. Both sides are
 * first flattened to texts tagged with a place: the reply by walking its JSON, the article by
 * reading its fields. The reply's texts are then cut into sentences, while the article's become
 * one run of words per place. A sentence is sought in the run of its own place with a small
 * tolerance. The article's recorded removals and the caller's expected ones then decide whether a
 * sentence may be missing and which fault is reported.
 */
#include "support/survival_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "support/reader_text.hpp"

namespace quillory::testing {
namespace {

using nlohmann::json;
using Words = std::vector<std::string>;

// The keys of reader-facing texts, and of lists whose items are.
constexpr std::array<std::string_view, 11> kTextKeys = {
    "title",   "summary", "intro",   "conclusion", "metaTitle", "metaDescription",
    "heading", "text",    "caption", "question",   "answer"};
constexpr std::array<std::string_view, 13> kListKeys = {
    "items",     "pros",     "cons",         "bestFor",         "notFor", "objectives", "recap",
    "takeaways", "mentions", "requirements", "troubleshooting", "guest",  "whatsNew"};

bool one_of(std::span<const std::string_view> keys, std::string_view key) {
  return std::ranges::find(keys, key) != keys.end();
}

// Where a reader finds a text: the body (sections, their headings, blocks,
// quotes and the fixed lists), the framing around it, or the FAQ. A
// sentence has to reach its own place: one that went from a section is not
// saved by the FAQ saying the same.
enum class Place { body, framing, faq };

// These count as framing only at the top of a reply. An "intro" directly in the reply is framing,
// while an "intro" inside one of its sections keeps the place of that section, body.
constexpr std::array<std::string_view, 6> kFramingKeys = {
    "title", "summary", "intro", "conclusion", "metaTitle", "metaDescription"};

// Holds a whole text at first, and later one sentence, which keeps the place of the text it was
// cut from.
struct PlacedText {
  Place place;
  std::string text;
};

// `top`: the value is a reply itself, whose framing keys are the framing.
void collect_texts(const json& value, Place place, bool top, std::vector<PlacedText>& out) {
  if (value.is_array()) {
    for (const json& item : value) collect_texts(item, place, false, out);
    return;
  }
  // A number, or a string under a key in neither list, ends here, so ids and the like are never
  // taken for sentences.
  if (!value.is_object()) return;
  for (const auto& [key, item] : value.items()) {
    // The place is handed down with the recursion: a "question" deep under "faq" is still FAQ
    // text.
    const Place at = key == "faq"                       ? Place::faq
                     : top && one_of(kFramingKeys, key) ? Place::framing
                                                        : place;
    if (item.is_string() && one_of(kTextKeys, key)) {
      out.push_back({at, item.get<std::string>()});
    } else if (item.is_array() && one_of(kListKeys, key)) {
      // Only strings are taken from these lists; an object among them is passed over with all it
      // holds.
      for (const json& entry : item) {
        if (entry.is_string()) out.push_back({at, entry.get<std::string>()});
      }
    } else {
      collect_texts(item, at, false, out);
    }
  }
}

// A block holds one alternative, so at most one of these tests succeeds; a block of another kind
// adds nothing.
void add_block_texts(const writing::Block& block, std::vector<std::string>& out) {
  if (const auto* p = std::get_if<writing::Paragraph>(&block)) out.push_back(p->text);
  if (const auto* h = std::get_if<writing::Heading>(&block)) out.push_back(h->text);
  if (const auto* q = std::get_if<writing::Quote>(&block)) out.push_back(q->text);
  if (const auto* f = std::get_if<writing::Figure>(&block)) out.push_back(f->caption);
  if (const auto* l = std::get_if<writing::List>(&block))
    out.insert(out.end(), l->items.begin(), l->items.end());
}

// Has to sort texts into the same places as collect_texts, since a sentence is sought only in its
// own place.
std::vector<PlacedText> article_texts(const writing::Article& a) {
  std::vector<PlacedText> out;
  for (const std::string* text :
       {&a.title, &a.summary, &a.intro, &a.conclusion, &a.seo.meta_title, &a.seo.meta_description})
    out.push_back({Place::framing, *text});
  for (const writing::FaqItem& item : a.faq) {
    out.push_back({Place::faq, item.question});
    out.push_back({Place::faq, item.answer});
  }
  for (const writing::ArticleSection& s : a.sections) {
    std::vector<std::string> texts = {s.heading};
    for (const writing::Block& block : s.blocks) add_block_texts(block, texts);
    for (std::string& text : texts) out.push_back({Place::body, std::move(text)});
  }
  return out;
}

// Whether `wanted` stands in `words` with at most one word in eight
// changed, put in or left out (edit distance over words, from any start).
bool stands_in(const Words& wanted, const Words& words) {
  if (wanted.empty()) return true;
  // Whole-number division: up to 7 words must match exactly, 8 to 15 may differ by one edit, 16 to
  // 23 by two.
  const std::size_t allowed = wanted.size() / 8;
  // column[i]: the fewest edits that make wanted[0, i) end at the current word.
  std::vector<std::size_t> column(wanted.size() + 1);
  // Before any word is read, the first i wanted words can only be matched by leaving all i out.
  for (std::size_t i = 0; i <= wanted.size(); ++i) column[i] = i;
  if (column.back() <= allowed) return true;
  for (const std::string& word : words) {
    // One column is updated in place, so the old value at i - 1 is kept here before it is
    // overwritten. With wanted "a b" and words "x a b", the column goes from 0 1 2 to 0 1 2, then
    // 0 0 1, then 0 1 0, and the last entry 0 is a match.
    std::size_t diagonal = column[0];  // column[0] stays 0: a match may start anywhere
    for (std::size_t i = 1; i <= wanted.size(); ++i) {
      const std::size_t above = column[i];
      // The cheapest of three: the words pair up (free if equal, else one change), the current
      // word is an extra one, or the wanted word was left out.
      column[i] =
          std::min({diagonal + (wanted[i - 1] == word ? 0 : 1), above + 1, column[i - 1] + 1});
      diagonal = above;
    }
    // Tested after each word, so a match may also end anywhere.
    if (column.back() <= allowed) return true;
  }
  return false;
}

// The sentence's words without the first run of `part`'s words.
Words without_part(const Words& sentence, const Words& part) {
  if (part.empty() || part.size() > sentence.size()) return sentence;
  for (std::size_t at = 0; at + part.size() <= sentence.size(); ++at) {
    // Exact, unlike stands_in: taking "b c" out of "a b c d" leaves "a d", but one differing word
    // leaves the sentence whole.
    if (std::equal(part.begin(), part.end(), sentence.begin() + static_cast<std::ptrdiff_t>(at))) {
      Words out(sentence.begin(), sentence.begin() + static_cast<std::ptrdiff_t>(at));
      out.insert(out.end(), sentence.begin() + static_cast<std::ptrdiff_t>(at + part.size()),
                 sentence.end());
      return out;
    }
  }
  return sentence;
}

// The result points into the article, which must outlive it. The first matching record wins.
const writing::Removal* recorded_removal(const writing::Article& article, const Words& sentence,
                                         const ReaderText& reader) {
  if (!article.generation) return nullptr;
  for (const writing::Removal& r : article.generation->removals) {
    const Words removed = reader.words(r.text);
    // Tried both ways, as a record may hold more than the sentence or only a piece of it. An empty
    // record is skipped because stands_in finds empty words everywhere.
    if (!removed.empty() && (stands_in(removed, sentence) || stands_in(sentence, removed)))
      return &r;
  }
  return nullptr;
}

const ExpectedRemoval* listed(std::span<const ExpectedRemoval> expected, const std::string& key,
                              const ReaderText& reader) {
  for (const ExpectedRemoval& e : expected) {
    const std::string wanted = reader.key(e.text);
    // The added spaces keep matches to whole words, also at both ends: "red pin" is found in "the
    // red pin" but not in "the red pins".
    if (!wanted.empty() && (" " + key + " ").find(" " + wanted + " ") != std::string::npos)
      return &e;
  }
  return nullptr;
}

// The sentences of a reply's reader-facing texts, each with its place.
std::vector<PlacedText> placed_sentences(const json& reply, std::string_view language) {
  std::vector<PlacedText> texts;
  collect_texts(reply, Place::body, true, texts);
  const ReaderText reader(language, {});
  std::vector<PlacedText> out;
  for (const PlacedText& t : texts) {
    for (std::string& sentence : reader.sentences(t.text))
      out.push_back({t.place, std::move(sentence)});
  }
  return out;
}

}  // namespace

std::vector<std::string> reply_sentences(const json& reply, std::string_view language) {
  std::vector<std::string> out;
  for (const PlacedText& t : placed_sentences(reply, language)) out.push_back(t.text);
  return out;
}

// An empty result means no faults. Sentences are judged one by one, so two equal ones are both
// satisfied by a single copy in the article.
std::vector<std::string> survival_faults(std::span<const WriterReply> replies,
                                         const writing::Article& article,
                                         std::span<const ExpectedRemoval> expected,
                                         std::span<const std::string> names) {
  const ReaderText reader(article.language, names);
  // Indexed by the value of Place, so a new place needs a larger array.
  std::array<Words, 3> shown_at;
  for (const PlacedText& t : article_texts(article)) {
    // Texts of one place are run together in article order, so a match may cross from one text
    // into the next.
    std::ranges::move(reader.words(t.text),
                      std::back_inserter(shown_at[static_cast<std::size_t>(t.place)]));
  }
  std::vector<std::string> faults;
  for (const WriterReply& reply : replies) {
    for (const auto& [place, sentence] : placed_sentences(reply.reply, article.language)) {
      const Words& shown = shown_at[static_cast<std::size_t>(place)];
      const Words words = reader.words(sentence);
      const bool there = stands_in(words, shown);
      const writing::Removal* record = there ? nullptr : recorded_removal(article, words, reader);
      if (const ExpectedRemoval* e = listed(expected, reader.key(sentence), reader)) {
        // What the listed text leaves of the sentence stays.
        const Words rest = without_part(words, reader.words(e->text));
        if (there) {
          faults.push_back(
              fmt::format("listed to go ({}) but still there: \"{}\"", e->reason, sentence));
        } else if (record == nullptr) {
          faults.push_back(fmt::format("went as listed ({}) but no pass recorded it: \"{}\"",
                                       e->reason, sentence));
        } else if (!stands_in(rest, shown)) {
          // If the listed text was the whole sentence, the rest is empty and counts as standing,
          // so no fault arises.
          faults.push_back(
              fmt::format("lost with its listed part ({}): \"{}\"", e->reason, sentence));
        }
        // A listed sentence is settled here, with or without a fault, and must not also be
        // reported as lost below.
        continue;
      }
      if (there) continue;
      // A record does not excuse an unlisted loss; it only lets the message name the pass, part
      // and reason.
      faults.push_back(record == nullptr
                           ? fmt::format("lost from {}: \"{}\" (no pass recorded its removal)",
                                         reply.label, sentence)
                           : fmt::format("lost from {}: \"{}\" (removed by {} in {}: {})",
                                         reply.label, sentence, record->pass, record->part,
                                         record->reason));
    }
  }
  return faults;
}

}  // namespace quillory::testing
