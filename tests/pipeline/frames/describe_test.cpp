// The frame description call against the real router and the loopback
// OpenAI-style server, on real JPEG files.
#include "pipeline/frames/describe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/frames/vision_fixture.hpp"
#include "prompts/render.hpp"

namespace quillory::pipeline {
namespace {

using nlohmann::json;
using vision_test::sent_jpeg;
using vision_test::sent_prompt;
using vision_test::write_jpeg;

// A reply that needs no normalising, so the tests can expect its values back unchanged.
constexpr const char* kSlide =
    R"({"caption":"Pricing page with three plans","frame_type":"slide","visible_text":"Plans","usefulness":0.9})";

class DescribeTest : public vision_test::VisionTest {
 protected:
  // The index 7 has no meaning for the call; it is handed back in the outcome so that a caller can
  // match results to frames.
  DescribeOutcome describe(const std::filesystem::path& path) {
    RoutedCompleter c = completer();
    return describe_frame(7, path, c, "");
  }
};

// The picture is scaled to a width of 896 with its proportions kept: 720 * 896 / 1280 = 504.
TEST_F(DescribeTest, AWideFrameIsSentAt896PixelsWithTheFrameSchemaAndNoSystemText) {
  write_jpeg(dir_ / "wide.jpg", 1280, 720);
  reply(kSlide);
  DescribeOutcome out = describe(dir_ / "wide.jpg");
  EXPECT_EQ(out.index, 7u);
  ASSERT_TRUE(out.described.has_value()) << ai::fmt_ai_error(out.described.error());
  EXPECT_EQ(*out.described, (Described{"Pricing page with three plans", "slide", "Plans", 0.9}));

  std::vector<json> bodies = server_.chat_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const json& body = bodies[0];
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "frame");
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"], frame_describe_schema());
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_EQ(body["max_tokens"], 250);
  EXPECT_EQ(sent_prompt(body), prompts::render_prompt("frame_describe", json::object()).value());
  // The scaled picture is encoded anew, so its bytes cannot be predicted; the test decodes what
  // was sent and measures it.
  auto sent = media::decode_picture(sent_jpeg(body));
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->width(), 896u);
  EXPECT_EQ(sent->height(), 504u);
}

// At 640 pixels there is nothing to shrink, and the file goes out byte for byte instead of losing
// quality in a second encoding.
TEST_F(DescribeTest, ANarrowFrameIsSentAsItsOwnBytes) {
  const std::string bytes = write_jpeg(dir_ / "narrow.jpg", 640, 360);
  reply(kSlide);
  ASSERT_TRUE(describe(dir_ / "narrow.jpg").described.has_value());
  EXPECT_EQ(sent_jpeg(server_.chat_bodies().at(0)), bytes);
}

TEST_F(DescribeTest, AReplyAsModelsWriteItIsTakenInOneCall) {
  write_jpeg(dir_ / "f.jpg", 320, 180);
  // Three habits of models that must not cost a repair turn: a code fence, thinking text that has
  // braces of its own, and keys in another spelling with a number given as a string and an extra
  // field.
  for (const std::string& text : {
           std::string("```json\n") + kSlide + "\n```",
           std::string("<think>a slide {maybe}</think>") + kSlide,
           std::string(R"({"Caption":"Pricing page with three plans","frame type":"slide",)"
                       R"("visible_text":"Plans","usefulness":"0.9","confidence":"high"})"),
       }) {
    // The server keeps its requests over the whole test, so each round counts from here.
    const size_t before = server_.chat_requests().size();
    reply(text);
    auto out = describe(dir_ / "f.jpg");
    ASSERT_TRUE(out.described.has_value())
        << text << ": " << ai::fmt_ai_error(out.described.error());
    EXPECT_EQ(*out.described, (Described{"Pricing page with three plans", "slide", "Plans", 0.9}));
    EXPECT_EQ(server_.chat_requests().size() - before, 1u) << text;
  }
}

