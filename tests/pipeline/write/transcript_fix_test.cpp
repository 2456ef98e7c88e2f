// The transcript fix against a scripted completer: when a request is due,
// what it carries, and what comes back for each kind of answer.
#include "pipeline/write/transcript_fix.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/scripted_completer.hpp"
#include "util/text.hpp"

namespace quillory::pipeline {
namespace transcript_fix_test {

using media::FrameRecord;

constexpr std::string_view kRejectedKey =
    "The AI provider rejected the API key. Check it under AI Models.";

// A nullopt text means a frame that adds nothing to the terms, while an empty string still counts
// as a piece. The id comes from the time, so frames need different times to have different ids.
FrameRecord shown(int64_t at, std::optional<std::string> text) {
  return {.id = "f" + std::to_string(at), .timestamp_ms = at, .visible_text = std::move(text)};
}

// The `terms` the prompt shows: the text between its label line and the
// blank line before the excerpt's label.
std::string terms_of(const ai::ChatRequest& request) {
  const std::string prompt = message_text(request.messages.at(0));
  const std::string label = "On-screen text:";
  std::size_t start = prompt.find(label);
  start = prompt.find('\n', start) + 1;
  std::size_t end = prompt.find("Transcript fragment:", start);
  // This still ends with the blank line, so trailing line breaks come off next; trailing spaces
  // stay and would show in a comparison.
  std::string terms = prompt.substr(start, end - start);
  while (!terms.empty() && (terms.back() == '\n' || terms.back() == '\r')) terms.pop_back();
  return terms;
}

constexpr std::string_view kExcerpt = "[1000] we open the quilory panel";

// One word of visible text is too little for a request; two are enough, from one frame or from
// two, if shown within the closed range from 0 to 60000. The texts are joined with " | ", so an
// empty one between two others leaves two spaces between the bars.
TEST(TranscriptFix, WhichFramesMakeARequest) {
  struct Case {
    std::string name;
    std::vector<FrameRecord> frames;
    std::optional<std::string> terms;  // none: no request
  };
  const Case cases[] = {
      {"no visible text", {shown(1000, std::nullopt), shown(2000, std::nullopt)}, std::nullopt},
      {"one single word", {shown(1000, "Export")}, std::nullopt},
      {"two single words", {shown(1000, "A"), shown(2000, "B")}, "A | B"},
      {"two words in one frame", {shown(1000, "Export Settings")}, "Export Settings"},
      {"both ends count, 1 ms outside not",
       {shown(-1, "Early"), shown(0, "Alpha"), shown(60'000, "Beta"), shown(60'001, "Late")},
       "Alpha | Beta"},
      {"an empty text is a piece, repeats are kept",
       {shown(1000, "A"), shown(2000, ""), shown(3000, "A")},
       "A |  | A"},
      {"only out of range", {shown(70'000, "Far Away")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCompleter completer;
    // The scripted reply repeats the excerpt, so the result is the same with or without a request,
    // and only the completer's record tells the cases apart.
    completer.replies.push_back(reply_text(R"({"text":"[1000] we open the quilory panel"})"));
    auto fixed = fix_transcript(completer, kExcerpt, c.frames, 0, 60'000);
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(*fixed, kExcerpt);
    if (!c.terms) {
      EXPECT_TRUE(completer.requests.empty());
      continue;
    }
    ASSERT_EQ(completer.requests.size(), 1u);
    const auto& [route, request] = completer.requests[0];
    EXPECT_EQ(route, ai::RouteStep::write);
    EXPECT_EQ(terms_of(request), *c.terms);
    EXPECT_EQ(request.schema->name, "transcript_fix");
    EXPECT_FALSE(request.system.has_value());
    EXPECT_EQ(request.temperature, 0.0f);
    EXPECT_TRUE(request.light);
    EXPECT_NE(message_text(request.messages[0]).find(kExcerpt), std::string::npos);
  }
}

TEST(TranscriptFix, BlankExcerptMakesNoRequest) {
  ScriptedCompleter completer;
  // These two words would be enough for a request, so the blank excerpt alone must be what
  // prevents it.
  const std::vector<FrameRecord> frames = {shown(0, "Export Settings")};
  auto fixed = fix_transcript(completer, " \n\t", frames, 0, 1000);
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(*fixed, " \n\t");
  EXPECT_TRUE(completer.requests.empty());
}

TEST(TranscriptFix, TermsKeepTheFirst1500Characters) {
  std::string accented;
  for (int i = 0; i < 1600; ++i) accented += "\u00e9";
  // The limit counts characters, not bytes: the accented letter takes two bytes in UTF-8, so 1500
  // of them are 3000 bytes. The second frame supplies the second word a request needs, yet falls
  // beyond the cut and is missing from the terms.
  const std::vector<FrameRecord> frames = {shown(0, accented), shown(1, "B")};
  ScriptedCompleter completer;
  completer.replies.push_back(reply_text(R"({"text":"x"})"));
  ASSERT_TRUE(fix_transcript(completer, kExcerpt, frames, 0, 10).has_value());
  ASSERT_EQ(completer.requests.size(), 1u);
  EXPECT_EQ(terms_of(completer.requests[0].second), util::take_chars(accented, 1500));
}

// The expected budgets fit three tokens a word plus 200, capped at 9000: 2933 words give 8799 +
// 200 = 8999, and one word more would give 9002 but stops at the cap.
TEST(TranscriptFix, BudgetFollowsTheExcerptsWords) {
  const std::vector<FrameRecord> frames = {shown(0, "Export Settings")};
  for (const auto& [words, tokens] : {std::pair{1, 203u}, {2933, 8999u}, {2934, 9000u}}) {
    SCOPED_TRACE(words);
    std::string excerpt = "w";
    for (int i = 1; i < words; ++i) excerpt += " w";
    ScriptedCompleter completer;
    completer.replies.push_back(reply_text(R"({"text":"x"})"));
    ASSERT_TRUE(fix_transcript(completer, excerpt, frames, 0, 10).has_value());
    EXPECT_EQ(completer.requests.at(0).second.max_tokens, tokens);
  }
}

// A usable answer is still applied line by line: the timed line takes the spelling seen on screen,
// in the lower case of the word it replaces, while the line without a time mark keeps its old
// spelling. An answer with three lines for two is dropped entirely, its good fix included.
TEST(TranscriptFix, WhatEachAnswerGives) {
  const std::string excerpt = "[1000] we open the quilory panel\nintro quilory words";
  const std::vector<FrameRecord> frames = {shown(1000, "Quillory Panel")};
  struct Case {
    std::string name;
    std::vector<std::string> replies;
    std::string expected;
    // Two for the unusable answers: the first is not JSON and the second lacks the "text" key,
    // after which the excerpt comes back instead of an error.
    std::size_t requests;
  };
  const Case cases[] = {
      {"a confirmed fix on a timed line only",
       {R"({"text":"[1000] we open the Quillory panel\nintro Quillory words"})"},
       "[1000] we open the quillory panel\nintro quilory words",
       1},
      {"one line more",
       {R"({"text":"[1000] we open the Quillory panel\nintro\nmore"})"},
       excerpt,
       1},
      {"the excerpt unchanged",
       {R"({"text":"[1000] we open the quilory panel\nintro quilory words"})"},
       excerpt,
       1},
      {"two unusable answers", {"{", R"({"txt":"x"})"}, excerpt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCompleter completer;
    for (const auto& r : c.replies) completer.replies.push_back(reply_text(r));
    auto fixed = fix_transcript(completer, excerpt, frames, 0, 20'000);
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(*fixed, c.expected);
    EXPECT_EQ(completer.requests.size(), c.requests);
  }
}

TEST(TranscriptFix, ProviderErrorEndsTheStep) {
  const std::vector<FrameRecord> frames = {shown(0, "Export Settings")};
  ScriptedCompleter completer;
  completer.replies.push_back(std::unexpected(ai::AiError::auth("401 from the provider")));
  auto fixed = fix_transcript(completer, kExcerpt, frames, 0, 10);
  ASSERT_FALSE(fixed.has_value());
  // Unlike an unusable answer, a rejected key is not absorbed: it becomes a permanent stage error
  // with the fixed message, without the provider's own text.
  EXPECT_EQ(fixed.error(), jobs::StageError::permanent(std::string(kRejectedKey)));
}

}  // namespace transcript_fix_test
}  // namespace quillory::pipeline
