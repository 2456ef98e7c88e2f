/*
 * Checks how a structured call turns a model's text into a typed reply, using a scripted model
 * that hands out prepared replies and records each request. A reply has to parse as JSON, match
 * the schema, be read into its record and pass an optional check; a failure at one of these leads
 * to at most one more request. Replies cut off by the token limit take their own path, where
 * complete items are kept or the model is asked again. The fixture's script() fills the replies
 * before a call, and request() and request_count() then show what was sent. The last tests cover
 * the salvage functions and the step table on their own.
 */
#include "pipeline/common/llm.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/scripted_completer.hpp"
#include "prompts/render.hpp"
#include "util/log.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using nlohmann::json;

constexpr std::string_view kPrompt = "List the verdicts.";
// llm_warnings() compares this with the target of each log line, so it has to equal the target the
// calls log under.
constexpr std::string_view kLlmTarget = "quillory_lib::pipeline::llm";

// The expected repair message, rendered from the real template, so the tests fix the reasons and
// not the wording around them.
std::string repair_text(std::vector<std::string> reasons) {
  return prompts::render_prompt("repair", json{{"reasons", reasons}}).value();
}

// One complete item; doubled braces are fmt's way to write a single one. For 3 the statement is s3
// "}]" { and the time is 3000. The closing brackets inside the string would mislead a search for
// the last complete item that did not keep track of quotes.
std::string verdict_item(int i) {
  return fmt::format(
      R"({{"kind":"positive","statement":"s{0} \"}}]\" {{","evidence":"e{0}","timestampMs":{0}000}})",
      i);
}

// A verdicts reply with `complete` items and then `rest` (a cut-off tail).
std::string verdicts_text(int complete, std::string_view rest) {
  // The list is left open, so `rest` decides the outcome: "]}" completes the reply, and anything
  // shorter leaves it cut off.
  std::string out = R"({"verdicts":[)";
  for (int i = 1; i <= complete; ++i) out += (i > 1 ? "," : "") + verdict_item(i);
  return out + std::string(rest);
}

// Filtering by target and level lets the tests compare the full list of warnings without lines
// from other parts getting in.
std::vector<std::string> llm_warnings(const util::LogCapture& log) {
  std::vector<std::string> out;
  for (const util::LogLine& line : log.lines()) {
    if (line.target == kLlmTarget && line.level == spdlog::level::warn) out.push_back(line.message);
  }
  return out;
}

// The call of one step with a scripted model.
class StructuredCallTest : public ::testing::Test {
 protected:
  // Requests pile up in model_ over several calls, so a test that counts them for a second call
  // first resets the model.
  template <class T>
  CallOutcome<T> call(const CallSpec& call_settings, const json& schema,
                      ReplyCheck<T> check = no_check<T>) {
    return structured_call<T>(model_, call_settings, system_, std::string(kPrompt), schema, check);
  }
  auto call_verdicts() {
    return call<writing::VerdictsReply>(call_spec(StructuredStep::verdicts),
                                        writing::verdicts_schema());
  }
  auto call_faq() {
    return call<writing::FaqReply>(call_spec(StructuredStep::faq), writing::faq_schema());
  }

  // Appends to what is already waiting, so a test can script the first attempt and the second in
  // separate steps.
  void script(std::vector<ScriptedCompleter::Result> replies) {
    for (auto& r : replies) model_.replies.push_back(std::move(r));
  }
  // at() throws if the request was never sent, so a missing second attempt fails the test instead
  // of reading past the end.
  const ai::ChatRequest& request(size_t i) const { return model_.requests.at(i).second; }
  size_t request_count() const { return model_.requests.size(); }

  // Holds the replies still to come and the requests already made; assigning {} clears both
  // between cases.
  ScriptedCompleter model_;
  std::optional<std::string> system_ = "You write articles.";
};

TEST_F(StructuredCallTest, SendsOneUserMessageWithTheStepSettings) {
  script({reply_text(R"({"faq":[{"question":"Q?","answer":"A."}]})")});
  auto result = call_faq();
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->accepted->reply.faq, (std::vector<writing::FaqItem>{{"Q?", "A."}}));
  EXPECT_TRUE(result->accepted->problems.empty());

  ASSERT_EQ(request_count(), 1u);
  // The first half of a recorded entry is the route step, which decides the provider, and the
  // second half is the request.
  EXPECT_EQ(model_.requests[0].first, ai::RouteStep::write);
  const ai::ChatRequest& r = request(0);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].role, ai::Role::user);
  EXPECT_EQ(message_text(r.messages[0]), kPrompt);
  // The system text travels in its own field and not as a message, so the repair turn does not
  // have to repeat it.
  EXPECT_EQ(r.system, system_);
  ASSERT_TRUE(r.schema.has_value());
  EXPECT_EQ(r.schema->name, "faq");
  EXPECT_EQ(*r.schema->schema, writing::faq_schema());
  EXPECT_EQ(r.temperature, 0.3f);
  EXPECT_EQ(r.max_tokens, 1500u);
  EXPECT_FALSE(r.light);
}