// The first try is cold and short, with temperature 0 and 250 tokens. Asking again that way would
// invite the same answer, so the second try gets 0.4 and 1000.
TEST_F(DescribeTest, AnUnusableReplyGetsOneRepairTurnWarmerWithMoreTokens) {
  write_jpeg(dir_ / "f.jpg", 320, 180);
  const std::string first = "A slide about pricing.";
  reply(first);
  reply(kSlide);
  ASSERT_TRUE(describe(dir_ / "f.jpg").described.has_value());
  std::vector<json> bodies = server_.chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The setting is a float and widens on its way into the JSON, so it must be compared with the
  // widened 0.4f; the double 0.4 is a slightly different number.
  EXPECT_EQ(bodies[1]["temperature"].get<double>(), static_cast<double>(0.4f));
  EXPECT_EQ(bodies[1]["max_tokens"], 1000);
  // The same picture and prompt, the answer and the repair prompt naming why.
  const json& messages = bodies[1]["messages"];
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], bodies[0]["messages"][0]);
  EXPECT_EQ(messages[1]["role"], "assistant");
  EXPECT_EQ(messages[1]["content"], first);
  EXPECT_EQ(messages[2]["role"], "user");
  // The parser's own message goes into the repair prompt, so the model is told what was wrong with
  // its answer.
  EXPECT_EQ(messages[2]["content"],
            prompts::render_prompt("repair",
                                   json{{"reasons",
                                         {"the answer was not valid JSON (expected value at line 1 "
                                          "column 1)"}}})
                .value());
}

// In each case the two replies fail for different reasons, which shows that the error and the kind
// of failure both come from the second one.
TEST_F(DescribeTest, TwoUnusableRepliesGiveTheSecondErrorAndWhatTheModelDid) {
  write_jpeg(dir_ / "f.jpg", 320, 180);
  struct Case {
    std::string first, second, error;
    UnusableAnswer unusable;
  };
  // The second case has prose in front of an object: the object is found and read, so the fault is
  // its missing caption and not a lack of JSON.
  for (const Case& c : std::to_array<Case>({
           {R"({"caption":"   ","frame_type":"slide","usefulness":0.5})", "No JSON, sorry.",
            "unparseable reply: expected value at line 1 column 1", UnusableAnswer::not_json},
           {"No JSON, sorry.", R"(Here it is: {"frame_type":"slide"})",
            "unparseable reply: missing field `caption`", UnusableAnswer::wrong_form},
           {"```{}```", R"({"caption":"","frame_type":"slide","usefulness":0.5})", "empty caption",
            UnusableAnswer::empty_caption},
       })) {
    const size_t before = server_.chat_requests().size();
    reply(c.first);
    reply(c.second);
    auto out = describe(dir_ / "f.jpg");
    ASSERT_FALSE(out.described.has_value()) << c.second;
    EXPECT_EQ(out.described.error(), ai::AiError::bad_output(c.error));
    EXPECT_EQ(out.unusable, c.unusable) << c.second;
    EXPECT_EQ(server_.chat_requests().size() - before, 2u);
  }
}

// The first answer was unusable, but the call ended on a server error. The outcome must then not
// blame the model's answer.
TEST_F(DescribeTest, AProviderFailureIsNoUnusableAnswer) {
  write_jpeg(dir_ / "f.jpg", 320, 180);
  reply("No JSON, sorry.");
  server_.reply_error(500, "down");
  auto out = describe(dir_ / "f.jpg");
  ASSERT_FALSE(out.described.has_value());
  EXPECT_EQ(out.unusable, std::nullopt);
}

// No repair turn follows, since the model never answered and the key would be refused again.
TEST_F(DescribeTest, ARejectedKeyEndsTheCallAtOnce) {
  write_jpeg(dir_ / "f.jpg", 320, 180);
  server_.reply_error(401, "Incorrect API key provided");
  auto out = describe(dir_ / "f.jpg").described;
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), ai::AiError::Kind::auth);
  EXPECT_EQ(server_.chat_requests().size(), 1u);
}

