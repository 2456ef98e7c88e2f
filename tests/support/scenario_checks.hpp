// What the end-to-end tests of the review scenario (peers/review_scenario.hpp)
// share: the scripted server set up for it, the job's options, and the
// checks of the finished article against the scenario's "expect" part.
//
// The expectations live in the scenario's reply file beside the replies
// they follow from, per depth ("fast", "thorough"):
//   "headings": the body's section headings, in order;
//   "verdicts": [{"section": n, "says": text}], each problem, limit and
//     price stated in body section n (from 1) and in no other;
//   "present" / "absent": texts the body (headings, blocks) holds or not:
//     the prices and limits, the planted wrong claim, the planted typo and
//     its correction;
//   "figures": [{"section": n, "frame": id, "caption": text}];
//   "faq": the fewest FAQ items; "words": [fewest, most] words;
//   "markdown": the golden file of the Markdown export, in
//     tests/peers/scenario/golden (rewritten instead of compared when
//     QUILLORY_UPDATE_GOLDEN is set).
// Texts are compared in lower case. With QUILLORY_SCENARIO_KEEP set, the
// job folder is first copied into the folder it names, for a look at what
// the job left. Any thread; the checks report through
// GoogleTest.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "peers/review_scenario.hpp"
#include "peers/scripted_model.hpp"

namespace quillory::testing {

// Strict, answering from the scenario; requests are also appended to the
// file QUILLORY_SCENARIO_RECORD names, when it is set.
peers::ScriptedModelOptions scenario_server_options(
    std::shared_ptr<const peers::ReviewScenario> scenario);

// The job options of a scenario run as JSON (JobOptions): a cloud review of
// `depth` ("fast", "thorough") in `language`, from the scenario's "options".
std::string scenario_job_options(std::string_view language, std::string_view depth);

// One line per request the scenario did not answer: its name and the start
// of its prompt.
std::vector<std::string> unanswered_requests(const peers::ScriptedModelServer& server);

// One line per request that was a repair turn (a good model's reply is
// taken as first given): its name and the problems the step named.
std::vector<std::string> repair_turns(const peers::ScriptedModelServer& server);

// Every expectation of the scenario for the job's article: its
// "article.json" and its stored document (the Markdown export).
void expect_scenario_article(const std::filesystem::path& job_dir, const db::Pool& pool,
                             std::string_view language, std::string_view depth);

}  // namespace quillory::testing