// The flag follows the task: quote_check is on the light list, while faq in the test above is not.
TEST_F(StructuredCallTest, LightTasksSendLightRequests) {
  script({reply_text(R"({"complete":true})")});
  ASSERT_TRUE(call<writing::QuoteReply>(call_spec(StructuredStep::quote_check),
                                        writing::quote_check_schema())
                  .has_value());
  EXPECT_TRUE(request(0).light);
}

TEST_F(StructuredCallTest, UnwrapsJsonHeldInStrings) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  // The same answer, encoded once too often at three depths: the whole reply, the list under "faq"
  // and a single item. Each has to be unwrapped before the schema is applied, or it would fail as
  // a string where an object or array is expected.
  for (const auto& c : std::to_array<Case>({
           {"the whole object as a string",
            json(R"( {"faq":[{"question":"Q?","answer":"A."}]} )").dump()},
           {"a list as a string", json{{"faq", R"([{"question":"Q?","answer":"A."}])"}}.dump()},
           {"an item as a string", json{{"faq", {R"({"question":"Q?","answer":"A."})"}}}.dump()},
       })) {
    SCOPED_TRACE(c.name);
    model_ = {};
    script({reply_text(c.text)});
    auto result = call_faq();
    ASSERT_TRUE(result && result->accepted);
    EXPECT_EQ(result->accepted->reply.faq, (std::vector<writing::FaqItem>{{"Q?", "A."}}));
    EXPECT_EQ(request_count(), 1u);
  }
}

TEST_F(StructuredCallTest, RepliesAsModelsWriteThemAreTakenInOneCall) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  // Each text would fail a strict parser or the plain schema, yet costs no second request. The
  // think block holds a decoy, {"faq":[]}, which would give an empty list if it were taken for the
  // answer. A lone object becomes a list of one, keys match whatever their case, and the extra
  // "id" does no harm.
  for (const auto& c : std::to_array<Case>({
           {"text before the JSON", R"(Here it is: {"faq":[{"question":"Q?","answer":"A."}]})"},
           {"a code fence", "```json\n{\"faq\":[{\"question\":\"Q?\",\"answer\":\"A.\"}]}\n```"},
           {"a think block",
            R"(<think>{"faq":[]}?</think>{"faq":[{"question":"Q?","answer":"A."}]})"},
           {"trailing commas", R"({"faq":[{"question":"Q?","answer":"A.",},],})"},
           {"a list given as a single value", R"({"faq":{"question":"Q?","answer":"A."}})"},
           {"keys in another case and one more",
            R"({"FAQ":[{"Question":"Q?","answer":"A.","id":1}]})"},
       })) {
    SCOPED_TRACE(c.name);
    model_ = {};
    script({reply_text(c.text)});
    auto result = call_faq();
    ASSERT_TRUE(result && result->accepted) << (result ? result->reasons : "");
    EXPECT_EQ(result->accepted->reply.faq, (std::vector<writing::FaqItem>{{"Q?", "A."}}));
    EXPECT_EQ(request_count(), 1u);
  }
}

// Tolerance covers the wrapping and not the content: once the fence is off, the missing "answer"
// is reported just as for a bare reply.
TEST_F(StructuredCallTest, AWrappedReplyThatLacksAFieldStillGetsTheRepairTurn) {
  script({reply_text("```json\n{\"faq\":[{\"question\":\"Q?\"}]}\n```"),
          reply_text(R"({"faq":[{"question":"Q?","answer":"A."}]})")});
  auto result = call_faq();
  ASSERT_TRUE(result && result->accepted);
  ASSERT_EQ(request_count(), 2u);
  // Message 2 is the repair request, after the prompt and the model's own first answer.
  EXPECT_EQ(message_text(request(1).messages.at(2)),
            repair_text({"the answer did not match the required structure: "
                         "\"answer\" is a required property (at /faq/0)"}));
}

