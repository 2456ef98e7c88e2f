// The scripted scenarios through the program's own set-up: the host
// process (app_host) runs the job with the scenario's video, the speech
// stand-in and the scripted server answering from the scenario in strict
// mode. The article is read as in the eval scenario test (the same
// expectations and golden files), and a thorough job killed with SIGKILL
// while its sections are written side by side and resumed ends with the
// same article, byte for byte, as one that was never stopped.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_testing.hpp"
#include "db/articles.hpp"
#include "db/database.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/queue.hpp"
#include "peers/review_scenario.hpp"
#include "support/article_check.hpp"
#include "support/recording_event_sink.hpp"
#include "support/scenario_checks.hpp"
#include "support/temp_dir.hpp"
#include "util/json_codec.hpp"

namespace quillory::app {
namespace app_scenario_test {

namespace fs = std::filesystem;

const fs::path kHost = APP_HOST;
const fs::path kStandins = STANDIN_DIR;

using quillory::testing::ScenarioRun;

std::string test_name(const ::testing::TestParamInfo<ScenarioRun>& info) {
  return quillory::testing::run_name(info.param);
}

// One data folder of the scenario: its provider and speech model, and jobs
// queued there.
struct ScenarioFolder {
  explicit ScenarioFolder(const fs::path& root, const std::string& base_url,
                          const peers::ReviewScenario& scenario)
      : data(root / "data"), pool(db::open_database(data / "quillory.db").value()) {
    testing::use_scripted_models(pool, data, base_url, scenario.video().speech_scenario());
  }

  std::string enqueue(const ScenarioRun& run, const peers::ReviewScenario& scenario) {
    const fs::path video = data.parent_path() / (std::string(run.scenario) + ".mp4");
    if (!fs::exists(video))
      fs::copy_file(quillory::testing::fixture_file(scenario.video().fixture), video);
    auto options =
        util::json::read_json<records::JobOptions>(quillory::testing::scenario_job_options(run));
    EXPECT_TRUE(options) << options.error().text();
    jobs::JobQueue queue(pool, data / "projects",
                         std::make_shared<quillory::testing::RecordingEventSink>());
    auto job = queue.enqueue_job({video.string(), options.value_or(records::JobOptions{})});
    EXPECT_TRUE(job) << job.error().text();
    return job ? job->id : std::string();
  }

  fs::path job_dir(const std::string& id) const { return data / "projects" / id; }

  // The stored article file and document, with the job's id as "<job>".
  std::pair<std::string, std::string> article(const std::string& id) const {
    auto record = db::fetch_article_for_job(pool, id);
    EXPECT_TRUE(record && *record);
    std::string file = quillory::testing::read_file(job_dir(id) / "article.json");
    std::string document = record && *record ? (*record)->doc_json : "";
    for (std::string* text : {&file, &document}) {
      for (auto at = text->find(id); at != std::string::npos; at = text->find(id))
        text->replace(at, id.size(), "<job>");
    }
    return {std::move(file), std::move(document)};
  }

  fs::path data;
  db::Pool pool;
};

class AppScenario : public ::testing::TestWithParam<ScenarioRun> {
 protected:
  AppScenario() { testing::link_programs(bin_, kStandins); }

  std::vector<std::string> run_host(const ScenarioFolder& folder,
                                    const std::optional<std::string>& kill_line = {}) {
    return testing::run_host(kHost, folder.data, bin_, kill_line);
  }

