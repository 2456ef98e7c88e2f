// The scripted scenarios through `eval`: the scenario's video, its speech
// through the speech stand-in, and the scripted server answering from the
// scenario in strict mode, fast and thorough, in each content type a
// scenario's replies serve. The article is read as the user gets it: the
// shared article check, then what the scenario expects of its text.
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
#include "pipeline/common/proc.hpp"
#include "support/article_check.hpp"
#include "support/eval_result_lines.hpp"
#include "support/scenario_checks.hpp"
#include "support/temp_dir.hpp"
#include "writing/article.hpp"

namespace quillory::eval {
namespace eval_scenario_test {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kEval = EVAL_PROGRAM;
const fs::path kStandins = STANDIN_DIR;

using quillory::testing::ScenarioRun;

std::string test_name(const ::testing::TestParamInfo<ScenarioRun>& info) {
  return quillory::testing::run_name(info.param);
}

class EvalScenario : public ::testing::TestWithParam<ScenarioRun> {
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
    const fs::path video = dir_ / (std::string(GetParam().scenario) + ".mp4");
    fs::copy_file(quillory::testing::fixture_file(scenario_->video().fixture), video);
    const fs::path options = dir_ / "options.json";
    quillory::testing::write_file(options, quillory::testing::scenario_job_options(GetParam()));
    auto ran = pipeline::run_process(
        {bin_ / "eval",
         {video.string(), "--data", data_.string(), "--options", options.string()},
         pipeline::CaptureStdout::yes},
        {}, {});
    EXPECT_TRUE(ran) << ran.error().text();
    if (!ran) return {};
    const auto lines =
        quillory::testing::result_lines(quillory::testing::output_lines(ran->stdout_text));
    for (const std::string& line : lines) {
      if (line.starts_with("WARNING=")) printed_warnings_.push_back(line.substr(8));
    }
    EXPECT_EQ(ran->code, 0) << ran->stderr_tail << ::testing::PrintToString(lines);
    if (ran->code != 0 || lines.empty() || !lines.back().starts_with("PROJECT_DIR=")) return {};
    return lines.back().substr(std::string("PROJECT_DIR=").size());
  }

