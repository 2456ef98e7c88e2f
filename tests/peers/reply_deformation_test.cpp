// The deformations against the reading every model reply gets: each one
// the reader and the coercion take gives back the reply as sent, so a run
// through them must give the clean run's article.
#include "peers/reply_deformation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "pipeline/frames/describe.hpp"
#include "util/reply_json.hpp"
#include "writing/coerce.hpp"
#include "writing/schema.hpp"

namespace quillory::peers {
namespace reply_deformation_test {

using nlohmann::json;

// A section reply: a nullable quote, blocks of several kinds, a one-item
// list, a number, and a text with line breaks and escapes.
const json kSection = json::parse(R"({
  "heading": "Sharing a board",
  "blocks": [
    {"kind": "paragraph", "text": "Open the board.\n\nClick \"Share\" \\ done."},
    {"kind": "heading", "level": 3, "text": "Roles"},
    {"kind": "list", "items": ["Viewer"]},
    {"kind": "figure", "frameId": "f0001", "caption": "The dialog", "alt": "Share dialog"}
  ],
  "quote": {"text": "it takes four seconds", "timestampMs": 4000}})");

const json kFrame = json::parse(
    R"({"caption":"The share dialog","frame_type":"screen_recording","visible_text":"Share",
        "usefulness":0.9})");

TEST(ReplyDeformation, EachTheReaderTakesReadsBackAsTheReply) {
  const std::array<std::string, 1> frames = {"f0001"};
  const std::array<std::pair<json, json>, 2> replies = {
      {{kSection, writing::section_schema(frames)}, {kFrame, pipeline::frame_describe_schema()}}};
  for (size_t i = 0; i < kReplyDeformationNames.size(); ++i) {
    const auto deformation = static_cast<ReplyDeformation>(i);
    if (deformation == ReplyDeformation::prose_only) continue;
    SCOPED_TRACE(deformation_name(deformation));
    bool changed = false;
    for (const auto& [reply, schema] : replies) {
      const std::string sent = deform_reply(reply.dump(), deformation);
      changed = changed || sent != reply.dump();
      auto read = util::parse_model_reply(sent);
      ASSERT_TRUE(read) << read.error().text() << "\n" << sent;
      EXPECT_EQ(writing::coerce_to_schema(*read, schema), reply) << sent;
    }
    EXPECT_TRUE(changed);
  }
}

TEST(ReplyDeformation, ProseAloneHoldsNoJsonAndOtherTextsPassUnchanged) {
  EXPECT_FALSE(util::parse_model_reply(deform_reply("{}", ReplyDeformation::prose_only)));
  for (const std::string_view text : {"plain words", "{\"cut\": [1,"})
    EXPECT_EQ(deform_reply(text, ReplyDeformation::code_fence), text);
}

}  // namespace reply_deformation_test
}  // namespace quillory::peers
