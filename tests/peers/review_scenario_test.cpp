// The scripted scenarios' data against the product's own schemas, and how
// a scenario picks a reply: by name and prompt texts, numbers of prompt
// lines filled in, texts sent back, pictures told apart by their mean
// colour.
#include "peers/review_scenario.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/image.hpp"
#include "peers/scripted_model.hpp"
#include "util/base64.hpp"
#include "writing/schema.hpp"
#include "writing/validate.hpp"

namespace quillory::peers {
namespace {

using nlohmann::json;

// Only the name and one user message are set, and no raw body. Such a request suits code that
// chooses by name and message text, but it carries no picture to decode.
ScriptedRequest request(std::string name, std::string prompt) {
  ScriptedRequest r;
  r.name = std::move(name);
  r.messages = {{"user", std::move(prompt), 0}};
  return r;
}

// A request whose one picture is a flat `rgb` colour.
ScriptedRequest picture_request(std::string name, std::array<uint8_t, 3> rgb) {
  // The pixels are filled byte by byte as red, green, blue in turn, so `i % 3` is the channel:
  // byte 4 is the green of the second pixel and takes `rgb[1]`.
  media::Picture picture(16, 9, media::PixelFormat::rgb);
  auto pixels = picture.pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgb[i % 3];
  const std::string jpeg = media::encode_jpeg(picture, 95).value();
  // The request is built as a whole chat body and decoded by from_body, because a ScriptedMessage
  // holds just the number of its pictures. The image data itself can be found only in the raw
  // body.
  const json body = {
      {"messages",
       {{{"role", "user"},
         {"content",
          {{{"type", "image_url"},
            {"image_url", {{"url", "data:image/jpeg;base64," + util::encode_base64(jpeg)}}}},
           {{"type", "text"}, {"text", "Describe this video frame."}}}}}}},
      {"response_format", {{"json_schema", {{"name", name}}}}}};
  return ScriptedRequest::from_body(body.dump());
}

// Placeholders as a reply would have them once filled.
json filled_for_check(json value) {
  if (value.is_object() && value.size() == 1 && value.contains("$line")) return 1;
  if (value.is_object() && value.size() == 1 && value.contains("$between")) return "text";
  // Arrays and objects both count as structured, so placeholders are replaced at any depth.
  // `value` is a copy, which leaves the scenario's own reply as it was.
  if (value.is_structured()) {
    for (auto& [key, part] : value.items()) part = filled_for_check(part);
  }
  return value;
}

// Every reply file of the folder as (scenario, variant): "<name>_<variant>.json"
// beside "<name>_video.json".
std::vector<std::pair<std::string, std::string>> reply_files() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : std::filesystem::directory_iterator(scenario_dir())) {
    const std::string stem = entry.path().stem().string();
    // The first underscore splits the name, so "pinbox_en" gives ("pinbox", "en"). A scenario's
    // name must therefore hold no underscore itself, though a variant may.
    const auto cut = stem.find('_');
    if (entry.path().extension() != ".json" || cut == std::string::npos ||
        stem.find("_video") != std::string::npos)
      continue;
    out.emplace_back(stem.substr(0, cut), stem.substr(cut + 1));
  }
  // A directory is listed in no fixed order; sorting makes each run go through the files alike.
  std::ranges::sort(out);
  return out;
}

TEST(ReviewScenario, EveryReplySatisfiesItsStepsSchema) {
  const auto files = reply_files();
  // Without this floor, a folder that yields no reply files would let the loop run zero times and
  // the test pass.
  ASSERT_GE(files.size(), 4u);
  for (const auto& [name, variant] : files) {
    SCOPED_TRACE(name + "_" + variant);
    const ReviewScenario scenario = ReviewScenario::named(name, variant);
    // The frames stage takes each scene's still half a second in.
    std::vector<std::string> ids;
    // The ids must be spelled as the replies spell them, since the section and frame_pick schemas
    // are built from this list. A scene that starts at 6000 ms gives 6500, padded to eight digits:
    // "f00006500".
    for (const ScenarioScene& scene : scenario.video().scenes)
      ids.push_back(fmt::format("f{:08}", scene.start_ms + 500));
    const std::map<std::string, json> schemas = {
        {"topics", writing::topics_schema()},
        {"outline", writing::outline_schema()},
        {"verdicts", writing::verdicts_schema()},
        {"facts", writing::facts_schema()},
        {"section", writing::section_schema(ids)},
        {"grounding", writing::ground_schema()},
        {"proofread", writing::proofread_schema()},
        {"quote_check", writing::quote_check_schema()},
        {"extras", writing::extras_schema()},
        {"framing", writing::article_meta_schema()},
        {"faq", writing::faq_schema()},
        {"fast_article", writing::fast_article_schema()},
        {"keyword", writing::keyword_schema()},
        {"transcript_fix", writing::transcript_fix_schema()},
        {"captions", writing::captions_schema()},
        {"frame_pick", writing::frame_pick_schema(ids)}};
    for (const ScenarioReply& entry : scenario.replies()) {
      SCOPED_TRACE(entry.name + " " + ::testing::PrintToString(entry.when));
      // An entry with no name is for a request without a schema, so there is nothing to check but
      // that its reply is plain text.
      if (entry.name.empty()) {
        EXPECT_TRUE(entry.reply.is_string());
        continue;
      }
      auto schema = schemas.find(entry.name);
      // This must stop the test, not just note a failure: the next statement reads through the
      // iterator, which is not allowed at the end of the map. A new schema name in a reply file
      // needs an entry in `schemas`.
      ASSERT_NE(schema, schemas.end());
      EXPECT_EQ(writing::schema_errors(schema->second, filled_for_check(entry.reply)),
                std::nullopt);
    }
  }
}

