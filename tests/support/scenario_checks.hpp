// What the end-to-end tests of the scripted scenarios (peers/review_scenario.hpp)
// share: a run of one scenario, the scripted server set up for it, the
// job's options, and the checks of the finished article against the
// scenario's "expect" part.
//
// A run is one scenario's reply file (its variant) in one depth, with the
// reply file's own content type or one the run names (the file answers
// for it). Its expectations live in the reply file beside the replies they
// follow from: "expect"."<depth>" for a run that names no content type,
// else "expect"."<content type>"."<depth>":
//   "headings": the body's section headings, in order;
//   "verdicts": [{"section": n, "says": text}], each problem, limit and
//     price stated in body section n (from 1) and in no other;
//   "present" / "absent": texts the body (headings, blocks) holds or not
//     (absent: nor the framing): the prices and limits, the planted wrong
//     claims, the planted typo and its correction;
//   "figures": [{"section": n, "frame": id, "caption": text}];
//   "faq": the fewest FAQ items; "words": [fewest, most] words;
//   "repairs": texts of the repair turns the run may take, each held by
//     one turn's problems (none when missing): a planted fault the model
//     keeps when asked again;
//   "warnings": texts of the sections' warnings, each held by one warning
//     (none when missing);
//   "sentences": texts each of which a fact check was sent as one of its
//     numbered sentences, whole: where the article's language does not end
//     a sentence ("ca. 600", "am 3. Mai");
//   "markdown": the golden file of the Markdown export, in
//     tests/peers/scenario/golden (rewritten instead of compared when
//     QUILLORY_UPDATE_GOLDEN is set);
//   "html": the opening line of the HTML export (its article element,
//     <article lang="ar" dir="rtl">), whose language is also the one
//     "article.json" names.
// "expect" also holds what every run of the file shares: "names" (the
// product or company names a reader reads past when comparing sentences)
// and "steps" (a text of each numbered step of the procedure the video
// shows), for the shared article check (support/article_check.hpp).
// Texts are compared in lower case. With QUILLORY_SCENARIO_KEEP set, the
// job folder is first copied into the folder it names (as the run's name),
// for a look at what the job left. Any thread; the checks report through
// GoogleTest.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "peers/review_scenario.hpp"
#include "peers/scripted_model.hpp"
#include "support/article_check.hpp"

namespace quillory::testing {

struct ScenarioRun {
  const char* scenario;           // "pinbox", "shelf", "talk", "soup"
  const char* variant;            // its reply file: "en", "ja", "de", "ar"
  const char* depth;              // "fast", "thorough"
  const char* content_type = "";  // a content type's JSON name; "": the reply file's own
};

// "<scenario>_<variant>[_<content type>]_<depth>", a test name's part.
std::string run_name(const ScenarioRun& run);
void PrintTo(const ScenarioRun& run, std::ostream* out);

// The run's scenario, read from the source tree.
peers::ReviewScenario run_scenario(const ScenarioRun& run);

// Strict, answering from the scenario; requests are also appended to the
// file QUILLORY_SCENARIO_RECORD names, when it is set.
peers::ScriptedModelOptions scenario_server_options(
    std::shared_ptr<const peers::ReviewScenario> scenario);

// The job options of the run as JSON (JobOptions): the reply file's
// "options" with the run's depth and content type.
std::string scenario_job_options(const ScenarioRun& run);

// The names, steps, details and speech of the run's scenario, for the
// shared article check.
ReaderTerms scenario_article_terms(const ScenarioRun& run);

// One line per request the scenario did not answer: its name and the start
// of its prompt.
std::vector<std::string> unanswered_requests(const peers::ScriptedModelServer& server);

// One line per request that was a repair turn (a good model's reply is
// taken as first given): its name and the problems the step named.
std::vector<std::string> repair_turns(const peers::ScriptedModelServer& server);

// Every request was answered, every repair turn is one the run's
// "repairs" expect (each of which was taken), and the fact checks were
// sent the run's "sentences" whole.
void expect_scenario_requests(const peers::ScriptedModelServer& server, const ScenarioRun& run);

// Survival (support/survival_check.hpp): every sentence of the writer's
// accepted replies the server gave reaches the job's article, but for the
// reply file's "expect"."removals" ([{"text", "reason", "depth"}], one list
// for every run of the file: a sentence a pass is to take out, and why;
// with "depth", only in runs of that depth).
void expect_survival(const peers::ScriptedModelServer& server, const std::filesystem::path& job_dir,
                     const ScenarioRun& run);

// The job's stored article as its Markdown export (the images under
// "images/"); empty when the job stored none.
std::string job_markdown(const std::filesystem::path& job_dir, const db::Pool& pool);

// Every expectation of the run for the job's article: its "article.json"
// and its stored document (the Markdown export); first, that the job's
// transcript holds the scenario's speech as spoken.
void expect_scenario_article(const std::filesystem::path& job_dir, const db::Pool& pool,
                             const ScenarioRun& run);

}  // namespace quillory::testing