  std::shared_ptr<const peers::ReviewScenario> scenario_ =
      std::make_shared<const peers::ReviewScenario>(quillory::testing::run_scenario(GetParam()));
  quillory::testing::TempDir dir_;
  fs::path bin_ = dir_ / "bin";
  peers::ScriptedModelServer server_{quillory::testing::scenario_server_options(scenario_)};
};

TEST_P(AppScenario, TheArticleSaysWhatTheVideoSaid) {
  ScenarioFolder folder(dir_.path(), server_.base_url(), *scenario_);
  const std::string id = folder.enqueue(GetParam(), *scenario_);
  const auto lines = run_host(folder);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "job done ");
  quillory::testing::expect_scenario_requests(server_, GetParam());
  EXPECT_EQ(quillory::testing::job_article_faults(
                folder.job_dir(id), quillory::testing::scenario_article_terms(GetParam())),
            std::vector<std::string>{});
  quillory::testing::expect_scenario_article(folder.job_dir(id), folder.pool, GetParam());
  quillory::testing::expect_survival(server_, folder.job_dir(id), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pinbox, AppScenario,
                         ::testing::Values(ScenarioRun{"pinbox", "en", "fast"},
                                           ScenarioRun{"pinbox", "en", "thorough"}),
                         test_name);

// Japanese from the English video: a translating job.
INSTANTIATE_TEST_SUITE_P(PinboxJapanese, AppScenario,
                         ::testing::Values(ScenarioRun{"pinbox", "ja", "fast"},
                                           ScenarioRun{"pinbox", "ja", "thorough"}),
                         test_name);

// The how-to and the interview in their own content types; the eval
// scenario test runs their other content types.
INSTANTIATE_TEST_SUITE_P(Shelf, AppScenario,
                         ::testing::Values(ScenarioRun{"shelf", "en", "fast", "how_to"},
                                           ScenarioRun{"shelf", "en", "thorough", "how_to"}),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Talk, AppScenario,
                         ::testing::Values(ScenarioRun{"talk", "en", "fast", "interview"},
                                           ScenarioRun{"talk", "en", "thorough", "interview"}),
                         test_name);
// The cooking lesson whose speech says its numbers in words.
INSTANTIATE_TEST_SUITE_P(Soup, AppScenario,
                         ::testing::Values(ScenarioRun{"soup", "en", "fast"},
                                           ScenarioRun{"soup", "en", "thorough"}),
                         test_name);

INSTANTIATE_TEST_SUITE_P(Lesson, AppScenario,
                         ::testing::Values(ScenarioRun{"lesson", "en", "fast"},
                                           ScenarioRun{"lesson", "en", "thorough"}),
                         test_name);

INSTANTIATE_TEST_SUITE_P(Interview, AppScenario,
                         ::testing::Values(ScenarioRun{"interview", "en", "fast"},
                                           ScenarioRun{"interview", "en", "thorough"}),
                         test_name);

class AppScenarioKilled : public AppScenario {};

TEST_P(AppScenarioKilled, AJobKilledWhileSectionsAreWrittenResumesToTheSameArticle) {
  ScenarioFolder whole(dir_ / "whole", server_.base_url(), *scenario_);
  const std::string whole_id = whole.enqueue(GetParam(), *scenario_);
  ASSERT_EQ(run_host(whole).back(), "job done ");
  const auto expected = whole.article(whole_id);

  // One section's request never ends, so the host is killed at the first
  // section stored while at least that one is still being written.
  server_.script("section", {peers::ScriptStep::stall()});
  ScenarioFolder stopped(dir_ / "stopped", server_.base_url(), *scenario_);
  const std::string id = stopped.enqueue(GetParam(), *scenario_);
  const auto first = run_host(stopped, "section ");
  ASSERT_FALSE(first.empty());
  EXPECT_FALSE(fs::exists(stopped.job_dir(id) / "article.json"));
  std::map<int, std::string> stored;  // section number: its file at the kill
  for (int n = 1; n <= 5; ++n) {
    const fs::path file = stopped.job_dir(id) / "article_parts" / fmt::format("s{}.json", n);
    if (fs::exists(file)) stored[n] = quillory::testing::read_file(file);
  }
  EXPECT_GE(stored.size(), 1u);
  EXPECT_LT(stored.size(), 5u);

  const auto second = run_host(stopped);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(), "job done ");
  // The sections stored before the kill are taken over, not written again.
  for (const auto& [n, text] : stored) {
    EXPECT_EQ(std::ranges::count(second, fmt::format("section {}/5", n)), 0) << n;
    EXPECT_EQ(quillory::testing::read_file(stopped.job_dir(id) / "article_parts" /
                                           fmt::format("s{}.json", n)),
              text)
        << n;
  }
  const auto resumed = stopped.article(id);
  EXPECT_EQ(resumed.first, expected.first);
  EXPECT_EQ(resumed.second, expected.second);
  EXPECT_EQ(quillory::testing::job_article_faults(stopped.job_dir(id)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pinbox, AppScenarioKilled,
                         ::testing::Values(ScenarioRun{"pinbox", "en", "thorough"}), test_name);

}  // namespace app_scenario_test
}  // namespace quillory::app
