// The ground check through the real router and the scripted model server.
#include "pipeline/steps/ground_check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/steps/ground_fixture.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using peers::ScriptStep;

// Keeps the transcript to one sentence and leaves the rest to each test. check() passes the brief
// and the earlier text ahead of the sentences and the framing last, through the inherited
// context(), whose routing takes the write step to the scripted server.
class GroundCheckTest : public ground_test::GroundTest {
 protected:
  std::expected<GroundResult, StageError> check(std::vector<std::string> sentences,
                                                Framing framing = Framing::no,
                                                std::string_view brief = "",
                                                std::string_view earlier = "") {
    return ground_check_call("Transcript: the app exports files.", brief, earlier, sentences,
                             context(), framing);
  }
  // Three sentences make 1 to 3 the valid numbers, so a 9 in a reply is out of range.
  std::vector<std::string> three_ = {"One.", "Two.", "Three."};
};

TEST_F(GroundCheckTest, KeepsValidNumbersOnceAndAddsRepeatsUnlessFraming) {
  struct Case {
    const char* name;
    std::vector<ScriptStep> replies;
    Framing framing;
    text::SentenceNumbers unsupported;
    text::SentenceNumbers flagged;
    size_t requests;
  };
  // Traced over three sentences: the second 2 is a duplicate and 9 is past the end, so unsupported
  // becomes {2}. The repeated 3 then makes flagged {2, 3}, or leaves it at {2} for framing.
  const ScriptStep reply = ScriptStep::reply(R"({"unsupported":[2,2,9],"repeated":[3]})");
  const Case cases[] = {
      {"out of range and doubled numbers go", {reply}, Framing::no, {2}, {2, 3}, 1},
      {"framing ignores repeats", {reply}, Framing::yes, {2}, {2}, 1},
      {"a number in both lists counts once",
       {ScriptStep::reply(R"({"unsupported":[2],"repeated":[2,1]})")},
       Framing::no,
       {2},
       {1, 2},
       1},
      // The schema's minimum is 1: a 0 is mended in the repair turn.
      {"a zero is sent back",
       {ScriptStep::reply(R"({"unsupported":[2],"repeated":[0,3]})"), reply},
       Framing::no,
       {2},
       {2, 3},
       2},
  };
  // The server's request log grows through the loop, so each case counts just what came after the
  // previous one. The zero case needs 2: the refused reply and the repaired one.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script("grounding", c.replies);
    auto result = check(three_, c.framing);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->unsupported, c.unsupported);
    EXPECT_EQ(result->flagged, c.flagged);
    EXPECT_EQ(server_.requests("grounding").size() - seen, c.requests);
    seen = server_.requests("grounding").size();
  }
  // A reply mended in the repair turn counts as a normal answer, so even the zero case logs
  // nothing.
  EXPECT_TRUE(warnings(kGroundLogTarget).empty());
}

TEST_F(GroundCheckTest, SendsOneLightUserMessageWithoutSystemText) {
  ASSERT_TRUE(check(three_).has_value());
  auto requests = server_.requests("grounding");
  ASSERT_EQ(requests.size(), 1u);
  const peers::ScriptedRequest& r = requests[0];
  EXPECT_FALSE(r.system.has_value());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].role, "user");
  EXPECT_EQ(r.temperature, 0.0);
  EXPECT_EQ(r.max_tokens, 300u);
  // Numbers start at 1 and \r\n parts the sentences. The model answers with these numbers, so they
  // have to line up with the positions in the vector that was passed in.
  EXPECT_NE(r.prompt().find("1. One.\r\n2. Two.\r\n3. Three."), std::string::npos) << r.prompt();
  ASSERT_EQ(usage_->records().size(), 1u);
  EXPECT_EQ(usage_->records()[0].step, "write");
  EXPECT_TRUE(usage_->records()[0].light);
  EXPECT_EQ(usage_->records()[0].calls, 1u);
}