TEST(ReviewScenario, RepliesAreChosenByNameAndPromptAndFilledFromIt) {
  const ReviewScenario scenario = ReviewScenario::pinbox("en");
  // The first entry that fits wins: the second verdicts pass finds nothing.
  EXPECT_EQ(scenario.answer(request("verdicts",
                                    "List what a reader deciding\nAn earlier pass already found "
                                    "these items:")),
            R"({"verdicts":[]})");
  // The name fits here but the prompt has none of the texts an entry asks for; the next check
  // turns it round, with a fitting text under another name. Both must agree before an entry
  // answers.
  EXPECT_EQ(scenario.answer(request("grounding", "Check each sentence")), std::nullopt);
  EXPECT_EQ(scenario.answer(request("topics", "List what a reader deciding")), std::nullopt);

  // The lines end in "\r\n" to show that lines are found with such endings too. The 2 in the
  // expected reply is no constant of the scenario: it is read from the "2. " that opens the
  // flagged sentence.
  const std::string check =
      "You are a strict fact checker.\r\nSentences:\r\n1. Pinbox connects to Slack.\r\n2. Pinbox "
      "also syncs with Google Drive and Dropbox.\r\n";
  EXPECT_EQ(scenario.answer(request("grounding", check)), R"({"repeated":[],"unsupported":[2]})");
  // The id is 7 because the line opens with "[7]", though it is the second text listed. The keys
  // come out in alphabetical order, as nlohmann::json keeps them, not in the order of the reply
  // file.
  EXPECT_EQ(scenario.answer(request("proofread",
                                    "Proofread these numbered texts\r\n[0] A.\r\n"
                                    "[7] It sits on two seperate boards.\r\n")),
            R"({"corrections":[{"find":"two seperate boards","id":7,)"
            R"("replace":"two separate boards"}]})");
  // The text sent back keeps its inner line break but not the blank line that stands before
  // "Rules:".
  EXPECT_EQ(scenario.answer(request("transcript_fix",
                                    "Correct misheard terms.\r\n\r\nTranscript fragment:\r\n[0] "
                                    "Hi.\r\n[6000] Pinbox saves links.\r\n\r\nRules:\r\n- x")),
            R"({"text":"[0] Hi.\r\n[6000] Pinbox saves links."})");
}

TEST(ReviewScenario, PicturesAreToldApartByTheirMeanColour) {
  const ReviewScenario scenario = ReviewScenario::pinbox("en");
  const auto& scenes = scenario.video().scenes;
  ASSERT_GE(scenes.size(), 2u);
  for (const ScenarioScene& scene : scenes) {
    // The cast drops the fraction of the mean and JPEG may shift the colour a little more, so the
    // match has to be by nearest colour and not by equality.
    const std::array<uint8_t, 3> rgb = {static_cast<uint8_t>(scene.mean[0]),
                                        static_cast<uint8_t>(scene.mean[1]),
                                        static_cast<uint8_t>(scene.mean[2])};
    EXPECT_EQ(scenario.answer(picture_request("frame", rgb)), scene.describe.dump());
    EXPECT_EQ(scenario.answer(picture_request("regions", rgb)), R"({"regions":[]})");
  }
  // With no picture there is no colour to compare, so even a "frame" request gets no answer.
  EXPECT_EQ(scenario.answer(request("frame", "Describe this video frame.")), std::nullopt);
}

TEST(ReviewScenario, AReplyFileAnswersTheFramesInItsOwnLanguage) {
  const ReviewScenario english = ReviewScenario::pinbox("en");
  const ReviewScenario german = ReviewScenario::pinbox("de");
  const auto& scenes = german.video().scenes;
  // Both lists are read with the same index below, so a difference in length has to end the test
  // here.
  ASSERT_EQ(scenes.size(), english.video().scenes.size());
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const json& told = english.video().scenes[i].describe;
    // The caption is written in the article's language and must differ, while the visible text is
    // what the picture shows and must stay the same in both.
    EXPECT_NE(scenes[i].describe.at("caption"), told.at("caption"));
    EXPECT_EQ(scenes[i].describe.at("visible_text"), told.at("visible_text"));
    const std::array<uint8_t, 3> rgb = {static_cast<uint8_t>(scenes[i].mean[0]),
                                        static_cast<uint8_t>(scenes[i].mean[1]),
                                        static_cast<uint8_t>(scenes[i].mean[2])};
    EXPECT_EQ(german.answer(picture_request("frame", rgb)), scenes[i].describe.dump());
  }
}

}  // namespace
}  // namespace quillory::peers