TEST_F(StructuredCallTest, ACutOffFencedListKeepsItsCompleteItems) {
  // The fence is opened but never closed, and the third item breaks off. The two items before it
  // are enough for an accepted reply without a second request.
  script({reply_text("```json\n" + verdicts_text(2, R"(,{"kind":"neg)"), "length")});
  auto result = call_verdicts();
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->accepted->reply.verdicts.size(), 2u);
  EXPECT_EQ(request_count(), 1u);
}

TEST(WithoutBlocksLimit, DropsOnlyTheBlocksMaxItems) {
  json limited = writing::section_schema_limited({}, 4);
  json copy = without_blocks_limit(limited);
  EXPECT_EQ(limited["properties"]["blocks"]["maxItems"], 4);  // the argument is not changed
  EXPECT_FALSE(copy["properties"]["blocks"].contains("maxItems"));
  // Putting the limit back must restore the original, which proves that nothing else in the copy
  // was changed.
  copy["properties"]["blocks"]["maxItems"] = 4;
  EXPECT_EQ(copy, limited);

  // A maxItems that does not belong to "blocks" is left alone.
  json other = {{"type", "array"}, {"maxItems", 2}};
  EXPECT_EQ(without_blocks_limit(other), other);
}

// The limit guides the model but does not decide acceptance: the request still carries maxItems 3,
// while a reply with six blocks is taken whole, because the schema used for validation has that
// limit removed.
TEST_F(StructuredCallTest, ASectionWithMoreBlocksThanItsLimitValidates) {
  json blocks = json::array();
  for (int i = 0; i < 6; ++i) blocks.push_back({{"kind", "paragraph"}, {"text", "p"}});
  script({reply_text(json{{"heading", "H"}, {"blocks", blocks}, {"quote", nullptr}}.dump())});
  auto result = call<writing::SectionOutput>(section_call_spec(StructuredStep::write_section, 60),
                                             writing::section_schema_limited({}, 3));
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->accepted->reply.blocks.size(), 6u);
  EXPECT_EQ(request(0).schema->schema->at("properties").at("blocks").at("maxItems"), 3);
}

// The repair turn continues the conversation: the prompt, the rejected answer word for word, then
// the reasons. The second answer, an empty list, satisfies the schema and is accepted as it is.
TEST_F(StructuredCallTest, AnInvalidReplyGetsOneRepairTurn) {
  const std::string bad = R"({"faq":[{"question":"Q?"}]})";
  script({reply_text(bad), reply_text(R"({"faq":[]})")});
  auto result = call_faq();
  ASSERT_TRUE(result && result->accepted);
  EXPECT_TRUE(result->accepted->reply.faq.empty());

  ASSERT_EQ(request_count(), 2u);
  const ai::ChatRequest& second = request(1);
  ASSERT_EQ(second.messages.size(), 3u);
  EXPECT_EQ(message_text(second.messages[0]), kPrompt);
  EXPECT_EQ(second.messages[1].role, ai::Role::assistant);
  EXPECT_EQ(message_text(second.messages[1]), bad);
  EXPECT_EQ(second.messages[2].role, ai::Role::user);
  std::string repair = message_text(second.messages[2]);
  EXPECT_NE(repair.find("the answer did not match the required structure: "), std::string::npos);
  EXPECT_EQ(repair, repair_text({"the answer did not match the required structure: "
                                 "\"answer\" is a required property (at /faq/0)"}));
  // Nothing else changes between the attempts.
  EXPECT_EQ(second.temperature, request(0).temperature);
  EXPECT_EQ(second.max_tokens, request(0).max_tokens);
  EXPECT_EQ(second.system, request(0).system);
}

// A blank answer gives the model nothing to repair, so the second request is the first one again,
// without an empty assistant turn or a list of reasons.
TEST_F(StructuredCallTest, ABlankReplyIsAskedAgainUnchanged) {
  script({reply_text(" \n\t"), reply_text("")});
  auto result = call_faq();
  ASSERT_TRUE(result && !result->accepted);
  ASSERT_EQ(request_count(), 2u);
  EXPECT_EQ(request(1).messages.size(), 1u);
  EXPECT_EQ(message_text(request(1).messages[0]), kPrompt);
  EXPECT_EQ(result->reasons,
            "the answer was not valid JSON (EOF while parsing a value at line 1 column 0)");
}

TEST_F(StructuredCallTest, FailuresOfBothAttemptsGiveNoUsableAnswer) {
  struct Case {
    std::string_view name;
    std::string second_reply;
    std::string reasons;
  };
  // The reasons come from the second attempt, not from the "not json" before it. The open list
  // {"faq":[ has eight characters, hence column 8, and since its finish reason reports no cut-off,
  // it counts as plain invalid JSON and nothing is salvaged from it.
  for (const auto& c : std::to_array<Case>({
           {"prose alone", "I found no questions to ask.",
            "the answer was not valid JSON (expected value at line 1 column 1)"},
           {"incomplete JSON that was not cut off", R"({"faq":[)",
            "the answer was not valid JSON (EOF while parsing a list at line 1 column 8)"},
           {"an item that is not a question", R"({"faq":"none"})",
            "the answer did not match the required structure: \"none\" is not of type "
            "\"array\" (at /faq)"},
       })) {
    SCOPED_TRACE(c.name);
    model_ = {};
    script({reply_text("not json"), reply_text(c.second_reply)});
    auto result = call_faq();
    ASSERT_TRUE(result && !result->accepted);
    EXPECT_EQ(result->reasons, c.reasons);
  }
}

TEST_F(StructuredCallTest, NoUsableAnswerNamesTheCauseOfTheLastAttempt) {
  struct Case {
    std::string_view name;
    ai::ChatReply first;
    ai::ChatReply second;
    Unusable why;
  };
  // Breaks off inside the first item, so no complete question can be kept.
  const std::string cut = R"({"faq":[{"question":"Q?","ans)";
  // `why` sorts the same failures for the caller. Refusals are known by the finish reason, here
  // "content_filter" and "refusal", and not by the words. {"faq":{}} parses and even passes for a
  // list of one, but its item lacks both fields, so the form is wrong and not the JSON.
  for (const Case& c : std::to_array<Case>({
           {"cut off twice", reply_text(cut, "length"), reply_text(cut, "length"),
            Unusable::cut_off},
           {"a refusal in words", reply_text("I can't help with that.", "content_filter"),
            reply_text("I can't help with that.", "refusal"), Unusable::refused},
           {"blank twice", reply_text(" "), reply_text(""), Unusable::empty},
           {"prose", reply_text("Here are the questions."), reply_text("Sure: Q? A."),
            Unusable::not_json},
           {"the wrong shape", reply_text(R"({"faq":{}})"), reply_text(R"({"questions":[]})"),
            Unusable::wrong_form},
           // The last attempt decides: a cut-off first, then prose.
           {"cut off, then prose", reply_text(cut, "length"), reply_text("Q? A."),
            Unusable::not_json},
       })) {
    SCOPED_TRACE(c.name);
    model_ = {};
    script({c.first, c.second});
    auto result = call_faq();
    ASSERT_TRUE(result && !result->accepted);
    EXPECT_EQ(result->why, c.why);
  }
}