TEST_F(GroundCheckTest, TwoUnusableRepliesKeepTheTextWithAWarning) {
  server_.script("grounding", {ScriptStep::reply("no"), ScriptStep::reply("still no")});
  auto result = check(three_);
  ASSERT_TRUE(result.has_value());
  // An unusable answer is a value, not an error: both lists stay empty, so no sentence is flagged,
  // and miss tells the caller why the check did not count.
  EXPECT_EQ(*result, (GroundResult{.flagged = {}, .unsupported = {}, .miss = Unusable::not_json}));

  auto requests = server_.requests("grounding");
  ASSERT_EQ(requests.size(), 2u);
  // The repair turn resends the conversation: the first user message, the model's own bad reply,
  // then a new user message.
  ASSERT_EQ(requests[1].messages.size(), 3u);
  EXPECT_EQ(requests[1].messages[1].role, "assistant");
  EXPECT_EQ(requests[1].messages[1].text, "no");
  EXPECT_EQ(requests[1].messages[2].role, "user");
  std::vector<std::string> logged = warnings(kGroundLogTarget);
  ASSERT_EQ(logged.size(), 1u);
  // The two ends of the line are compared, because details of the JSON failure stand between the
  // inner brackets.
  EXPECT_TRUE(
      logged[0].starts_with("fact check gave no usable answer (the answer was not valid "
                            "JSON ("))
      << logged[0];
  EXPECT_TRUE(logged[0].ends_with(")); keeping the text")) << logged[0];
}

TEST_F(GroundCheckTest, ProviderErrorsComeBackAsTheirStageErrors) {
  server_.script("grounding", {ground_test::rejected_key()});
  EXPECT_EQ(check(three_),
            std::unexpected(StageError::permanent(std::string(ground_test::kRejectedKey))));

  // A 401 is permanent and carries a fixed text, while a 429 is retryable. Neither is turned into
  // an empty result with a warning, as an unusable reply is.
  server_.script("grounding",
                 {ScriptStep::failure(429, "Slow down.", "rate_limit_error").repeated()});
  auto limited = check(three_);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind(), StageError::Kind::retryable);
  EXPECT_TRUE(warnings(kGroundLogTarget).empty());
}

TEST_F(GroundCheckTest, NoSentencesMeansNoRequest) {
  // A grounding request would meet the rejected key and come back as an error, so an empty result
  // shows that the call returned before asking.
  server_.script("grounding", {ground_test::rejected_key()});
  EXPECT_EQ(check({}), GroundResult{});
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GroundCheckTest, ThePromptShowsOnlyTheBlocksThatApply) {
  struct Case {
    const char* name;
    std::string_view brief;
    std::string_view earlier;
    Framing framing;
    std::vector<std::string_view> shown;
    std::vector<std::string_view> hidden;
  };
  // Pieces of the prompt's own wording, so a change to the template's text has to be followed
  // here. The second case finds each block marker in a real prompt, which is what gives the hidden
  // lists their meaning.
  constexpr std::string_view kBrief = "Sell the upgrade.";
  constexpr std::string_view kEarlier = "Earlier we installed it.";
  constexpr std::string_view kBriefBlock = "brief for the article";
  constexpr std::string_view kEarlierBlock = "earlier sections of the article already say";
  constexpr std::string_view kRepeatAsk = "List as \"repeated\"";
  const Case cases[] = {
      {"nothing extra", "", "", Framing::no, {kRepeatAsk}, {kBriefBlock, kEarlierBlock}},
      {"brief and earlier",
       kBrief,
       kEarlier,
       Framing::no,
       {kBriefBlock, kBrief, kEarlierBlock, kEarlier, kRepeatAsk},
       {}},
      {"framing hides earlier and repeats",
       kBrief,
       kEarlier,
       Framing::yes,
       {kBriefBlock, kBrief},
       {kEarlierBlock, kEarlier, kRepeatAsk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(check(three_, c.framing, c.brief, c.earlier).has_value());
    std::string prompt = server_.requests("grounding").back().prompt();
    EXPECT_NE(prompt.find("Transcript: the app exports files."), std::string::npos);
    for (std::string_view s : c.shown) EXPECT_NE(prompt.find(s), std::string::npos) << s;
    for (std::string_view s : c.hidden) EXPECT_EQ(prompt.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace quillory::pipeline
