// The review scenario through `eval`: the scenario's video, its speech
// through the speech stand-in, and the scripted server answering from the
// scenario in strict mode, fast and thorough. The article is read as the
// user gets it: the shared article check, then what the scenario expects
// of its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_testing.hpp"
#include "db/database.hpp"
#include "fixtures/built_fixtures.hpp"
#include "peers/review_scenario.hpp"
#include "peers/scripted_model.hpp"
#include "pipeline/proc.hpp"
#include "support/article_check.hpp"
#include "support/eval_result_lines.hpp"
#include "support/scenario_checks.hpp"
#include "support/temp_dir.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kEval = EVAL_PROGRAM;
const fs::path kStandins = STANDIN_DIR;

struct Run {
  const char* language;
  const char* depth;
};

void PrintTo(const Run& run, std::ostream* out) { *out << run.language << "_" << run.depth; }

class EvalScenario : public ::testing::TestWithParam<Run> {
 protected:
  EvalScenario() {
    app::testing::link_programs(bin_, kStandins);
    fs::copy_file(kEval, bin_ / "eval");
    fs::create_directories(data_);
    fs::permissions(data_, fs::perms::owner_all);
    app::testing::use_scripted_models(pool_, data_, server_.base_url(),
                                      scenario_->video().speech_scenario());
  }

  // The job's project folder once eval has ended well; empty otherwise.
  fs::path run_eval() {
    const fs::path video = dir_ / "pinbox-review.mp4";
    fs::copy_file(quillory::testing::fixture_file("review_video.mp4"), video);
    const fs::path options = dir_ / "options.json";
    quillory::testing::write_file(
        options, quillory::testing::scenario_job_options(GetParam().language, GetParam().depth));
    auto ran = pipeline::run_process(
        {bin_ / "eval",
         {video.string(), "--data", data_.string(), "--options", options.string()},
         pipeline::CaptureStdout::yes},
        {}, {});
    EXPECT_TRUE(ran) << ran.error().text();
    if (!ran) return {};
    const auto lines =
        quillory::testing::result_lines(quillory::testing::output_lines(ran->stdout_text));
    EXPECT_EQ(ran->code, 0) << ran->stderr_tail << ::testing::PrintToString(lines);
    if (ran->code != 0 || lines.empty() || !lines.back().starts_with("PROJECT_DIR=")) return {};
    return lines.back().substr(std::string("PROJECT_DIR=").size());
  }

  std::shared_ptr<const peers::ReviewScenario> scenario_ =
      std::make_shared<const peers::ReviewScenario>(
          peers::ReviewScenario::pinbox(GetParam().language));
  quillory::testing::TempDir dir_;
  fs::path bin_ = dir_ / "bin";
  fs::path data_ = dir_ / "data";
  peers::ScriptedModelServer server_{quillory::testing::scenario_server_options(scenario_)};
  db::Pool pool_ = db::open_database(data_ / "quillory.db").value();
};

TEST_P(EvalScenario, TheArticleSaysWhatTheReviewSaid) {
  const fs::path project = run_eval();
  EXPECT_EQ(quillory::testing::unanswered_requests(server_), std::vector<std::string>{});
  EXPECT_EQ(quillory::testing::repair_turns(server_), std::vector<std::string>{});
  ASSERT_FALSE(project.empty());
  EXPECT_EQ(quillory::testing::job_article_faults(project), std::vector<std::string>{});
  quillory::testing::expect_scenario_article(project, pool_, GetParam().language, GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(Pinbox, EvalScenario,
                         ::testing::Values(Run{"en", "fast"}, Run{"en", "thorough"}),
                         [](const auto& run) {
                           return std::string(run.param.language) + "_" + run.param.depth;
                         });

// Japanese from the English video (run with --gtest_also_run_disabled_tests):
// enabled once a translating job states its verdicts and titles its fixed
// lists in the article's language; today the English statements of the
// verdicts step are appended to the Japanese sections and lists, under
// English list headings.
INSTANTIATE_TEST_SUITE_P(DISABLED_PinboxJapanese, EvalScenario,
                         ::testing::Values(Run{"ja", "fast"}, Run{"ja", "thorough"}),
                         [](const auto& run) {
                           return std::string(run.param.language) + "_" + run.param.depth;
                         });

}  // namespace
}  // namespace quillory::eval