TEST_F(StructuredCallTest, AClientsEmptyReplyIsABlankAnswer) {
  // The client reports an empty reply as a bad_output error with a fixed text. That one text is
  // treated like a blank answer and asked again; with a different text the same kind of error ends
  // the call, as the last part shows.
  script({std::unexpected(ai::AiError::bad_output(std::string(ai::kEmptyReply))),
          std::unexpected(ai::AiError::bad_output(std::string(ai::kEmptyReply)))});
  auto result = call_faq();
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_FALSE(result->accepted);
  EXPECT_EQ(result->why, Unusable::empty);
  ASSERT_EQ(request_count(), 2u);
  EXPECT_EQ(request(1).messages.size(), 1u);  // asked again as it was

  // Other bad output still ends the call.
  model_ = {};
  script({std::unexpected(ai::AiError::bad_output("bad stream chunk: x"))});
  EXPECT_FALSE(call_faq().has_value());
}

TEST_F(StructuredCallTest, AnUnreadableLastAnswerIsLoggedFromItsStart) {
  // One capture for both halves of the test, so the count of 1 at the end is the warning from the
  // first half.
  util::LogCapture log;
  const std::string prose = "Sure! Here is what you asked for:\n" + std::string(400, 'x');
  script({reply_text("no"), reply_text(prose)});
  ASSERT_TRUE(call_faq().value().reasons.starts_with("the answer was not valid JSON"));
  // The log shows the first 300 characters with the line break turned into a space: 34 characters
  // of the sentence and 266 of the 400 that follow.
  const std::string start = "Sure! Here is what you asked for: " + std::string(266, 'x');
  EXPECT_EQ(llm_warnings(log),
            std::vector<std::string>{"faq answers could not be read; the last began: " + start});

  // A refusal is no unreadable answer: nothing more is logged.
  model_ = {};
  script({reply_text("No.", "content_filter"), reply_text("No.", "content_filter")});
  ASSERT_EQ(call_faq().value().why, Unusable::refused);
  EXPECT_EQ(llm_warnings(log).size(), 1u);
}

// Passing the schema is not enough, since reading the reply into its record can still fail. That
// failure becomes a reason for the repair turn just like a schema error.
TEST_F(StructuredCallTest, AReaderErrorIsAReason) {
  // 1.0 passes the schema's "integer" but the record wants a whole number.
  script({reply_text(R"({"unsupported":[1.0],"repeated":[]})"),
          reply_text(R"({"unsupported":[1],"repeated":[]})")});
  auto result =
      call<writing::GroundReply>(call_spec(StructuredStep::ground_check), writing::ground_schema());
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->accepted->reply.unsupported, std::vector<uint64_t>{1});
  EXPECT_EQ(message_text(request(1).messages[2]),
            repair_text({"the answer could not be read: invalid type: floating point `1.0`, "
                         "expected u64"}));
}