  std::shared_ptr<const peers::ReviewScenario> scenario_ =
      std::make_shared<const peers::ReviewScenario>(quillory::testing::run_scenario(GetParam()));
  quillory::testing::TempDir dir_;
  fs::path bin_ = dir_ / "bin";
  fs::path data_ = dir_ / "data";
  peers::ScriptedModelServer server_{quillory::testing::scenario_server_options(scenario_)};
  db::Pool pool_ = db::open_database(data_ / "quillory.db").value();
  std::vector<std::string> printed_warnings_;  // the run's "WARNING=" lines
};

// What eval prints for the reader to check: the job's warnings, as the
// editor lists them.
std::vector<std::string> article_warnings(const fs::path& project) {
  auto article =
      writing::parse_article(quillory::testing::read_file(project / writing::kArticleFile));
  if (!article) return {"unreadable article: " + article.error().text()};
  return article->generation ? article->generation->warnings : std::vector<std::string>{};
}

TEST_P(EvalScenario, TheArticleSaysWhatTheVideoSaid) {
  const fs::path project = run_eval();
  quillory::testing::expect_scenario_requests(server_, GetParam());
  ASSERT_FALSE(project.empty());
  EXPECT_EQ(quillory::testing::job_article_faults(
                project, quillory::testing::scenario_article_terms(GetParam())),
            std::vector<std::string>{});
  quillory::testing::expect_scenario_article(project, pool_, GetParam());
  quillory::testing::expect_survival(server_, project, GetParam());
  EXPECT_EQ(printed_warnings_, article_warnings(project));
}

INSTANTIATE_TEST_SUITE_P(Pinbox, EvalScenario,
                         ::testing::Values(ScenarioRun{"pinbox", "en", "fast"},
                                           ScenarioRun{"pinbox", "en", "thorough"}),
                         test_name);

// Japanese from the English video: a translating job.
INSTANTIATE_TEST_SUITE_P(PinboxJapanese, EvalScenario,
                         ::testing::Values(ScenarioRun{"pinbox", "ja", "fast"},
                                           ScenarioRun{"pinbox", "ja", "thorough"}),
                         test_name);

// German from the English video: dots inside sentences (ca., z. B., Nr. 4,
// am Montag, den 5. Juni) and nouns after "im" and "am".
INSTANTIATE_TEST_SUITE_P(PinboxGerman, EvalScenario,
                         ::testing::Values(ScenarioRun{"pinbox", "de", "fast"},
                                           ScenarioRun{"pinbox", "de", "thorough"}),
                         test_name);

// Arabic from the English video: written right to left, with the Latin
// product name opening headings and paragraphs.
INSTANTIATE_TEST_SUITE_P(PinboxArabic, EvalScenario,
                         ::testing::Values(ScenarioRun{"pinbox", "ar", "fast"},
                                           ScenarioRun{"pinbox", "ar", "thorough"}),
                         test_name);

// Polish asked of a writer that keeps to English: the parts it leaves in
// English are named in the article's warnings, and the one it writes again
// in Polish when asked is taken.
INSTANTIATE_TEST_SUITE_P(PinboxEnglishWriter, EvalScenario,
                         ::testing::Values(ScenarioRun{"pinbox", "pl", "fast"},
                                           ScenarioRun{"pinbox", "pl", "thorough"}),
                         test_name);

// The home-repair video as a how-to and as a list article.
INSTANTIATE_TEST_SUITE_P(Shelf, EvalScenario,
                         ::testing::Values(ScenarioRun{"shelf", "en", "fast", "how_to"},
                                           ScenarioRun{"shelf", "en", "thorough", "how_to"},
                                           ScenarioRun{"shelf", "en", "fast", "listicle"},
                                           ScenarioRun{"shelf", "en", "thorough", "listicle"}),
                         test_name);

// The podcast talk as an interview and as show notes.
INSTANTIATE_TEST_SUITE_P(Talk, EvalScenario,
                         ::testing::Values(ScenarioRun{"talk", "en", "fast", "interview"},
                                           ScenarioRun{"talk", "en", "thorough", "interview"},
                                           ScenarioRun{"talk", "en", "fast", "podcast"},
                                           ScenarioRun{"talk", "en", "thorough", "podcast"}),
                         test_name);

// A course lesson: parallel definitions, a worked example, a common
// mistake, an exercise with its answer on slides that say what the
// teacher says, and a recap.
INSTANTIATE_TEST_SUITE_P(Lesson, EvalScenario,
                         ::testing::Values(ScenarioRun{"lesson", "en", "fast"},
                                           ScenarioRun{"lesson", "en", "thorough"}),
                         test_name);

// An interview whose answers are two or three sentences each.
INSTANTIATE_TEST_SUITE_P(Interview, EvalScenario,
                         ::testing::Values(ScenarioRun{"interview", "en", "fast"},
                                           ScenarioRun{"interview", "en", "thorough"}),
                         test_name);

// A list article of seven priced items, spoken and written in Spanish.
INSTANTIATE_TEST_SUITE_P(Tools, EvalScenario,
                         ::testing::Values(ScenarioRun{"tools", "es", "fast"},
                                           ScenarioRun{"tools", "es", "thorough"}),
                         test_name);

// The cooking lesson, whose speech says its prices, amounts, percentage
// and date in words while the article writes them in digits.
INSTANTIATE_TEST_SUITE_P(Soup, EvalScenario,
                         ::testing::Values(ScenarioRun{"soup", "en", "fast"},
                                           ScenarioRun{"soup", "en", "thorough"}),
                         test_name);

}  // namespace eval_scenario_test
}  // namespace quillory::eval
