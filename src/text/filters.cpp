#include "text/filters.hpp"

#include <algorithm>
#include <functional>

#include "text/keys.hpp"
#include "text/strings.hpp"
#include "text/word_core.hpp"
#include "text/words.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 53> kMetaPhrases = {"the screen shows",
                                                           "the screen displays",
                                                           "the screenshot displays",
                                                           "the image displays",
                                                           "the screen recording shows",
                                                           "the screen recording illustrates",
                                                           "the screen recording demonstrates",
                                                           "the screen recording displays",
                                                           "the recording shows",
                                                           "the frame shows",
                                                           "the frame displays",
                                                           "the frame depicts",
                                                           "this frame",
                                                           "the screenshot shows",
                                                           "the image shows",
                                                           "as you can see",
                                                           "as you see",
                                                           "in the video",
                                                           "in this video",
                                                           "as you may remember",
                                                           "as mentioned above",
                                                           "as mentioned earlier",
                                                           "as we saw",
                                                           "the link in the description",
                                                           "link in the description",
                                                           "the speaker",
                                                           "the presenter",
                                                           "the reviewer",
                                                           "you saw",
                                                           "as shown in the video",
                                                           "as discussed in the video",
                                                           "watch the video",
                                                           "the transcript",
                                                           "in this section",
                                                           "this section shows",
                                                           "this section demonstrates",
                                                           "this section covers",
                                                           "this section explains",
                                                           "this section describes",
                                                           "the section shows",
                                                           "the section demonstrates",
                                                           "the section covers",
                                                           "the section explains",
                                                           "the section describes",
                                                           "in this article",
                                                           "in this guide",
                                                           "in this post",
                                                           "this article shows",
                                                           "this article covers",
                                                           "you'll see",
                                                           "you will see",
                                                           "you'll find",
                                                           "you will find below"};

constexpr std::array<std::string_view, 18> kHypePhrases = {"valuable asset",
                                                           "valuable resource",
                                                           "lasting impression",
                                                           "professional edge",
                                                           "stand out in the market",
                                                           "stands out in the market",
                                                           "stand out in a crowded",
                                                           "competitive landscape",
                                                           "ever-evolving",
                                                           "harness the power",
                                                           "to the next level",
                                                           "cutting-edge",
                                                           "state-of-the-art",
                                                           "must-have",
                                                           "game-changer",
                                                           "game changer",
                                                           "in today's fast-paced",
                                                           "fast-paced world"};

// Meta phrases that stand as an aside of their own between commas ("As you
// can see here, the glue has to set for an hour."): the aside goes and the
// clause that carries the fact or the step stays.
constexpr std::array<std::string_view, 14> kMetaAsides = {
    "as you can see",       "as you see",    "as you may remember",   "as mentioned above",
    "as mentioned earlier", "as we saw",     "as shown in the video", "as discussed in the video",
    "in the video",         "in this video", "in this section",       "in this article",
    "in this guide",        "in this post"};
// The only words an aside may carry beyond its phrase ("here", "on the
// screen"): one that says more ("As you can see the glue sets") is no aside.
constexpr std::array<std::string_view, 16> kAsideTailWords = {
    "here", "there", "now",  "again", "below",  "above",   "clearly", "in",
    "on",   "the",   "this", "video", "screen", "picture", "image",   "clip"};

constexpr std::array<std::string_view, 5> kSummaryOpeners = {
    "to sum up", "in summary", "in conclusion", "to summarize", "to summarise"};

constexpr std::array<std::string_view, 3> kPresenterPhrases = {"the presenter", "the reviewer",
                                                               "the speaker"};

constexpr std::array<std::string_view, 8> kQuoteReferencePhrases = {
    "this quote",  "the quote",    "the following quote", "quote above",
    "quote below", "these quotes", "the quoted",          "this statement by"};

constexpr std::array<std::string_view, 4> kPromptLeakPhrases = {
    "[text on frame:", "use every frame listed", "write a caption (one sentence",
    "frames available for this section"};

constexpr std::array<std::string_view, 4> kReferenceWords = {"this", "such", "these", "those"};
constexpr std::array<std::string_view, 6> kReferenceVerbs = {"is",   "was",   "can",
                                                             "will", "means", "allows"};