// Unlike a schema error, a problem found by the check does not make the reply unusable. After one
// repair turn the second reply is accepted with its problems attached, and the caller decides what
// to do with them. Both problems go into the same repair request.
TEST_F(StructuredCallTest, CheckProblemsAreRepairedOnceThenReturned) {
  ReplyCheck<writing::FaqReply> check = [](const writing::FaqReply& r) {
    return r.faq.empty() ? std::vector<std::string>{"add questions", "answer them"}
                         : std::vector<std::string>{};
  };
  script({reply_text(R"({"faq":[]})"), reply_text(R"({"faq":[]})")});
  auto result =
      call<writing::FaqReply>(call_spec(StructuredStep::faq), writing::faq_schema(), check);
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->accepted->problems, (std::vector<std::string>{"add questions", "answer them"}));
  EXPECT_EQ(message_text(request(1).messages[2]), repair_text({"add questions", "answer them"}));

  // With a question in the list the check finds nothing, so the first reply is final.
  model_ = {};
  script({reply_text(R"({"faq":[{"question":"Q?","answer":"A."}]})")});
  result = call<writing::FaqReply>(call_spec(StructuredStep::faq), writing::faq_schema(), check);
  ASSERT_TRUE(result && result->accepted);
  EXPECT_TRUE(result->accepted->problems.empty());
  EXPECT_EQ(request_count(), 1u);
}

TEST_F(StructuredCallTest, ProviderErrorsEndTheCallWithTheirKind) {
  struct Case {
    std::string_view name;
    ai::AiError error;
    jobs::StageError::Kind kind;
  };
  // The call never repeats a request because of a provider error; it only says whether the stage
  // may be tried again. Rate limits, provider errors and bad output are retryable, while an
  // unreachable provider is permanent, like a bad key.
  for (const auto& c : std::to_array<Case>({
           {"auth", ai::AiError::auth("bad key"), jobs::StageError::Kind::permanent},
           {"rejected", ai::AiError::rejected("no"), jobs::StageError::Kind::permanent},
           {"privacy", ai::AiError::privacy("local only"), jobs::StageError::Kind::permanent},
           {"other", ai::AiError::other("odd"), jobs::StageError::Kind::permanent},
           {"rate limited", ai::AiError::rate_limited(std::nullopt),
            jobs::StageError::Kind::retryable},
           {"provider", ai::AiError::provider("500"), jobs::StageError::Kind::retryable},
           {"unreachable", ai::AiError::unreachable("down"), jobs::StageError::Kind::permanent},
           {"bad output", ai::AiError::bad_output("junk"), jobs::StageError::Kind::retryable},
       })) {
    SCOPED_TRACE(c.name);
    // On the second attempt too: after an unusable first reply.
    for (bool first : {true, false}) {
      model_ = {};
      // An unusable first reply uses up the first attempt, so the error meets the repair turn.
      // That makes two requests instead of one.
      if (!first) script({reply_text("not json")});
      script({std::unexpected(c.error)});
      auto result = call_faq();
      ASSERT_FALSE(result.has_value());
      const auto& failure = result.error();
      EXPECT_EQ(failure.kind(), c.kind);
      EXPECT_EQ(failure.text(), ai::ai_error_user_message(c.error));
      EXPECT_EQ(request_count(), first ? 1u : 2u);
    }
  }
}

TEST_F(StructuredCallTest, ACutOffListKeepsItsCompleteItems) {
  util::LogCapture log;
  // The fourth item breaks off after a quoted "}]" inside its statement. Only brackets outside
  // strings may count, so the cut goes after the third item.
  script(
      {reply_text(verdicts_text(3, R"(,{"kind":"negative","statement":"s4 \"}]\" {)"), "length")});
  auto result = call_verdicts();
  ASSERT_TRUE(result && result->accepted);
  ASSERT_EQ(result->accepted->reply.verdicts.size(), 3u);
  EXPECT_EQ(result->accepted->reply.verdicts[2].statement, "s3 \"}]\" {");
  EXPECT_EQ(result->accepted->reply.verdicts[2].timestamp_ms, 3000);
  // Complete items are good enough: the call does not spend a second request to get the rest of
  // the list.
  EXPECT_EQ(request_count(), 1u);
  EXPECT_EQ(llm_warnings(log),
            std::vector<std::string>{"verdicts answer was cut off at 2000 tokens; the complete "
                                     "items are kept"});
}

