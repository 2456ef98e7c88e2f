// What the fast write stage tests share: the planning stage fixture (a job
// row, its folder, the real router in front of the scripted model server,
// progress and log capture) with a fast job, facts stored in "facts.json",
// and fast_article replies built from small section lists.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/fast/fast_write.hpp"
#include "pipeline/plan/plan_stage_fixture.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline::fast_test {

// Builds fast_article replies as JSON text and runs the fast write stage on them. The builders
// nest: paragraphs go into sections, sections into a whole reply, and the reply is dumped to a
// string. The fixture sets the job's depth and transcript in its constructor, so a test adds its
// facts before it drafts or runs the stage. The draft helpers stop at the FastDraft, while
// run_stage runs the whole stage function, after which article() reads the result back from the
// job's files.
inline nlohmann::json paragraph_json(std::string text) {
  return {{"kind", "paragraph"}, {"text", std::move(text)}};
}

// A reply section of one paragraph per text.
inline nlohmann::json reply_section(std::vector<int64_t> fact_ids,
                                    const std::vector<std::string>& paragraphs,
                                    std::string heading = "Part") {
  // Starts as an array so that a section without paragraphs carries [] and not null.
  nlohmann::json blocks = nlohmann::json::array();
  for (const std::string& p : paragraphs) blocks.push_back(paragraph_json(p));
  return {{"heading", std::move(heading)}, {"factIds", std::move(fact_ids)}, {"blocks", blocks}};
}

// A whole reply with the sections; `changes` replaces top-level members.
inline std::string fast_reply(const std::vector<nlohmann::json>& sections,
                              const nlohmann::json& changes = nlohmann::json::object()) {
  // All the list keys are present with empty arrays, so a test names just the lists it is about.
  nlohmann::json lists = nlohmann::json::object();
  for (const char* key : {"pros", "cons", "bestFor", "notFor", "objectives", "recap", "takeaways",
                          "mentions", "requirements", "troubleshooting", "guest", "whatsNew"})
    lists[key] = nlohmann::json::array();
  nlohmann::json reply = {{"focusKeyword", "note app"},
                          {"title", "Title"},
                          {"summary", "Summary."},
                          {"intro", "Intro."},
                          {"conclusion", "End."},
                          {"metaTitle", "Meta"},
                          {"metaDescription", "Description"},
                          {"slug", "note-app"},
                          {"keywords", {"note app"}},
                          {"sections", sections},
                          {"faq", nlohmann::json::array()},
                          {"lists", lists}};
  // The merge is shallow: passing {"lists": {"recap": [...]}} replaces the whole "lists" object
  // and drops the other empty arrays.
  reply.update(changes);
  return reply.dump();
}

// One section per text, each citing fact 1. Ids count from 1, so a single stored fact is enough
// for the citations to resolve.
inline std::string paragraph_reply(const std::vector<std::string>& texts) {
  std::vector<nlohmann::json> sections;
  for (const std::string& text : texts) sections.push_back(reply_section({1}, {text}));
  return fast_reply(sections);
}

class FastStageTest : public plan_test::ScriptedStepTest {
 protected:
  FastStageTest() {
    // Set before the test body runs; a test can still change job_ before it drafts.
    job_.options.depth = records::Depth::fast;
    write_transcript({{0, 30'000, "The app has 2 modes and syncs every note", {}},
                      {30'000, 95'000, "It costs 5 dollars a month", {}}});
  }

  // ASSERT_TRUE leaves just this helper, so the test body goes on after a failed save.
  void write_facts(const std::vector<writing::Verdict>& facts) {
    ASSERT_TRUE(writing::save_verdicts(job_dir(), writing::VerdictFile::facts, facts));
  }
  // `n` facts of `words` own words each, a minute apart.
  void write_facts(std::size_t n, std::size_t words = 5) {
    std::vector<writing::Verdict> facts;
    for (std::size_t i = 0; i < n; ++i) {
      // The offset keeps the facts' words apart: with 5 words each, facts 0, 1 and 2 start at 0, 5
      // and 10 and stand at 0, 60'000 and 120'000 ms.
      facts.push_back(plan_test::finding("fact", plan_test::own_words(i * words, words), "evidence",
                                         static_cast<int64_t>(i) * 60'000));
    }
    write_facts(facts);
  }

  // The size is asserted first because the loop indexes both lists.
  void expect_progress(const std::vector<std::pair<double, std::string>>& expected) const {
    const auto progress = stage_progress(records::Stage::write);
    ASSERT_EQ(progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(progress[i].first, expected[i].first, 1e-9);
      EXPECT_EQ(progress[i].second, expected[i].second);
    }
  }

  // Drafts with the scripted completer directly, without the router.
  std::expected<FastDraft, jobs::StageError> draft_scripted() {
    return with_context([&](jobs::StageContext& c) { return draft_fast_article(completer_, c); });
  }
  // The completer is built at the call, so routing and AI mode changed in job_ beforehand take
  // effect.
  std::expected<FastDraft, jobs::StageError> draft_routed() {
    return with_context([&](jobs::StageContext& c) {
      RoutedCompleter routed(*router_, job_.routing, job_.options.ai_mode);
      return draft_fast_article(routed, c);
    });
  }
  std::expected<void, jobs::StageError> run_stage() {
    return run(run_fast_write, records::Stage::write);
  }

  writing::Article article() const {
    auto read = writing::parse_article(file(writing::kArticleFile));
    // The message is evaluated just on failure, when error() holds a value. EXPECT is used because
    // ASSERT cannot leave a function that returns a value; the caller then gets an empty article.
    EXPECT_TRUE(read) << read.error().text();
    return read.value_or(writing::Article{});
  }
};

}  // namespace quillory::pipeline::fast_test