constexpr std::array<std::string_view, 4> kDemonstratives = {"this", "that", "these", "those"};
// Nouns that, after a demonstrative, stand for something said before ("for
// this reason", "in that case", "this one"); any other noun is the
// demonstrative's own ("in this wall", "this shelf").
constexpr std::array<std::string_view, 20> kBackPointingNouns = {
    "reason",   "reasons", "case",     "cases", "way",    "ways", "point",
    "points",   "problem", "problems", "issue", "issues", "idea", "ideas",
    "approach", "one",     "ones",     "kind",  "sort",   "fact"};
// Words after an opening demonstrative that make it stand alone, pointing
// back ("This is why", "That means", "These were"): verbs, modals and the
// adverbs that come between.
constexpr std::array<std::string_view, 32> kStandAloneFollowers = {
    "is",    "was",   "are",   "were",  "be",    "has",    "have",   "had",
    "does",  "did",   "can",   "could", "will",  "would",  "should", "may",
    "might", "must",  "means", "meant", "makes", "made",   "lets",   "helps",
    "gives", "shows", "keeps", "works", "also",  "allows", "just",   "only"};

template <class Phrases>
bool contains_any(std::string_view low, const Phrases& phrases) {
  return std::ranges::any_of(
      phrases, [&](std::string_view p) { return low.find(p) != std::string_view::npos; });
}

using Keep = std::function<bool(const std::string& sentence)>;

std::vector<std::string> keep_sentences(const std::vector<std::string>& sentences,
                                        const Keep& keep) {
  std::vector<std::string> out;
  for (const std::string& s : sentences) {
    if (keep(s)) out.push_back(s);
  }
  return out;
}

std::string filter_text(std::string_view text, const Language& language, const Keep& keep) {
  return join_sentences(keep_sentences(split_sentences(text, language), keep));
}

// Maximal runs of word letters (digits separate too), in their own case.
std::vector<std::string_view> letter_runs(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool in_run = false;
  for (unicode::Scalar c : unicode::scalars(text)) {
    const bool letter = is_word_letter(c.value);
    if (letter && !in_run) start = c.offset;
    if (!letter && in_run) out.push_back(text.substr(start, c.offset - start));
    in_run = letter;
  }
  if (in_run) out.push_back(text.substr(start));
  return out;
}

// What names a name: the letter runs of its first word in sequence. A
// one-word name is that word; the whole sequence of a longer name begins
// with its first word, so this finds the sequence and the first word
// alone, never a later word alone ("Berg" of "Anna Berg").
std::vector<std::string_view> first_word_runs(const std::vector<std::string>& name) {
  if (name.empty()) return {};
  return letter_runs(name.front());
}

bool holds_sequence(const std::vector<std::string_view>& words,
                    const std::vector<std::string_view>& sequence) {
  if (sequence.empty() || sequence.size() > words.size()) return false;
  for (std::size_t i = 0; i + sequence.size() <= words.size(); ++i) {
    if (std::equal(sequence.begin(), sequence.end(),
                   words.begin() + static_cast<std::ptrdiff_t>(i))) {
      return true;
    }
  }
  return false;
}

std::string stem(std::string_view word) { return util::take_chars(unicode::to_lower(word), 3); }

std::size_t lower_word_count(std::string_view text) {
  return collect_words(unicode::to_lower(text)).size();
}

bool share_at_least(const WordSet& part, const WordSet& pool, double share) {
  return static_cast<double>(shared_count(part, pool)) / static_cast<double>(part.size()) >= share;
}

// "-*f[0-9]+ at [0-9]+ ms…": the shape of a frame line of the writing prompts.
bool is_frame_line(std::string_view w1, std::string_view w2, std::string_view w3,
                   std::string_view w4) {
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::size_t f = w1.find_first_not_of('-');
  if (f == std::string_view::npos || w1[f] != 'f' || !digits(w1.substr(f + 1))) return false;
  return w2 == "at" && digits(w3) && w4.starts_with("ms");
}

// Whether a clause (between commas, its end mark taken off) is only a meta
// aside: an aside phrase as whole words, then only kAsideTailWords.
bool is_meta_aside(std::string_view clause) {
  const std::string low = unicode::to_lower(unicode::trim(clause));
  return std::ranges::any_of(kMetaAsides, [&](std::string_view phrase) {
    if (!low.starts_with(phrase) || (low.size() > phrase.size() && low[phrase.size()] != ' '))
      return false;
    return std::ranges::all_of(
        unicode::split_white_space(std::string_view(low).substr(phrase.size())),
        [](std::string_view w) {
          return std::ranges::find(kAsideTailWords, w) != kAsideTailWords.end();
        });
  });
}

