/*
 * Pins down how job records are read from and written to JSON, along with the name tables, link
 * detection and routing they depend on. Options can be read in two ways: from stored text, where
 * errors carry a line and column, and from an already parsed JSON value, where they do not. The
 * two also differ on duplicate keys, so many tests run both readers. Writing is compared as exact
 * text, key order and nulls included, and then read back. The small helpers at the top build the
 * inputs that the option and job tests share.
 */
#include "records/job.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillory::records {
namespace {

// Kept without braces so that `with_required` can append further keys.
constexpr std::string_view kRequired =
    R"("ai_mode":"cloud","format":"long_form","style":"tutorial","density":"medium")";

// The four required keys alone, written back with every default.
constexpr std::string_view kDefaultsText =
    R"({"ai_mode":"cloud","format":"long_form","style":"tutorial","density":"medium",)"
    R"("language":null,"output_language":null,"model":null,"target_words":null,)"
    R"("extra_instructions":null,"focus_keyword":null,"keyword_language":null,)"
    R"("skip_review":false,"content_type":"seo","depth":"fast","first_person":false,)"
    R"("hide_faces":"off","own_video":null,"ai_images":false,"screenshot_prompt":null,)"
    R"("brand_voice_id":null,"brand_voice":null,"brand_voice_avoid":[]})";

// The appended keys start at column 79: one brace, 76 characters of required keys and a comma come
// before them. The columns expected below rest on this, so changing `kRequired` shifts them.
std::string with_required(std::string_view more) {
  std::string text = "{" + std::string(kRequired);
  if (!more.empty()) text += "," + std::string(more);
  return text + "}";
}

// Folds success into "ok", so that one table can hold accepted and refused texts.
std::string stored_error(std::string_view text) {
  auto r = deserialize_job_options(text);
  return r ? std::string("ok") : r.error().text();
}

// Each optional key gets a value other than its default, so a field lost in writing or reading
// shows up in a comparison. The empty texts must stay distinct from null, `own_video` = false from
// unset, and `target_words` is the largest 32-bit unsigned value. The quotes, line end, tab and
// control character need escaping in JSON, while the é is written as it is.
JobOptions full_options() {
  JobOptions o;
  o.ai_mode = AiMode::hybrid;
  o.format = ArticleFormat::bullets;
  o.style = ArticleStyle::listicle;
  o.density = FrameDensity::high;
  o.language = "de";
  o.output_language = "";
  o.model = "qwen \"small\"\n";
  o.target_words = 4294967295u;
  o.extra_instructions = "é\t\x01";
  o.focus_keyword = "";
  o.keyword_language = "en";
  o.skip_review = true;
  o.content_type = ContentType::how_to;
  o.depth = Depth::thorough;
  o.first_person = true;
  o.hide_faces = HideFaces::logo;
  o.own_video = false;
  o.ai_images = true;
  o.screenshot_prompt = "the whiteboard";
  o.brand_voice_id = "v1";
  o.brand_voice = "Warm.";
  o.brand_voice_avoid = {"synergy", ""};
  return o;
}

TEST(JobOptionsRead, RequiredKeysAloneGiveTheDefaults) {
  JobOptions expected;
  expected.ai_mode = AiMode::cloud;
  expected.format = ArticleFormat::long_form;
  expected.style = ArticleStyle::tutorial;
  expected.density = FrameDensity::medium;

  auto stored = deserialize_job_options(with_required(""));
  ASSERT_TRUE(stored) << stored.error().text();
  // `expected` takes its other fields from the struct's own defaults, so this comparison would
  // still pass if one of those changed. The three checks that follow name the enumeration defaults
  // outright.
  EXPECT_EQ(*stored, expected);
  EXPECT_EQ(stored->content_type, ContentType::seo);
  EXPECT_EQ(stored->depth, Depth::fast);
  EXPECT_EQ(stored->hide_faces, HideFaces::off);

  auto value = util::json::read_json_value<JobOptions>(nlohmann::json::parse(with_required("")));
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(*value, expected);
  EXPECT_EQ(serialize_job_options(expected), kDefaultsText);
}

// Columns count from 1 and usually point at the last character read. For `"content_type":null`
// that is 78 + 19 = 97, the end of null. A missing field is reported at the closing brace, and a
// duplicate key right after its name, 78 + 8 = 86, before its value is read.
TEST(JobOptionsRead, StoredTextErrorsNameTheProblem) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Shared by the three rows with an unknown content type. Names match exactly: a missing
  // underscore, a capital or a leading space is enough to be refused.
  const std::string kHowToNames =
      "expected one of `seo`, `review`, `how_to`, `listicle`, `course`, `podcast`, "
      "`interview`, `news`";
  // Null is refused for keys whose default is not null, such as `skip_review`; leaving the key out
  // is the way to get the default. An enumeration may also be a map with one key, whose value has
  // to be null. Unknown keys are skipped whatever they hold, but must still be valid JSON: after
  // `"extra":[1,` the brace added by the helper stands at column 90, where a value was due. White
  // space after the record is accepted, other text is not.
  for (const auto& c : std::to_array<Case>({
           {R"({"ai_mode":"cloud","format":"long_form","style":"tutorial"})",
            "missing field `density` at line 1 column 59"},
           {R"({"ai_mode":"cloud","format":"long_form"})",
            "missing field `style` at line 1 column 40"},
           {R"({"density":"low"})", "missing field `ai_mode` at line 1 column 17"},
           {with_required(R"("content_type":null)"),
            "invalid type: null, expected string or map at line 1 column 97"},
           {with_required(R"("skip_review":null)"),
            "invalid type: null, expected a boolean at line 1 column 96"},
           {with_required(R"("brand_voice_avoid":null)"),
            "invalid type: null, expected a sequence at line 1 column 102"},
           {with_required(R"("brand_voice_avoid":["a",1])"),
            "invalid type: integer `1`, expected a string at line 1 column 104"},
           {with_required(R"("own_video":"yes")"),
            "invalid type: string \"yes\", expected a boolean at line 1 column 95"},
           {with_required(R"("target_words":4294967296)"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 103"},
           {with_required(R"("target_words":-1)"),
            "invalid value: integer `-1`, expected u32 at line 1 column 95"},
           {with_required(R"("target_words":2500.0)"),
            "invalid type: floating point `2500.0`, expected u32 at line 1 column 99"},
           {with_required(R"("content_type":"howto")"),
            "unknown variant `howto`, " + kHowToNames + " at line 1 column 100"},
           {with_required(R"("content_type":"How_to")"),
            "unknown variant `How_to`, " + kHowToNames + " at line 1 column 101"},
           {with_required(R"("content_type":" how_to")"),
            "unknown variant ` how_to`, " + kHowToNames + " at line 1 column 102"},
           {with_required(R"("format":"long_form")"),
            "duplicate field `format` at line 1 column 86"},
           {R"({"ai_mode":{"cloud":1},"format":"summary","style":"tutorial","density":"low"})",
            "invalid type: integer `1`, expected unit variant at line 1 column 21"},
           {R"({"ai_mode":{},"format":"summary","style":"tutorial","density":"low"})",
            "invalid value: map, expected map with a single key at line 1 column 11"},
           {R"({"ai_mode":{"cloud":null,"local":null},"format":"summary","style":"tutorial",)"
            R"("density":"low"})",
            "invalid value: map, expected map with a single key at line 1 column 11"},
           {with_required(R"("Format":{"any":[1,{"x":null}]},"extra":1)"), "ok"},
           {with_required(R"("extra":[1,)"), "expected value at line 1 column 90"},
           {with_required("") + " \n", "ok"},
           {with_required("") + "x", "trailing characters at line 1 column 79"},
           {"true", "invalid type: boolean `true`, expected struct JobOptions at line 1 column 4"},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stored_error(c.text), c.error);
  }
}

// Zero and the empty text are real values and must not collapse into "not set", whereas an
// explicit null does mean unset. The second block takes the highest accepted `target_words`, one
// below the 4294967296 refused above, and the third the map form of an enumeration.
TEST(JobOptionsRead, FieldValuesReadExactly) {
  auto r = deserialize_job_options(with_required(
      R"("content_type":"how_to","target_words":0,"own_video":null,"focus_keyword":"")"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->content_type, ContentType::how_to);
  EXPECT_EQ(r->target_words, 0u);
  EXPECT_EQ(r->own_video, std::nullopt);
  EXPECT_EQ(r->focus_keyword, "");

  auto most = deserialize_job_options(with_required(R"("target_words":4294967295,)"
                                                    R"("own_video":false)"));
  ASSERT_TRUE(most) << most.error().text();
  EXPECT_EQ(most->target_words, 4294967295u);
  EXPECT_EQ(most->own_video, false);

  auto map_form = deserialize_job_options(
      R"({"ai_mode":{"cloud":null},"format":"summary","style":"summary","density":"low"})");
  ASSERT_TRUE(map_form) << map_form.error().text();
  EXPECT_EQ(map_form->ai_mode, AiMode::cloud);
  EXPECT_EQ(map_form->format, ArticleFormat::summary);
  EXPECT_EQ(map_form->style, ArticleStyle::summary);
}

TEST(JobOptionsRead, CommandValuesKeepTheLaterKeyAndMeetKeysInByteOrder) {
  // `kRequired` already holds a `format`, so the text has the key twice. This path keeps the
  // second, "bullets", where the stored-text reader reports a duplicate field.
  auto parsed = util::parse_json_value(with_required(R"("format":"bullets")"));
  ASSERT_TRUE(parsed);
  auto r = util::json::read_json_value<JobOptions>(*parsed);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->format, ArticleFormat::bullets);

  // Both wrong: "depth" sorts before "skip_review" whatever the text order.
  auto two_wrong = util::parse_json_value(with_required(R"("skip_review":1,"depth":"slow")"));
  ASSERT_TRUE(two_wrong);
  EXPECT_EQ(util::json::read_json_value<JobOptions>(*two_wrong).error().text(),
            "unknown variant `slow`, expected `thorough` or `fast`");
  // Missing fields are reported in the order of the fields, not of the bytes: `density` would sort
  // before `format`, yet `format` is named.
  auto missing =
      util::json::read_json_value<JobOptions>(nlohmann::json::parse(R"({"ai_mode":"local"})"));
  EXPECT_EQ(missing.error().text(), "missing field `format`");
}

// An array is read by position, in the same order in which the keys are written. It may stop after
// the seventh value, `model`, and the rest take their defaults; with six values it is refused even
// though the last one lacking may be null.
TEST(JobOptionsRead, ArrayFormNeedsTheFirstSevenValues) {
  constexpr std::string_view kSeven = R"("local","summary","opinion","high",null,"fr",null)";
  auto seven = deserialize_job_options("[" + std::string(kSeven) + "]");
  ASSERT_TRUE(seven) << seven.error().text();
  JobOptions expected;
  expected.ai_mode = AiMode::local;
  expected.format = ArticleFormat::summary;
  expected.style = ArticleStyle::opinion;
  expected.density = FrameDensity::high;
  expected.output_language = "fr";
  EXPECT_EQ(*seven, expected);

  // The eighth position is `target_words`, so one more value sets that field and nothing else.
  auto eight = util::json::read_json_value<JobOptions>(
      nlohmann::json::parse("[" + std::string(kSeven) + ",1200]"));
  ASSERT_TRUE(eight) << eight.error().text();
  EXPECT_EQ(eight->target_words, 1200u);

  // The length error of the text reader points at the closing bracket, column 46; the value reader
  // gives the same message without a position.
  EXPECT_EQ(stored_error(R"(["local","summary","opinion","high",null,"fr"])"),
            "invalid length 6, expected struct JobOptions with 22 elements at line 1 column 46");
  EXPECT_EQ(
      util::json::read_json_value<JobOptions>(nlohmann::json::parse(R"(["local"])")).error().text(),
      "invalid length 1, expected struct JobOptions with 22 elements");

  auto full = nlohmann::json::parse(serialize_job_options(full_options()));
  nlohmann::json values = nlohmann::json::array();
  // The parsed record keeps its keys sorted by bytes, so walking through it would give the wrong
  // positions. The list spells out all 22 names in field order, and `at` throws if the writer has
  // left one out.
  for (const auto& key : {"ai_mode",
                          "format",
                          "style",
                          "density",
                          "language",
                          "output_language",
                          "model",
                          "target_words",
                          "extra_instructions",
                          "focus_keyword",
                          "keyword_language",
                          "skip_review",
                          "content_type",
                          "depth",
                          "first_person",
                          "hide_faces",
                          "own_video",
                          "ai_images",
                          "screenshot_prompt",
                          "brand_voice_id",
                          "brand_voice",
                          "brand_voice_avoid"}) {
    values.push_back(full.at(key));
  }
  auto all = util::json::read_json_value<JobOptions>(values);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(*all, full_options());
  // A 23rd value is too many for both readers, but they word it differently. The value reader
  // knows the full length, while the text reader stops after 22 values and complains about what
  // follows.
  values.push_back(nullptr);
  EXPECT_EQ(util::json::read_json_value<JobOptions>(values).error().text(),
            "invalid length 23, expected fewer elements in array");
  // 19 is the length of "trailing characters"; the cut leaves out the line and column.
  EXPECT_EQ(stored_error(util::write_json(values)).substr(0, 19), "trailing characters");
}

TEST(JobOptionsWrite, AllKeysInOrderAndTheTextReadsBack) {
  std::string text = serialize_job_options(full_options());
  EXPECT_EQ(text,
            R"({"ai_mode":"hybrid","format":"bullets","style":"listicle","density":"high",)"
            R"("language":"de","output_language":"","model":"qwen \"small\"\n",)"
            R"("target_words":4294967295,"extra_instructions":"é\t\u0001","focus_keyword":"",)"
            R"("keyword_language":"en","skip_review":true,"content_type":"how_to",)"
            R"("depth":"thorough","first_person":true,"hide_faces":"logo","own_video":false,)"
            R"("ai_images":true,"screenshot_prompt":"the whiteboard","brand_voice_id":"v1",)"
            R"("brand_voice":"Warm.","brand_voice_avoid":["synergy",""]})");
  auto back = deserialize_job_options(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, full_options());
  auto defaults = deserialize_job_options(kDefaultsText);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(serialize_job_options(*defaults), kDefaultsText);
}

// `OPTS` in a row stands for the valid options record and is replaced before parsing, which keeps
// the rows short. The outer record follows the rules of the options: unknown keys are ignored, and
// an array works by position, but here both values are needed. The first missing field is
// `source`, so an empty record names that one.
TEST(NewJobRead, ObjectOrTwoValueArray) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  const std::string options = with_required("");
  for (const auto& c : std::to_array<Case>({
           {R"({"source":"https://youtu.be/x","options":OPTS,"extra":[]})", "ok"},
           {R"(["https://youtu.be/x",OPTS])", "ok"},
           {R"({"source":"https://youtu.be/x"})", "missing field `options`"},
           {R"({})", "missing field `source`"},
           {R"({"source":5,"options":OPTS})", "invalid type: integer `5`, expected a string"},
           {R"({"source":"a","options":"cloud"})",
            "invalid type: string \"cloud\", expected struct JobOptions"},
           {R"(["https://youtu.be/x"])",
            "invalid length 1, expected struct NewJob with 2 elements"},
           {R"(["a",OPTS,1])", "invalid length 3, expected fewer elements in array"},
           {R"("a")", "invalid type: string \"a\", expected struct NewJob"},
       })) {
    SCOPED_TRACE(c.json);
    std::string text(c.json);
    // Replaces the first `OPTS` only; rows without it are parsed as they stand.
    if (auto at = text.find("OPTS"); at != std::string::npos) text.replace(at, 4, options);
    auto r = util::json::read_json_value<NewJob>(nlohmann::json::parse(text));
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), c.error);
    // Both accepted rows carry the same link, and "cloud" comes from `kRequired`, so one pair of
    // checks fits the record and the array form.
    if (r) {
      EXPECT_EQ(r->source, "https://youtu.be/x");
      EXPECT_EQ(r->options.ai_mode, AiMode::cloud);
    }
  }
}

TEST(EnumerationNames, StoredNamesParseExactly) {
  EXPECT_EQ(stage_name(Stage::frame_understanding), "frame_understanding");
  EXPECT_EQ(stage_name(Stage::assemble), "assemble");
  // Fixes the position of a stage in the enumeration as well as its name; inserting a stage before
  // this one breaks the check.
  EXPECT_EQ(static_cast<int>(Stage::assemble), 13);
  // Goes through each number below `kStageCount`, so a stage whose name is not parsed back to
  // itself is caught without listing it here.
  for (size_t i = 0; i < kStageCount; ++i) {
    auto stage = static_cast<Stage>(i);
    EXPECT_EQ(parse_stage(stage_name(stage)), stage);
  }
  // Parsing is case-sensitive and has no fallback: another spelling or an empty text gives no
  // value instead of a default.
  EXPECT_EQ(parse_stage("FrameUnderstanding"), std::nullopt);
  EXPECT_EQ(parse_job_status("cancelled"), JobStatus::cancelled);
  EXPECT_EQ(job_status_name(JobStatus::done), "done");
  EXPECT_EQ(parse_job_status("Done"), std::nullopt);
  EXPECT_EQ(parse_source_kind("youtube"), SourceKind::youtube);
  EXPECT_EQ(parse_source_kind("Youtube"), std::nullopt);
  EXPECT_EQ(parse_source_kind(""), std::nullopt);
  EXPECT_EQ(source_kind_name(SourceKind::direct), "direct");

  // The template name can differ from the stored one: `how_to` is stored with an underscore but
  // handed to templates as "howto", the text their comparisons have to use. "podcast" is the same
  // in both.
  EXPECT_EQ(content_type_template_name(ContentType::how_to), "howto");
  EXPECT_EQ(content_type_template_name(ContentType::podcast), "podcast");
}

// The whole link is searched in lower case, including path and query, and not just the host. If
// several services occur, a fixed order decides and not the position: YouTube before Vimeo before
// Loom. A Vimeo link with a YouTube address in its query is therefore `youtube`, and a Loom link
// that mentions Vimeo is `vimeo`. With no match, as for an empty link or a host broken by a space,
// the result is `direct`.
TEST(DetectSourceKind, WholeLinkLoweredInFixedOrder) {
  struct Case {
    std::string_view link;
    SourceKind kind;
  };
  for (const auto& c : std::to_array<Case>({
           {"https://www.youtube.com/watch?v=abc", SourceKind::youtube},
           {"https://WWW.YOUTUBE.COM/watch?v=abc", SourceKind::youtube},
           {"HTTPS://YOUTU.BE/abc", SourceKind::youtube},
           {"https://vimeo.com/123", SourceKind::vimeo},
           {"https://player.vimeo.com/video/123", SourceKind::vimeo},
           {"https://www.loom.com/share/x", SourceKind::loom},
           {"https://example.org/embed?src=https://youtu.be/abc", SourceKind::youtube},
           {"https://example.org/watch/vimeo.com", SourceKind::vimeo},
           {"https://vimeo.com/1?next=https://youtube.com/x", SourceKind::youtube},
           {"https://loom.com/x?ref=vimeo.com", SourceKind::vimeo},
           {"https://example.org/video.mp4", SourceKind::direct},
           {"https://you tube.com/x", SourceKind::direct},
           {"", SourceKind::direct},
       })) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(detect_source_kind(c.link), c.kind);
  }
}

TEST(DefaultRouting, PerAiMode) {
  // Hybrid mode keeps `describe_frames` and `transcribe` local and sends the three other steps to
  // the cloud.
  EXPECT_EQ(default_routing(AiMode::hybrid), (Routing{{"describe_frames", "local"},
                                                      {"outline", "cloud"},
                                                      {"segment", "cloud"},
                                                      {"transcribe", "local"},
                                                      {"write", "cloud"}}));
  for (auto [mode, value] :
       {std::pair{AiMode::local, "local"}, std::pair{AiMode::cloud, "cloud"}}) {
    auto routing = default_routing(mode);
    // Without this check an empty routing would pass, because the loop below would have nothing to
    // compare.
    ASSERT_EQ(routing.size(), 5u);
    for (const auto& [step, route] : routing) EXPECT_EQ(route, value) << step;
  }
}

// The first half compares a new job as exact text, the second changes the optional fields and
// looks at single values. Fields without a value are written as null and not left out, and the
// options are nested as a record, not as a quoted text.
TEST(JobWrite, FourteenKeysNullsPresentRoutingInByteOrder) {
  auto options = deserialize_job_options(with_required(""));
  ASSERT_TRUE(options);
  // The hybrid mode gives the routing both kinds of value, so the expected text shows that
  // `new_job` derives it from the options.
  options->ai_mode = AiMode::hybrid;
  // The one time passed in fills both `created_at` and `updated_at`.
  Job job = new_job("0b0c3f9e-2f4d-4d4a-9f3e-1a2b3c4d5e6f", "https://youtu.be/x",
                    SourceKind::youtube, *options, 1700000000123);
  std::string options_text = serialize_job_options(*options);
  EXPECT_EQ(util::json::to_json(job),
            R"({"id":"0b0c3f9e-2f4d-4d4a-9f3e-1a2b3c4d5e6f","source_url":"https://youtu.be/x",)"
            R"("source_kind":"youtube","title":null,"duration_ms":null,"options":)" +
                options_text +
                R"(,"status":"queued","stage":null,"progress":0.0,"error":null,"routing":)"
                R"({"describe_frames":"local","outline":"cloud","segment":"cloud",)"
                R"("transcribe":"local","write":"cloud"},"prompt_version":null,)"
                R"("created_at":1700000000123,"updated_at":1700000000123})");

  job.source_url.reset();
  job.source_kind.reset();
  job.title = "Demo";
  job.duration_ms = -1;
  job.status = JobStatus::failed;
  job.stage = Stage::frame_matching;
  job.progress = 0.5;
  job.error = "frame_matching: bad";
  // A capital W sorts before any lower-case letter in byte order, so "Write" has to come first,
  // ahead of "describe_frames", and is a different key from "write".
  job.routing["Write"] = "p1";
  job.prompt_version = "v3";
  auto written = nlohmann::json::parse(util::json::to_json(job));
  EXPECT_EQ(written["source_url"], nullptr);
  EXPECT_EQ(written["source_kind"], nullptr);
  EXPECT_EQ(written["stage"], "frame_matching");
  EXPECT_EQ(written["status"], "failed");
  EXPECT_EQ(written["duration_ms"], -1);
  // Searches the written text itself, since the parsed copy sorts its keys and would hide the
  // order in which they were written.
  EXPECT_NE(util::json::to_json(job).find(R"("routing":{"Write":"p1","describe_frames")"),
            std::string::npos);
}

}  // namespace
}  // namespace quillory::records