TEST_F(DescribeTest, AMissingOrUndecodablePictureIsNeverSent) {
  auto missing = describe(dir_ / "gone.jpg").described;
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ai::AiError::Kind::bad_output);
  EXPECT_NE(missing.error().text().find("gone.jpg"), std::string::npos);

  // Starts with the bytes of a JPEG, so a look at the first bytes would let it through; only
  // decoding finds out.
  quillory::testing::write_file(dir_ / "broken.jpg", "\xff\xd8\xff not really a picture");
  auto broken = describe(dir_ / "broken.jpg").described;
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), ai::AiError::Kind::bad_output);
  EXPECT_TRUE(broken.error().text().starts_with("could not read a frame: "))
      << broken.error().text();
  // Neither picture caused a request: the file is read and decoded before anything is sent.
  EXPECT_TRUE(server_.chat_requests().empty());
}

// The visible text may be left out and is then empty, but an explicit null is an error. A whole
// number such as 1 is accepted as usefulness.
TEST(DescribeReply, ReadsOnlyAnObjectOfTheRightShape) {
  auto no_text = parse_described(R"( {"caption":"A","frame_type":"slide","usefulness":1} )");
  ASSERT_TRUE(no_text.has_value());
  EXPECT_EQ(no_text->visible_text, "");
  EXPECT_EQ(no_text->usefulness, 1.0);

  struct Case {
    std::string_view reply, message;
  };
  for (const Case& c : std::to_array<Case>({
           {R"({"frame_type":"slide","usefulness":1})", "missing field `caption`"},
           {R"({"caption":"A","frame_type":"slide","visible_text":null,"usefulness":1})",
            "invalid type: null"},
           {R"("just text")", "expected struct Described"},
       })) {
    auto parsed = parse_described(c.reply);
    ASSERT_FALSE(parsed.has_value()) << c.reply;
    EXPECT_NE(parsed.error().text().find(c.message), std::string::npos) << parsed.error().text();
  }
}

TEST(DescribeReply, NormalisationTable) {
  // NaN is not equal to itself, so a row whose NaN came through unchanged would fail the
  // comparison below.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Described in, want;
  };
  // The frame type must match exactly, or it becomes "other": a capital letter or a space in front
  // is enough. A talking person gets 0.3 whatever the model said, other frames are held between 0
  // and 1, and NaN becomes 0.5. Captions lose control and direction characters and keep single
  // spaces, while line breaks in the visible text turn into " | ".
  for (const Case& c : std::to_array<Case>({
           {{"A", "Slide", "", 0.9}, {"A", "other", "", 0.9}},
           {{"A", " slide", "", 0.9}, {"A", "other", "", 0.9}},
           {{"A", "person_talking", "", 0.8}, {"A", "person_talking", "", 0.3}},
           {{"A", "person_talking", "", nan}, {"A", "person_talking", "", 0.3}},
           {{"A", "diagram", "", nan}, {"A", "diagram", "", 0.5}},
           {{"A", "diagram", "", 1.7}, {"A", "diagram", "", 1.0}},
           {{"A", "diagram", "", -0.2}, {"A", "diagram", "", 0.0}},
           {{"  Two   words\nand  more ", "b_roll", "", 0.2},
            {"Two words and more", "b_roll", "", 0.2}},
           {{std::string("Crust\u202e ") + '\0' + "close\u2028up\r\n---", "b_roll", "", 0.2},
            {"Crust close up ---", "b_roll", "", 0.2}},
           {{"A", "slide", "Plan | Plan; abc", 0.9}, {"A", "slide", "Plan | Plan", 0.9}},
           {{"A", "slide", "  Sign up\nPricing  ", 0.9}, {"A", "slide", "Sign up | Pricing", 0.9}},
       })) {
    EXPECT_EQ(normalize_described(c.in), c.want) << c.in.caption << " / " << c.in.frame_type;
  }
}

}  // namespace
}  // namespace quillory::pipeline