bool is_end_mark(char c) { return c == '.' || c == '!' || c == '?'; }

// The text with the first character of its first word upper-cased when that
// word has no capital ("the glue" gives "The glue", "iPhone" stays).
std::string capitalised(std::string_view text) {
  const std::string_view word = text.substr(0, text.find(' '));
  for (unicode::Scalar c : unicode::scalars(word)) {
    if (unicode::is_uppercase(c.value)) return std::string(text);
  }
  if (text.empty()) return {};
  const std::size_t first = unicode::decode_at(text, 0).size;
  return unicode::to_upper(text.substr(0, first)) + std::string(text.substr(first));
}

// The sentence without its meta asides; an aside between two clauses goes
// with both its commas, one that ends the sentence leaves its end mark.
std::string without_meta_asides(std::string_view sentence) {
  std::vector<std::string_view> clauses;
  for (std::size_t from = 0;;) {
    const std::size_t comma = sentence.find(',', from);
    clauses.push_back(
        sentence.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  if (clauses.size() < 2) return std::string(sentence);
  std::string_view last = clauses.back();
  std::string_view end_marks = last.substr(last.find_last_not_of(".!?") + 1);
  if (!std::ranges::all_of(end_marks, is_end_mark)) end_marks = {};
  std::string out;
  bool removed = false;
  bool after_aside = false;
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    std::string_view body = clauses[i];
    if (i + 1 == clauses.size()) body.remove_suffix(end_marks.size());
    if (is_meta_aside(body)) {
      removed = after_aside = true;
      continue;
    }
    if (i > 0 && !after_aside) out += ',';
    if (out.empty()) {
      out += removed ? capitalised(unicode::trim(clauses[i])) : std::string(clauses[i]);
    } else {
      out += after_aside ? " " + std::string(unicode::trim(clauses[i])) : std::string(clauses[i]);
    }
    after_aside = false;
  }
  if (!removed) return std::string(sentence);
  if (after_aside) out = std::string(unicode::trim(out)) + std::string(end_marks);
  return out;
}

}  // namespace

std::string drop_meta_sentences(std::string_view text) {
  // The meta phrases are English, so are the rules their sentences are cut by.
  const Language english = Language::english();
  std::vector<std::string> kept;
  for (const std::string& sentence : split_sentences(text, english)) {
    std::string s = without_meta_asides(sentence);
    const std::string low = unicode::to_lower(s);
    if (s != sentence && normalize_for_match(low).empty()) continue;  // only asides
    if (contains_any(low, kMetaPhrases) || contains_any(low, kHypePhrases)) continue;
    if (std::ranges::any_of(kSummaryOpeners,
                            [&](std::string_view p) { return low.starts_with(p); }))
      continue;
    kept.push_back(std::move(s));
  }
  return join_sentences(kept);
}

bool holds_meta_sentence(std::string_view text) {
  return drop_meta_sentences(text) != join_sentences(split_sentences(text, Language::english()));
}

bool mentions_meta_phrase(std::string_view text) {
  return std::ranges::any_of(split_sentences(text, Language::english()), [](const std::string& s) {
    return contains_any(unicode::to_lower(s), kMetaPhrases);
  });
}

std::string drop_overused_phrase_sentences(std::string_view text,
                                           std::span<const std::string_view> phrases) {
  return filter_text(text, Language::english(), [&](const std::string& s) {
    return !contains_any(unicode::to_lower(s), phrases);
  });
}

std::string drop_overused_phrase_sentences(std::string_view text,
                                           const std::vector<std::string>& phrases) {
  const std::vector<std::string_view> views(phrases.begin(), phrases.end());
  return drop_overused_phrase_sentences(text, std::span<const std::string_view>(views));
}

std::string drop_presenter_references(std::string_view text, const NameLists& names,
                                      const Language& language) {
  // Names and sentences compare in NFC: "Zoe" + U+0308 is "Zoë".
  NameLists composed;
  for (const auto& name : names) {
    composed.emplace_back();
    for (const std::string& word : name) composed.back().push_back(unicode::to_nfc(word));
  }
  std::vector<std::vector<std::string_view>> runs;
  for (const auto& name : composed) runs.push_back(first_word_runs(name));
  return filter_text(text, language, [&](const std::string& s) {
    if (contains_any(unicode::to_lower(s), kPresenterPhrases)) return false;
    const std::string sentence = unicode::to_nfc(s);
    const std::vector<std::string_view> words = letter_runs(sentence);
    return std::ranges::none_of(runs, [&](const std::vector<std::string_view>& name) {
      return holds_sequence(words, name);
    });
  });
}