TEST_F(StructuredCallTest, ACutOffWithNothingCompleteRaisesTheBudget) {
  util::LogCapture log;
  // The only item is unfinished, so nothing can be kept. The text has 28 characters, 13 up to the
  // open bracket and 15 after it, the number the warning gives.
  const std::string cut = verdicts_text(0, "{\"kind\":\"neg\nat");
  script({reply_text(cut, "max_tokens"), reply_text(verdicts_text(1, "]}"))});
  auto result = call_verdicts();
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->accepted->reply.verdicts.size(), 1u);

  ASSERT_EQ(request_count(), 2u);
  EXPECT_EQ(request(1).max_tokens, 8000u);
  // The model gets its text back with the line break intact; only the log line replaces it with a
  // space.
  EXPECT_EQ(message_text(request(1).messages[1]), cut);
  EXPECT_EQ(message_text(request(1).messages[2]),
            repair_text({"the answer was cut off because it was too long; be more concise"}));
  EXPECT_EQ(
      llm_warnings(log),
      std::vector<std::string>{"verdicts answer was cut off at 2000 tokens (28 chars). Ends with: "
                               "{\"verdicts\":[{\"kind\":\"neg at"});
}

TEST_F(StructuredCallTest, RaisedBudgetsAndTheSecondCutOff) {
  struct Case {
    StructuredStep step;
    uint32_t raised;
  };
  // The intro_conclusion budget of 2500 grows fourfold to 10000. For quote_check that would make
  // 120 from its 30, so the small budgets are lifted further, to 800 here.
  for (auto c : std::to_array<Case>({{StructuredStep::outline, 10000},
                                     {StructuredStep::intro_conclusion, 10000},
                                     {StructuredStep::quote_check, 800},
                                     {StructuredStep::frame_pick, 1200}})) {
    CallSpec call_settings = call_spec(c.step);
    SCOPED_TRACE(call_settings.task);
    model_ = {};
    // Both spellings mark a cut-off. The text holds no item to keep, so the first attempt raises
    // the budget and the second, cut off again, ends the call without a third. One schema serves
    // for all four steps because no reply gets as far as being validated.
    script({reply_text("{\"a\":", "length"), reply_text("{\"a\":", "MAX_TOKENS")});
    auto result = call<writing::QuoteReply>(call_settings, writing::quote_check_schema());
    ASSERT_TRUE(result && !result->accepted);
    EXPECT_EQ(result->reasons, "the answer was cut off because it was too long; be more concise");
    ASSERT_EQ(request_count(), 2u);
    EXPECT_EQ(request(1).max_tokens, c.raised);
  }
}

TEST_F(StructuredCallTest, OnlyTheExactCutOffReasonsCount) {
  // The match is exact, including case: "length", "max_tokens" and "MAX_TOKENS" count elsewhere in
  // these tests, these three do not. The reply has three complete items, but without a recognised
  // cut-off they are not salvaged and the budget stays at 2000.
  for (std::string_view finish : {"stop", "Length", "MAX_tokens"}) {
    SCOPED_TRACE(finish);
    model_ = {};
    // Created anew for each case, so each comparison sees only its own warning.
    util::LogCapture log;
    script({reply_text(verdicts_text(3, ",{"), std::string(finish)), reply_text("x")});
    const auto outcome = call_verdicts();
    EXPECT_TRUE(outcome && !outcome->accepted);
    EXPECT_EQ(request(1).max_tokens, 2000u);
    // No cut-off warning: only the unreadable last answer is logged.
    EXPECT_EQ(llm_warnings(log),
              std::vector<std::string>{"verdicts answers could not be read; the last began: x"});
  }
}

TEST_F(StructuredCallTest, ACutOffSectionKeepsItsCompleteBlocks) {
  util::LogCapture log;
  // The second block is unfinished. The first is kept, and the reply counts as a section without a
  // quote, although the text never got as far as that field.
  script({reply_text(R"({"heading":"H","blocks":[{"kind":"paragraph","text":"one"},{"kind":"par)",
                     "length")});
  auto result = call<writing::SectionOutput>(section_call_spec(StructuredStep::write_section, 200),
                                             writing::section_schema_limited({}, 6));
  ASSERT_TRUE(result && result->accepted);
  EXPECT_EQ(result->accepted->reply.blocks,
            (std::vector<writing::Block>{writing::Paragraph{"one"}}));
  EXPECT_FALSE(result->accepted->reply.quote.has_value());
  EXPECT_EQ(llm_warnings(log),
            std::vector<std::string>{"section answer was cut off at 1400 tokens; the complete "
                                     "blocks are kept"});
}

