// Replies as real models give them, through `eval`: the review scenario in
// both depths, once with the scripted server answering exactly and once for
// each way a real model wraps or bends its JSON (peers/reply_deformation.hpp),
// on every reply or on one step's. A deformation the reader takes must give
// the exact run's article, as the user gets it (the Markdown export), in the
// same number of model calls; answers that hold no JSON at all fail the job
// with a sentence that says what the model did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_testing.hpp"
#include "db/database.hpp"
#include "fixtures/built_fixtures.hpp"
#include "peers/reply_deformation.hpp"
#include "peers/review_scenario.hpp"
#include "peers/scripted_model.hpp"
#include "pipeline/common/proc.hpp"
#include "support/eval_result_lines.hpp"
#include "support/scenario_checks.hpp"
#include "support/temp_dir.hpp"

namespace quillory::eval {
namespace eval_deformed_test {

namespace fs = std::filesystem;
using peers::ReplyDeformation;
using quillory::testing::ScenarioRun;

const fs::path kEval = EVAL_PROGRAM;
const fs::path kStandins = STANDIN_DIR;

// What one eval run left: its exit code, its result lines, the article's
// Markdown export and the chat requests the model server received.
struct Outcome {
  int code = -1;
  std::vector<std::string> lines;
  std::string markdown;
  size_t calls = 0;
  size_t frame_calls = 0;  // of the frame descriptions
};

// One eval of the scenario's video in a data folder of its own, against a
// scripted server of its own that deforms as asked.
Outcome run_eval(const ScenarioRun& run, std::optional<ReplyDeformation> deformation,
                 const std::string& deformed_name = "") {
  auto scenario =
      std::make_shared<const peers::ReviewScenario>(quillory::testing::run_scenario(run));
  peers::ScriptedModelOptions options = quillory::testing::scenario_server_options(scenario);
  options.deformation = deformation;
  options.deformed_name = deformed_name;
  peers::ScriptedModelServer server(std::move(options));
  quillory::testing::TempDir dir;
  const fs::path bin = dir / "bin";
  const fs::path data = dir / "data";
  app::testing::link_programs(bin, kStandins);
  fs::copy_file(kEval, bin / "eval");
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);
  db::Pool pool = db::open_database(data / "quillory.db").value();
  app::testing::use_scripted_models(pool, data, server.base_url(),
                                    scenario->video().speech_scenario());