std::vector<std::string> drop_quote_references(const std::vector<std::string>& sentences) {
  return keep_sentences(sentences, [](const std::string& s) {
    return !contains_any(unicode::to_lower(s), kQuoteReferencePhrases);
  });
}

std::string drop_quote_reference_sentences(std::string_view text) {
  return join_sentences(drop_quote_references(split_sentences(text, Language::english())));
}

std::vector<std::string> drop_sentences_repeating_quotes(const std::vector<std::string>& sentences,
                                                         const WordSet& screen,
                                                         const WordSet& transcript) {
  return keep_sentences(sentences, [&](const std::string& s) {
    const WordSet t = word_trigrams(s);
    if (alnum_word_count(s) >= 6 && !t.empty() && share_at_least(t, screen, 0.8)) return false;
    for (const std::string& passage : quoted_passages(s)) {
      if (lower_word_count(passage) < 4) continue;
      const WordSet q = word_trigrams(passage);
      if (q.empty()) continue;
      if (share_at_least(q, transcript, 0.5) || share_at_least(q, screen, 0.5)) return false;
    }
    return true;
  });
}

std::string drop_quote_restatements(std::string_view text, const WordSet& screen,
                                    const WordSet& transcript, const Language& language) {
  return join_sentences(
      drop_sentences_repeating_quotes(split_sentences(text, language), screen, transcript));
}

std::string drop_repeated_ngram_sentences(std::string_view text, const NameLists& phrases,
                                          const Language& language) {
  if (phrases.empty()) return std::string(text);
  std::vector<std::vector<std::string>> phrase_stems;
  for (const auto& phrase : phrases) {
    std::vector<std::string> stems;
    for (const std::string& w : phrase) stems.push_back(stem(w));
    phrase_stems.push_back(std::move(stems));
  }
  return filter_text(text, language, [&](const std::string& s) {
    std::vector<std::string> stems;
    for (std::string_view w : letter_runs(s)) stems.push_back(stem(w));
    if (stems.size() < 2) return true;
    for (const auto& ps : phrase_stems) {
      if (ps.size() < 2) continue;
      for (std::size_t j = 0; j + 1 < stems.size(); ++j) {
        for (std::size_t k = 0; k + 1 < ps.size(); ++k) {
          if (stems[j] == ps[k] && stems[j + 1] == ps[k + 1]) return false;
        }
      }
    }
    return true;
  });
}

std::string drop_repeated_framing_sentences(std::string_view text,
                                            const std::vector<std::string>& other_texts,
                                            const Language& language) {
  std::vector<WordSet> refs;
  for (const std::string& other : other_texts) {
    for (const std::string& s : split_sentences(other, language)) {
      if (lower_word_count(s) >= 5) refs.push_back(word_trigrams(s));
    }
  }
  const auto repeats = [](const WordSet& t, const WordSet& x) {
    const std::size_t m = std::min(t.size(), x.size());
    return m > 0 && static_cast<double>(shared_count(t, x)) / static_cast<double>(m) >= 0.5;
  };
  const std::vector<std::string> sentences = split_sentences(text, language);
  std::vector<WordSet> kept_sets;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    WordSet t = word_trigrams(sentences[i]);
    bool stays = true;
    if (lower_word_count(sentences[i]) >= 5) {
      const bool repeated =
          std::ranges::any_of(refs, [&](const WordSet& x) { return repeats(t, x); }) ||
          std::ranges::any_of(kept_sets, [&](const WordSet& x) { return repeats(t, x); });
      // A repeat stays when the next sentence points back at it.
      stays = !repeated || (i + 1 < sentences.size() && starts_with_pronoun(sentences[i + 1]));
    }
    if (!stays) continue;
    kept.push_back(sentences[i]);
    kept_sets.push_back(std::move(t));
  }
  return join_sentences(kept);
}