TEST_F(StructuredCallTest, ACutOffSectionWithNoCompleteBlockIsToldHowMuchToWrite) {
  struct Case {
    uint32_t words;
    uint32_t max_tokens;
    std::string_view limits;
  };
  // The budget is 600 tokens plus 4 for each word: 60 words give 840, 200 give 1400 and 500 give
  // 2600. The number of paragraphs grows with the length too but does not fall below 2 for the
  // short section.
  for (auto c : std::to_array<Case>({{200, 1400, "2 paragraphs (about 200 words"},
                                     {60, 840, "2 paragraphs (about 60 words"},
                                     {500, 2600, "6 paragraphs (about 500 words"}})) {
    SCOPED_TRACE(c.words);
    model_ = {};
    // The first block breaks off, so there is nothing to keep. For a section the answer is to ask
    // for less text, with the limits spelled out, where other steps get more tokens.
    const std::string cut = R"({"heading":"H","blocks":[{"kind":"paragraph","te)";
    script({reply_text(cut, "length"), reply_text(cut, "length")});
    auto result = call<writing::SectionOutput>(
        section_call_spec(StructuredStep::review_section, c.words), writing::section_schema({}));
    ASSERT_TRUE(result && !result->accepted);
    std::string reason = fmt::format(
        "the answer was cut off because it was far too long; write at most {} in total) and stop",
        c.limits);
    EXPECT_EQ(result->reasons, reason);
    EXPECT_EQ(request(0).max_tokens, c.max_tokens);
    EXPECT_EQ(request(1).max_tokens, c.max_tokens);  // no raise for sections
    EXPECT_EQ(message_text(request(1).messages[2]), repair_text({reason}));
  }
}

TEST(CutOffWarning, EndsWithTheLastThreeHundredCharacters) {
  util::LogCapture log;
  ScriptedCompleter model;
  // 409 characters but 411 bytes: six before the run of x, 400 in it, a line break and two
  // accented letters of two bytes each. Counting or cutting by bytes would give other numbers and
  // could split a letter.
  std::string text = "{\"a\":\"" + std::string(400, 'x') + "\n\u00E9\u00E9";
  model.replies.push_back(reply_text(text, "length"));
  model.replies.push_back(reply_text(text, "length"));
  auto result = structured_call<writing::QuoteReply>(
      model, call_spec(StructuredStep::quote_check), std::nullopt, "p",
      writing::quote_check_schema(), no_check<writing::QuoteReply>);
  ASSERT_TRUE(result && !result->accepted);
  // 297 plus the space that stands for the line break plus two letters makes 300.
  std::string tail = std::string(297, 'x') + " \u00E9\u00E9";
  // One warning for each attempt, the second with the raised budget of 800.
  EXPECT_EQ(llm_warnings(log),
            (std::vector<std::string>{
                "quote_check answer was cut off at 30 tokens (409 chars). Ends with: " + tail,
                "quote_check answer was cut off at 800 tokens (409 chars). Ends with: " + tail}));
}

TEST(Salvage, CutsAfterTheLastCompleteItem) {
  struct Case {
    std::string_view text;
    std::optional<std::string> items;
    std::optional<std::string> blocks;
  };
  // The text is cut after the last complete item and closed with "]}", and the result counts only
  // if it parses. The section form is stricter: it wants a heading that is a string, so the
  // heading 7 gives nothing there although the plain form accepts it, and it adds "quote":null,
  // which the cut has removed.
  for (const auto& c : std::to_array<Case>({
           {R"({"verdicts":[{"a":1},{"b":"}]\"{"},{"c":)",
            R"({"verdicts":[{"a":1},{"b":"}]\"{"}]})", std::nullopt},
           {R"({"verdicts":[{"a":)", std::nullopt, std::nullopt},
           {R"({"x":{"y":{"z":1},)", std::nullopt, std::nullopt},  // not a list: does not parse
           {R"({"heading":"H","blocks":[{"kind":"paragraph","text":"a"},{)",
            R"({"heading":"H","blocks":[{"kind":"paragraph","text":"a"}]})",
            R"({"heading":"H","blocks":[{"kind":"paragraph","text":"a"}],"quote":null})"},
           {R"({"heading":7,"blocks":[{"kind":"paragraph","text":"a"},)",
            R"({"heading":7,"blocks":[{"kind":"paragraph","text":"a"}]})", std::nullopt},
           {"", std::nullopt, std::nullopt},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(salvage_complete_items(c.text), c.items);
    EXPECT_EQ(salvage_section_blocks(c.text), c.blocks);
  }
}

