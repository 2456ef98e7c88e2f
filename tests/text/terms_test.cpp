/*
 * Covers the path from raw screen text to spelling repairs. Some functions pick phrases out of
 * texts: split_terms by shape, distinct_terms_of_texts by how few texts share a phrase. Others use
 * such terms to repair text: align_terms_with_screen and respell_near_miss_words change near
 * misses themselves, while accept_fixed_line judges a correction made elsewhere, word by word,
 * against the frames close to the line's time. Many cases expect unchanged text, because a wrong
 * respelling does more harm than a missed one.
 */
#include "text/terms.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace terms_test {

using Texts = std::vector<std::string>;

TEST(SplitTerms, KeepsShortLetterPhrasesOnce) {
  struct Case {
    std::string_view text;
    Texts terms;
  };
  // Commas, bars, semicolons and line breaks end a term, and runs of spaces shrink to one. That
  // makes both spellings of "Export Settings" equal, so only the first is kept.
  for (const auto& c : std::to_array<Case>({
           {"Flowbase Cloud Editor, pricing", {"Flowbase Cloud Editor"}},
           {"Log in | Sign up now", {}},  // too few letters
           {"Version 2 release", {}},     // a digit
           {"Data-driven insights", {"Data-driven insights"}},
           {"One Two Three Four Five", {}},  // five words
           {"Export   Settings\nExport Settings; Team's  Workspace",
            {"Export Settings", "Team's Workspace"}},
           {"", {}},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_terms({std::string(c.text)}), c.terms);
  }
}

// `n` texts, the first `with` of which show the phrase among two others of
// their own.
Texts texts_with_phrase(std::size_t n, std::size_t with) {
  Texts out;
  for (std::size_t i = 0; i < n; ++i) {
    // The letters start again after 26 texts, so with 40 texts the phrases of text 0 return in
    // text 26. Two uses stay under the threshold of 5, so these phrases still survive.
    const std::string own = std::string(1, static_cast<char>('A' + i % 26));
    // The lowercase "x" ends a run of capitalized words, which gives two phrases here. "Flow
    // Editor" makes the third, the number a text needs before it adds anything.
    std::string t = "Alpha" + own + " Board" + own + " x Cedar" + own + " Dune" + own + " x";
    if (i < with) t += " Flow Editor";
    out.push_back(t);
  }
  return out;
}

TEST(DistinctTermsOfTexts, ThresholdGrowsWithTheNumberOfTexts) {
  // Phrases come back as lowercased words, so the lookup has to use lowercase too.
  const Phrase flow{"flow", "editor"};
  auto holds_flow = [&](const std::vector<Phrase>& phrases) {
    return std::ranges::find(phrases, flow) != phrases.end();
  };
  // The threshold is the highest number of texts that may share a phrase: 2 of 10 passes and 3
  // does not, 5 of 40 passes and 6 does not.
  EXPECT_TRUE(holds_flow(distinct_terms_of_texts(texts_with_phrase(10, 2), {})));
  EXPECT_FALSE(holds_flow(distinct_terms_of_texts(texts_with_phrase(10, 3), {})));  // threshold 2
  EXPECT_TRUE(holds_flow(distinct_terms_of_texts(texts_with_phrase(40, 5), {})));   // threshold 5
  EXPECT_FALSE(holds_flow(distinct_terms_of_texts(texts_with_phrase(40, 6), {})));
}

TEST(DistinctTermsOfTexts, NeedsThreeSurvivingPhrasesAndUnspokenWords) {
  const Texts three{"Open Dashboard and Team Settings or Billing Page."};
  EXPECT_EQ(
      distinct_terms_of_texts(three, {}),
      (std::vector<Phrase>{{"open", "dashboard"}, {"team", "settings"}, {"billing", "page."}}));
  // A spoken word removes its phrase, leaving two: the text adds nothing.
  EXPECT_EQ(distinct_terms_of_texts(three, {"page"}), std::vector<Phrase>{});
  // "Team" twice in the text never joins a phrase; four-word runs are dropped.
  EXPECT_EQ(distinct_terms_of_texts(
                {"Open Dashboard, Team x TEAM Settings, Billing Page, Red Green Blue Black"}, {}),
            std::vector<Phrase>{});
}

TEST(AlignTermsWithScreen, RewritesTheNearestWindowOnce) {
  struct Case {
    std::string_view text, term, out;
  };
  // A window of words is compared with the term by a key that ignores spaces and case: "Flow bace"
  // becomes "flowbace", one letter from "flowbase", and is rewritten. "Flow base" already has the
  // term's key and stays split. A term with a capital after its first word, such as "Flowbase
  // Editor", brings its own case; otherwise the first letter follows the text, so "flow bace"
  // becomes "flowbase".
  for (const auto& c : std::to_array<Case>({
           {"we open Flowbace Editor today", "Flowbase Editor", "we open Flowbase Editor today"},
           {"open Flow bace now", "Flowbase", "open Flowbase now"},
           {"open Flow base now", "Flowbase", "open Flow base now"},               // same key
           {"open flowbase editor", "Flowbase Editor", "open flowbase editor"},    // present
           {"open Flowbace, Editor", "Flowbase Editor", "open Flowbace, Editor"},  // punctuation
           {"the Ab cd", "Abc", "the Ab cd"},  // key of the window too short
           {"Xy z", "Xy", "Xy z"},             // key of the term too short
           {"open the flowbace editor", "Flowbase Editor",
            "open the Flowbase Editor"},                             // inner capital
           {"open flow bace now", "Flowbase", "open flowbase now"},  // leading case
           {"open the Flowbace", "Flowbase", "open the Flowbace"},   // windows have two words
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(align_terms_with_screen(c.text, {std::string(c.term)}), c.out);
  }
  EXPECT_EQ(align_terms_with_screen("open Flow bace now", {"Flowbase"}), "open Flowbase now");
}

TEST(RespellNearMissWords, DigitsSeparateWords) {
  // The digit ends the word, so "Flowbace" is matched alone and the 3 is put back behind the new
  // spelling.
  EXPECT_EQ(respell_near_miss_words("Open Flowbace3 now", {"Flowbase"}, {}, {}),
            "Open Flowbase3 now");
  // The same near miss stays as it is when the third argument lists it.
  EXPECT_EQ(respell_near_miss_words("flowbace", {"Flowbase"}, {"flowbace"}, {}), "flowbace");
}

// A local type with just these two fields is enough for accept_fixed_line, which therefore does
// not depend on the full frame record.
struct Frame {
  int64_t timestamp_ms = 0;
  std::optional<std::string> visible_text;
};

TEST(AcceptFixedLine, TakesOnlyNearMissesOfScreenWordsInReach) {
  // The frame at 20,000 has no text, so being close to it helps no line.
  const std::vector<Frame> frames{
      {12'000, "Flowbase Dashboard"}, {35'001, "Settings Start"}, {20'000, std::nullopt}};
  struct Case {
    std::string_view line, corrected, out;
  };
  // The line's own time decides which frames count. "[50000] stay" is 14,999 ms from "Settings
  // Start" and so in reach; it is refused for the word, not for the distance. An accepted word
  // replaces the whole token, so "Dashbord," loses its comma, while the spaces and the tab of the
  // original line remain. A time that cannot be read leaves the line unchanged.
  for (const auto& c : std::to_array<Case>({
           {"[20000] open the dashbord", "[20000] open the dashboard",
            "[20000] open the dashboard"},
           {"[20000] open flow base now", "[20000] open flowbase now",
            "[20000] open flow base now"},                                 // word counts differ
           {"[35001] dashbord", "[35001] dashboard", "[35001] dashbord"},  // 23,001 ms away
           {"[20000] setings", "[20000] settings", "[20000] setings"},     // 15,001 ms away
           {"[27000] dashbord setings", "[27000] dashboard settings",
            "[27000] dashboard settings"},                     // 15,000 ms: in reach
           {"[50000] stay", "[50000] start", "[50000] stay"},  // a stop word
           {"  [20000]  Dashbord,\tok", "[20000] dashboard ok", "  [20000]  dashboard\tok"},
           {"[20000] dashboard.", "[20000] Dashboard", "[20000] dashboard."},  // same core
           {"open the dashbord", "open the dashboard", "open the dashbord"},   // no "["
           {"[abc] dashbord", "[abc] dashboard", "[abc] dashbord"},
           {"[+20000] dashbord", "[+20000] dashboard", "[+20000] dashboard"},
           {"[20000 dashbord", "[20000 dashboard", "[20000 dashbord"},  // no "]": all is n
           {"[] dashbord", "[] dashboard", "[] dashbord"},
           {"[99999999999999999999] dashbord", "[99999999999999999999] dashboard",
            "[99999999999999999999] dashbord"},  // out of range
       })) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(accept_fixed_line(c.line, c.corrected, frames), c.out);
  }
}

TEST(AcceptFixedLine, EditLimitGrowsWithWordLength) {
  const std::vector<TimedText> frames{{0, "Kanban Workspace Automation"}};
  struct Case {
    std::string_view line, corrected, out;
  };
  // "kanbam" is one edit from "kanban" and passes. "kabbxm" differs in three places, over the
  // limit of 2 for six characters. "janban" is only one edit away but is refused because the first
  // character must agree.
  for (const auto& c : std::to_array<Case>({
           {"[0] kanbam", "[0] kanban", "[0] kanban"},  // 6 chars: 2 edits
           {"[0] janban", "[0] kanban", "[0] janban"},  // first character
           {"[0] kabbxm", "[0] kanban", "[0] kabbxm"},  // 3 edits
           {"[0] automaton", "[0] automation", "[0] automation"},
           {"[0] workspase", "[0] Workspace", "[0] workspace"},  // leading case kept
       })) {
    SCOPED_TRACE(c.line);
    // This call passes a span of TimedText, where the test above passes a vector of its own Frame
    // type.
    EXPECT_EQ(accept_fixed_line(c.line, c.corrected, std::span<const TimedText>(frames)), c.out);
  }
}

}  // namespace terms_test
}  // namespace quillory::text