namespace {

// "such as" lists examples ("files such as PDFs") and points back at nothing.
bool introduces_examples(const std::vector<std::string>& words, std::size_t k) {
  return words[k] == "such" && k + 1 < words.size() && words[k + 1] == "as";
}

// Whether the reference word at k points back at something said before.
// "such" always compares with it ("such tools") unless a verb or "as"
// follows; a demonstrative followed by its own noun names what it means
// ("in this wall the studs are 40 cm apart") and points back only with a
// noun such as "reason".
bool points_back(const std::vector<std::string>& words, std::size_t k) {
  if (k + 1 >= words.size() || is_one_of(words[k + 1], kReferenceVerbs)) return false;
  if (words[k] == "such") return !introduces_examples(words, k);
  return is_one_of(words[k + 1], kBackPointingNouns);
}

// An opening demonstrative stands for something said before when nothing,
// a verb or a back-pointing noun follows it ("This is fast", "That one
// works"); with a noun of its own ("This shelf holds 30 kg") it does not.
// Other opening pronouns always do.
bool opens_pointing_back(const std::vector<std::string>& words) {
  if (!is_one_of(words[0], kDemonstratives)) return true;
  return words.size() == 1 || is_one_of(words[1], kStandAloneFollowers) ||
         is_one_of(words[1], kBackPointingNouns);
}

bool first_sentence_dangles(const std::string& sentence) {
  const std::vector<std::string> words = collect_words(unicode::to_lower(sentence));
  if (starts_with_pronoun(sentence) && opens_pointing_back(words)) return true;
  for (std::size_t k = 0; k < words.size() && k < 12; ++k) {
    if (is_one_of(words[k], kReferenceWords) && points_back(words, k)) return true;
  }
  return false;
}

}  // namespace

std::vector<Block> drop_dangling_references(std::vector<Block> blocks) {
  std::vector<Block> out;
  for (Block& block : blocks) {
    auto* para = std::get_if<Paragraph>(&block);
    if (para == nullptr) {
      out.push_back(std::move(block));
      continue;
    }
    const std::vector<std::string> sentences = split_sentences(para->text, Language::english());
    auto before = std::find_if(out.rbegin(), out.rend(),
                               [](const Block& b) { return !std::holds_alternative<Figure>(b); });
    if (before != out.rend()) {
      if (auto* prev = std::get_if<Paragraph>(&*before)) {
        if (!sentences.empty() && starts_with_pronoun(sentences[0])) {
          prev->text = join_sentences({prev->text, para->text});
        } else {
          out.push_back(std::move(block));
        }
        continue;
      }
      // Right after a list or a quote a sentence pointing back points at
      // it ("That is 20 mA."), and what it says stays.
      if (std::holds_alternative<List>(*before) || std::holds_alternative<Quote>(*before)) {
        out.push_back(std::move(block));
        continue;
      }
    }
    if (sentences.empty() || !first_sentence_dangles(sentences[0])) {
      out.push_back(std::move(block));
      continue;
    }
    std::string rest =
        join_sentences(std::vector<std::string>(sentences.begin() + 1, sentences.end()));
    if (!rest.empty()) out.push_back(Paragraph{std::move(rest)});
  }
  return out;
}

bool echoes_screen_text(std::string_view text, std::string_view screen_text) {
  const std::string t = squash_spaces_lower(text);
  int found = 0;
  std::vector<bool> covered(t.size(), false);  // bytes of t that a found part spans
  std::size_t from = 0;
  while (from <= screen_text.size()) {
    std::size_t cut = screen_text.find_first_of("|;", from);
    if (cut == std::string_view::npos) cut = screen_text.size();
    const std::string part = squash_spaces_lower(screen_text.substr(from, cut - from));
    if (const std::size_t at = t.find(part);
        unicode::char_count(part) >= 8 && at != std::string::npos) {
      ++found;
      std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(at), part.size(), true);
    }
    from = cut + 1;
  }
  if (found < 2) return false;
  // Characters, not bytes: count the first byte of each.
  std::size_t chars = 0;
  std::size_t echoed = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if ((static_cast<unsigned char>(t[i]) & 0xC0U) == 0x80U) continue;
    ++chars;
    if (covered[i]) ++echoed;
  }
  // A text that names what the screen shows and says more about it ("the
  // book Fix It Yourself by Maria Holm, and her advice …") is no echo.
  return 3 * echoed >= chars;
}

bool is_prompt_leak(std::string_view text) {
  const std::string low = unicode::to_lower(text);
  if (contains_any(low, kPromptLeakPhrases)) return true;
  const std::vector<std::string_view> w = unicode::split_white_space(low);
  for (std::size_t i = 0; i + 3 < w.size(); ++i) {
    if (is_frame_line(w[i], w[i + 1], w[i + 2], w[i + 3])) return true;
  }
  return false;
}

}  // namespace quillory::text
