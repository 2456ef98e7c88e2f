/*
 * Compares the JSON text of the reply schemas with texts spelled out by hand, so that a changed
 * name, bound or order shows up as a failing row. The expected texts are put together from shared
 * string constants and two helper functions, stand next to the built schemas in goldens(), and are
 * checked by one test that sends each schema through util::write_json. A second test takes the
 * limited section schema apart and compares the rest with the plain one. In the expected texts
 * object members stand in alphabetical order, while arrays such as "required" and "enum" keep the
 * order the builder gave them.
 */
#include "writing/schema.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/json_write.hpp"

namespace quillory::writing {
namespace {

using nlohmann::json;

// Literal pieces of the expected texts, to keep the table readable.
const std::string S = R"({"type":"string"})";
const std::string I = R"({"type":"integer"})";
// The lower bound is part of the number form: frame_locate uses it for its four coordinates, so a
// negative coordinate breaks the schema.
const std::string N = R"({"minimum":0,"type":"number"})";
const std::string TEXTS = R"({"items":{"type":"string"},"type":"array"})";
const std::string SIX_KINDS =
    R"({"enum":["fact","step","positive","negative","price","limitation"],"type":"string"})";
// Shows the two orders side by side: "answer" precedes "question" among the properties because
// members are sorted, but "required" lists the question first, as the builder does.
const std::string QUESTION = R"({"additionalProperties":false,"properties":{"answer":)" + S +
                             R"(,"question":)" + S +
                             R"(},"required":["question","answer"],"type":"object"})";
// The twelve lists appear twice, sorted under "properties" and in the builder's own order under
// "required". A new list has to be added in both places. The text serves the extras row and also
// the "lists" member of fast_article, so both rows fail together when it is out of date.
const std::string EXTRAS =
    R"({"additionalProperties":false,"properties":{"bestFor":)" + TEXTS + R"(,"cons":)" + TEXTS +
    R"(,"guest":)" + TEXTS + R"(,"mentions":)" + TEXTS + R"(,"notFor":)" + TEXTS +
    R"(,"objectives":)" + TEXTS + R"(,"pros":)" + TEXTS + R"(,"recap":)" + TEXTS +
    R"(,"requirements":)" + TEXTS + R"(,"takeaways":)" + TEXTS + R"(,"troubleshooting":)" + TEXTS +
    R"(,"whatsNew":)" + TEXTS +
    R"(},"required":["pros","cons","bestFor","notFor","objectives","recap","takeaways",)"
    R"("mentions","requirements","troubleshooting","guest","whatsNew"],"type":"object"})";
// Each block form pins "kind" to an enum of one value, the same text that the tag row expects for
// tag_schema("list"). This keeps the alternatives of the "anyOf" apart, since a block can match
// only the form that names its kind.
const std::string PARAGRAPH =
    R"({"additionalProperties":false,"properties":{"kind":{"enum":["paragraph"],"type":"string"},)"
    R"("text":{"type":"string"}},"required":["kind","text"],"type":"object"})";
// An enum of integers carries its type as well. The mutation test in validate_test.cpp reads that
// type to pick a wrong value of the right kind, so the two belong together.
const std::string HEADING =
    R"({"additionalProperties":false,"properties":{"kind":{"enum":["heading"],"type":"string"},)"
    R"("level":{"enum":[3,4],"type":"integer"},"text":{"type":"string"}},)"
    R"("required":["kind","level","text"],"type":"object"})";
const std::string LIST = R"({"additionalProperties":false,"properties":{"items":)" + TEXTS +
                         R"(,"kind":{"enum":["list"],"type":"string"}},)"
                         R"("required":["kind","items"],"type":"object"})";
// The frame ids stand in the order of two_ids in goldens(), the later id first, which shows that
// the builder does not sort them. The two lists must be changed together.
const std::string FIGURE_2 =
    R"({"additionalProperties":false,"properties":{"alt":{"type":"string"},)"
    R"("caption":{"type":"string"},"frameId":{"enum":["f00002000","f00000500"],"type":"string"},)"
    R"("kind":{"enum":["figure"],"type":"string"}},)"
    R"("required":["kind","frameId","caption","alt"],"type":"object"})";
// Without frames there is no figure alternative at all, rather than one with an empty enum. The
// same text is expected for the blocks of fast_article, whose builder takes no frame ids.
const std::string BLOCKS_0 =
    R"({"items":{"anyOf":[)" + PARAGRAPH + "," + HEADING + "," + LIST + R"(]},"type":"array"})";
// The null form comes first and the object last. sample() in validate_test.cpp takes the last
// alternative to get a quote that is not null, so it depends on this order.
const std::string QUOTE =
    R"({"anyOf":[{"type":"null"},{"additionalProperties":false,"properties":{"text":)" + S +
    R"(,"timestampMs":)" + I + R"(},"required":["text","timestampMs"],"type":"object"}]})";

// Wraps the full text of a "blocks" schema in the section object. The three section rows differ
// only in that argument, so a change to the heading or the quote is made here once for all of
// them.
std::string section_text(const std::string& blocks) {
  return R"({"additionalProperties":false,"properties":{"blocks":)" + blocks +
         R"(,"heading":{"type":"string"},"quote":)" + QUOTE +
         R"(},"required":["heading","blocks","quote"],"type":"object"})";
}

// The facts and verdicts rows share this text and differ only in the enum passed as `kind`: six
// kinds for facts, four for verdicts, which lack "fact" and "step".
std::string verdicts_text(const std::string& kind) {
  return R"({"additionalProperties":false,"properties":{"verdicts":{"items":)"
         R"({"additionalProperties":false,"properties":{"evidence":{"type":"string"},"kind":)" +
         kind +
         R"(,"statement":{"type":"string"},"timestampMs":{"type":"integer"}},)"
         R"("required":["kind","statement","evidence","timestampMs"],"type":"object"},)"
         R"("type":"array"}},"required":["verdicts"],"type":"object"})";
}

struct Golden {
  // A view is enough because the names are string literals, which live as long as the program. The
  // expected text has to own its characters, since many rows join it from pieces at run time.
  std::string_view name;
  json schema;
  std::string text;
};

// Builds the table anew on each call, pairing the schema a builder returns with its expected text.
// A new builder needs a row here, and in all_schemas() of validate_test.cpp if it describes a
// whole reply.
std::vector<Golden> goldens() {
  const std::vector<std::string> two_ids = {"f00002000", "f00000500"};
  // An id given twice is expected twice in the enum, at its own places: "f2", "f1", "f2". The row
  // would fail if the builder dropped duplicates or sorted the ids.
  const std::vector<std::string> repeated_ids = {"f2", "f1", "f2"};
  return {
      {"string", string_schema(), S},
      {"tag", tag_schema("list"), R"({"enum":["list"],"type":"string"})"},
      {"number", number_schema(), N},
      {"keyword", keyword_schema(),
       R"({"additionalProperties":false,"properties":{"keyword":{"type":"string"}},)"
       R"("required":["keyword"],"type":"object"})"},
      {"faq", faq_schema(),
       R"({"additionalProperties":false,"properties":{"faq":{"items":)" + QUESTION +
           R"(,"type":"array"}},"required":["faq"],"type":"object"})"},
      {"facts", facts_schema(), verdicts_text(SIX_KINDS)},
      {"picks", picks_schema(),
       R"({"additionalProperties":false,"properties":{"picks":{"items":)"
       R"({"additionalProperties":false,"properties":{"kind":)" +
           SIX_KINDS +
           R"(,"line":{"type":"integer"}},"required":["line","kind"],"type":"object"},)"
           R"("type":"array"}},"required":["picks"],"type":"object"})"},
      {"extras", extras_schema(), EXTRAS},
      {"topics", topics_schema(),
       R"({"additionalProperties":false,"properties":{"topics":{"items":)"
       R"({"additionalProperties":false,"properties":{"endMs":{"type":"integer"},)"
       R"("startMs":{"type":"integer"},"summary":{"type":"string"},"title":{"type":"string"}},)"
       R"("required":["title","summary","startMs","endMs"],"type":"object"},"type":"array"}},)"
       R"("required":["topics"],"type":"object"})"},
      {"outline", outline_schema(),
       R"({"additionalProperties":false,"properties":{"angle":{"type":"string"},)"
       R"("focusKeyword":{"type":"string"},"secondaryKeywords":)" +
           TEXTS +
           R"(,"sections":{"items":{"additionalProperties":false,"properties":)"
           R"({"endMs":{"type":"integer"},"heading":{"type":"string"},"keyPoints":)" +
           TEXTS +
           R"(,"startMs":{"type":"integer"}},"required":["heading","keyPoints","startMs","endMs"],)"
           R"("type":"object"},"type":"array"},"summary":{"type":"string"},)"
           R"("title":{"type":"string"}},"required":["title","summary","focusKeyword",)"
           R"("secondaryKeywords","angle","sections"],"type":"object"})"},
      {"section, no frames", section_schema({}), section_text(BLOCKS_0)},
      {"section, two frames", section_schema(two_ids),
       section_text(R"({"items":{"anyOf":[)" + PARAGRAPH + "," + HEADING + "," + LIST + "," +
                    FIGURE_2 + R"(]},"type":"array"})")},
      {"section limited", section_schema_limited({}, 9),
       section_text(R"({"items":{"anyOf":[)" + PARAGRAPH + "," + HEADING + "," + LIST +
                    R"(]},"maxItems":9,"type":"array"})")},
      {"verdicts", verdicts_schema(),
       verdicts_text(R"({"enum":["positive","negative","price","limitation"],"type":"string"})")},
      {"ground", ground_schema(),
       R"({"additionalProperties":false,"properties":{)"
       R"("repeated":{"items":{"minimum":1,"type":"integer"},"type":"array"},)"
       R"("unsupported":{"items":{"minimum":1,"type":"integer"},"type":"array"}},)"
       R"("required":["unsupported","repeated"],"type":"object"})"},
      {"proofread", proofread_schema(),
       R"({"additionalProperties":false,"properties":{"corrections":{"items":)"
       R"({"additionalProperties":false,"properties":{"find":{"type":"string"},)"
       R"("id":{"minimum":0,"type":"integer"},"replace":{"type":"string"}},)"
       R"("required":["id","find","replace"],"type":"object"},"type":"array"}},)"
       R"("required":["corrections"],"type":"object"})"},
      {"frame_pick", frame_pick_schema(repeated_ids),
       R"({"additionalProperties":false,"properties":{"frameIds":{"items":)"
       R"({"enum":["f2","f1","f2"],"type":"string"},"type":"array"}},)"
       R"("required":["frameIds"],"type":"object"})"},
      {"frame_pick, no frames", frame_pick_schema({}),
       R"({"additionalProperties":false,"properties":{"frameIds":{"items":)"
       R"({"enum":[],"type":"string"},"type":"array"}},"required":["frameIds"],"type":"object"})"},
      {"price_read", price_read_schema(),
       R"({"additionalProperties":false,"properties":{"prices":)" + TEXTS +
           R"(},"required":["prices"],"type":"object"})"},
      {"quote_check", quote_check_schema(),
       R"({"additionalProperties":false,"properties":{"complete":{"type":"boolean"}},)"
       R"("required":["complete"],"type":"object"})"},
      {"fast_article", fast_article_schema(),
       R"({"additionalProperties":false,"properties":{"conclusion":{"type":"string"},)"
       R"("faq":{"items":)" +
           QUESTION +
           R"(,"type":"array"},"focusKeyword":{"type":"string"},)"
           R"("intro":{"type":"string"},"keywords":)" +
           TEXTS + R"(,"lists":)" + EXTRAS +
           R"(,"metaDescription":{"type":"string"},"metaTitle":{"type":"string"},)"
           R"("sections":{"items":{"additionalProperties":false,"properties":{"blocks":)" +
           BLOCKS_0 +
           R"(,"factIds":{"items":{"type":"integer"},"type":"array"},"heading":{"type":"string"}},)"
           R"("required":["heading","factIds","blocks"],"type":"object"},"type":"array"},)"
           R"("slug":{"type":"string"},"summary":{"type":"string"},"title":{"type":"string"}},)"
           R"("required":["focusKeyword","title","summary","intro","conclusion","metaTitle",)"
           R"("metaDescription","slug","keywords","sections","faq","lists"],"type":"object"})"},
      {"article_meta", article_meta_schema(),
       R"({"additionalProperties":false,"properties":{"conclusion":{"type":"string"},)"
       R"("faq":{"items":)" +
           QUESTION + R"(,"type":"array"},"intro":{"type":"string"},"keywords":)" + TEXTS +
           R"(,"metaDescription":{"type":"string"},"metaTitle":{"type":"string"},)"
           R"("slug":{"type":"string"},"summary":{"type":"string"},"title":{"type":"string"}},)"
           R"("required":["title","summary","intro","conclusion","metaTitle","metaDescription",)"
           R"("slug","keywords","faq"],"type":"object"})"},
      {"frame_locate", frame_locate_schema(),
       R"({"additionalProperties":false,"properties":{"regions":{"items":)"
       R"({"additionalProperties":false,"properties":{"label":)"
       R"({"enum":["face","webcam","other"],"type":"string"},"x1":)" +
           N + R"(,"x2":)" + N + R"(,"y1":)" + N + R"(,"y2":)" + N +
           R"(},"required":["label","x1","y1","x2","y2"],"type":"object"},"maxItems":6,)"
           R"("type":"array"}},"required":["regions"],"type":"object"})"},
      {"transcript_fix", transcript_fix_schema(),
       R"({"additionalProperties":false,"properties":{"text":{"type":"string"}},)"
       R"("required":["text"],"type":"object"})"},
  };
}

TEST(ReplySchemas, WrittenTextOfEveryBuilder) {
  // The loop keeps the returned table alive until it ends. EXPECT_EQ does not stop the test, so
  // one run reports each row that differs, with the row's name from the trace.
  for (const auto& g : goldens()) {
    SCOPED_TRACE(g.name);
    // Texts are compared instead of JSON values, so the way the writer spaces the output and
    // prints numbers is checked along with the schema's content.
    EXPECT_EQ(util::write_json(g.schema), g.text);
  }
}

// The limited form differs from the plain one in the single bound only, and
// the bound keeps the full unsigned range.
TEST(ReplySchemas, LimitedSectionAddsOnlyTheBlockBound) {
  const std::vector<std::string> ids = {"f1", "f0"};
  // This is 2^64 - 1, the largest 64-bit unsigned value. Held as a signed integer it would come
  // out as -1, and as a double it would be rounded to 2^64, so the digits expected below appear
  // only if the bound stays unsigned all the way.
  json limited = section_schema_limited(ids, 18446744073709551615u);
  // On a value that is not const, operator[] adds a null member when the name is missing. A
  // builder that left out the bound would therefore fail this comparison instead of raising an
  // exception.
  EXPECT_EQ(util::write_json(limited["properties"]["blocks"]["maxItems"]), "18446744073709551615");
  // Once the bound is gone, the rest must equal the plain schema for the same ids, with the figure
  // alternative included, because the id list is not empty.
  limited["properties"]["blocks"].erase("maxItems");
  EXPECT_EQ(limited, section_schema(ids));
}

}  // namespace
}  // namespace quillory::writing