TEST(StepTable, LabelsLightFlagsAndCutOffRules) {
  for (std::string_view task :
       {"topics", "grounding", "proofread", "frame_pick", "quote_check", "transcript_fix"}) {
    EXPECT_TRUE(is_light_task(task)) << task;
  }
  // Labels are compared exactly, so a capital letter or a trailing space makes a task not light.
  for (std::string_view task : {"outline", "facts", "picks", "verdicts", "section", "framing",
                                "faq", "extras", "fast_article", "Topics", "topics "}) {
    EXPECT_FALSE(is_light_task(task)) << task;
  }
  // The rule chooses what follows a cut-off: keep the complete list items, keep the complete
  // section blocks, or ask again with a raised budget.
  EXPECT_EQ(cut_off_rule("picks"), CutOffRule::items);
  EXPECT_EQ(cut_off_rule("section"), CutOffRule::blocks);
  EXPECT_EQ(cut_off_rule("framing"), CutOffRule::raise);

  // Writing and auditing the framing share the task name, and with it the cut-off rule, but the
  // audit runs at a lower temperature.
  CallSpec write = call_spec(StructuredStep::intro_conclusion);
  CallSpec audit = call_spec(StructuredStep::audit_framing);
  EXPECT_EQ(write, (CallSpec{"framing", 2500, 0.4f, ai::RouteStep::write}));
  EXPECT_EQ(audit, (CallSpec{"framing", 2500, 0.2f, ai::RouteStep::write}));
  EXPECT_EQ(call_spec(StructuredStep::topics_reduce),
            (CallSpec{"topics", 2500, 0.1f, ai::RouteStep::segment}));
  EXPECT_EQ(call_spec(StructuredStep::pick_lines),
            (CallSpec{"picks", 1200, 0.0f, ai::RouteStep::outline}));
  EXPECT_EQ(step_settings(StructuredStep::cohere_section).template_name, "cohere_section");
  EXPECT_FALSE(step_settings(StructuredStep::proofread).system_prompt);
  EXPECT_TRUE(step_settings(StructuredStep::fast_article).system_prompt);
}

TEST(StepTable, BudgetsSizedByTheInput) {
  // Only a route whose "outline" entry is exactly "local" gets the smaller budget of 3000. Another
  // spelling, another step or no route at all leaves it at 5000.
  EXPECT_EQ(facts_call_spec({{"outline", "local"}}),
            (CallSpec{"facts", 3000, 0.0f, ai::RouteStep::outline}));
  EXPECT_EQ(facts_call_spec({}).max_tokens, 5000u);
  EXPECT_EQ(facts_call_spec({{"outline", "Local"}, {"write", "local"}}).max_tokens, 5000u);
  EXPECT_EQ(facts_call_spec({{"outline", "cloud"}}).max_tokens, 5000u);

  // Makes n words separated in turn by a line break and a no-break space. Both have to count as
  // separators, or the budgets below would come out too low.
  auto words = [](size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += i % 2 ? "w\u00A0" : "w\n";
    return text;
  };
  // 200 tokens plus 3 for each word, up to 9000: 2933 words give 8999, 2934 would give 9002 and
  // are held at the limit, and an empty text still gets the 200.
  EXPECT_EQ(transcript_fix_call_spec(words(2933)),
            (CallSpec{"transcript_fix", 8999, 0.0f, ai::RouteStep::write}));
  EXPECT_EQ(transcript_fix_call_spec(words(2934)).max_tokens, 9000u);
  EXPECT_EQ(transcript_fix_call_spec("").max_tokens, 200u);

  EXPECT_EQ(fast_article_call_spec(3666),
            (CallSpec{"fast_article", 13998, 0.3f, ai::RouteStep::write}));
  // 3667 words reach the ceiling of 14000, and four billion stay there instead of wrapping round
  // to a small number.
  EXPECT_EQ(fast_article_call_spec(3667).max_tokens, 14000u);
  EXPECT_EQ(fast_article_call_spec(4'000'000'000u).max_tokens, 14000u);

  EXPECT_EQ(section_call_spec(StructuredStep::write_section, 60),
            (CallSpec{"section", 840, 0.4f, ai::RouteStep::write}));
  EXPECT_EQ(section_call_spec(StructuredStep::review_section, 500).max_tokens, 2600u);
  EXPECT_EQ(section_call_spec(StructuredStep::cohere_section, 500).temperature, 0.1f);
  // 4 tokens for each of four billion words do not fit in 32 bits, so the budget stops at the
  // largest value. raised_budget below does the same.
  EXPECT_EQ(section_call_spec(StructuredStep::write_section, 4'000'000'000u).max_tokens,
            UINT32_MAX);
  EXPECT_EQ(section_block_limit(119, 2), 6u);
  EXPECT_EQ(section_block_limit(120, 0), 5u);
  EXPECT_EQ(raised_budget(UINT32_MAX), UINT32_MAX);
}

}  // namespace
}  // namespace quillory::pipeline