  const fs::path video = dir / (std::string(run.scenario) + ".mp4");
  fs::copy_file(quillory::testing::fixture_file(scenario->video().fixture), video);
  const fs::path job_options = dir / "options.json";
  quillory::testing::write_file(job_options, quillory::testing::scenario_job_options(run));
  auto ran = pipeline::run_process(
      {bin / "eval",
       {video.string(), "--data", data.string(), "--options", job_options.string()},
       pipeline::CaptureStdout::yes},
      {}, {});
  EXPECT_TRUE(ran) << ran.error().text();
  if (!ran) return {};
  Outcome out{ran->code.value_or(-1),
              quillory::testing::result_lines(quillory::testing::output_lines(ran->stdout_text)),
              {},
              server.requests().size(),
              server.requests("frame").size()};
  if (!out.lines.empty() && out.lines.back().starts_with("PROJECT_DIR="))
    out.markdown = quillory::testing::job_markdown(
        out.lines.back().substr(std::string("PROJECT_DIR=").size()), pool);
  return out;
}

struct DeformedRuns {
  const char* depth;
  const char* kind;  // a test name's part
  std::vector<ReplyDeformation> deformations;
  const char* deformed_name = "";  // "": every reply
};

void PrintTo(const DeformedRuns& runs, std::ostream* out) {
  *out << runs.depth << "_" << runs.kind;
}

std::string runs_name(const ::testing::TestParamInfo<DeformedRuns>& info) {
  return std::string(info.param.depth) + "_" + info.param.kind;
}

class EvalDeformed : public ::testing::TestWithParam<DeformedRuns> {
 protected:
  ScenarioRun scenario_run() const { return {"pinbox", "en", GetParam().depth}; }
};

TEST_P(EvalDeformed, GivesTheExactRunsArticleInAsManyCalls) {
  const Outcome exact = run_eval(scenario_run(), std::nullopt);
  ASSERT_EQ(exact.code, 0) << ::testing::PrintToString(exact.lines);
  ASSERT_FALSE(exact.markdown.empty());
  RecordProperty("exact_calls", static_cast<int>(exact.calls));
  for (const ReplyDeformation deformation : GetParam().deformations) {
    const std::string name(peers::deformation_name(deformation));
    SCOPED_TRACE(name);
    const Outcome deformed = run_eval(scenario_run(), deformation, GetParam().deformed_name);
    EXPECT_EQ(deformed.code, 0) << ::testing::PrintToString(deformed.lines);
    EXPECT_EQ(deformed.markdown, exact.markdown);
    EXPECT_EQ(deformed.calls, exact.calls);
    RecordProperty(name + "_calls", static_cast<int>(deformed.calls));
  }
}

using D = ReplyDeformation;
const std::vector<D> kWrappings = {D::code_fence, D::prose_around, D::think_block,
                                   D::byte_order_mark};
const std::vector<D> kLooseWriting = {D::trailing_commas, D::comments, D::raw_line_breaks};
const std::vector<D> kBentValues = {D::number_strings, D::key_case, D::key_spaces, D::single_values,
                                    D::extra_keys};

INSTANTIATE_TEST_SUITE_P(EveryReply, EvalDeformed,
                         ::testing::Values(DeformedRuns{"fast", "wrappings", kWrappings},
                                           DeformedRuns{"thorough", "wrappings", kWrappings},
                                           DeformedRuns{"fast", "loose_writing", kLooseWriting},
                                           DeformedRuns{"thorough", "loose_writing", kLooseWriting},
                                           DeformedRuns{"fast", "bent_values", kBentValues},
                                           DeformedRuns{"thorough", "bent_values", kBentValues}),
                         runs_name);

// One step's replies only: the frame descriptions, which have a reader of
// their own.
INSTANTIATE_TEST_SUITE_P(
    FrameReplies, EvalDeformed,
    ::testing::Values(DeformedRuns{"fast", "frames", {D::code_fence, D::key_case}, "frame"},
                      DeformedRuns{"thorough", "frames", {D::code_fence, D::key_case}, "frame"}),
    runs_name);

// Frame descriptions that hold no JSON at all: each frame is asked once
// more with the repair turn, the stage is run once more, and the job fails
// saying what the model did and what to try.
TEST(EvalDeformedFrames, AnswersWithoutJsonFailTheJobWithWhatTheModelDid) {
  const Outcome exact = run_eval({"pinbox", "en", "fast"}, std::nullopt);
  ASSERT_EQ(exact.code, 0) << ::testing::PrintToString(exact.lines);
  const Outcome failed = run_eval({"pinbox", "en", "fast"}, D::prose_only, "frame");
  EXPECT_EQ(failed.code, 1);
  const auto line = std::ranges::find_if(
      failed.lines, [](const std::string& l) { return l.starts_with("FAILED: "); });
  ASSERT_NE(line, failed.lines.end()) << ::testing::PrintToString(failed.lines);
  EXPECT_TRUE(
      line->starts_with("FAILED: frame_understanding: The vision model did not answer "
                        "in the form asked (its answers were not JSON) on "))
      << *line;
  EXPECT_TRUE(
      line->ends_with(" frames. Try a larger vision model or another provider under AI "
                      "Models."))
      << *line;
  // Two attempts at each frame (the second the repair turn), in two runs of the stage.
  EXPECT_EQ(failed.frame_calls, 4 * exact.frame_calls);
  RecordProperty("failed_calls", static_cast<int>(failed.calls));
}

}  // namespace eval_deformed_test
}  // namespace quillory::eval
