// What the review step tests share: the planning tests' router in front of
// the scripted model server (every step routed to it) and log capture, the
// completer a write stage would hand a step, and builders of small
// articles.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "peers/scripted_model.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/plan/plan_stage_fixture.hpp"
#include "records/job.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline::review_test {

using plan_test::kRejectedKey;

inline peers::ScriptStep rejected_key() {
  return peers::ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error");
}

// The recorded request's budget and temperature, and whether a system text
// (not empty) went with it.
inline void expect_call_settings(const peers::ScriptedRequest& request, uint64_t max_tokens,
                                 double temperature, bool system) {
  EXPECT_EQ(request.max_tokens, max_tokens);
  EXPECT_NEAR(request.temperature.value_or(-1), temperature, 1e-6);
  EXPECT_EQ(request.system.has_value() && !request.system->empty(), system);
}

inline writing::ArticleSection section(std::string id, std::string heading,
                                       std::vector<writing::Block> blocks) {
  return {.id = std::move(id),
          .heading = std::move(heading),
          .start_ms = 0,
          .end_ms = 60'000,
          .blocks = std::move(blocks),
          .warnings = {}};
}

inline writing::Block paragraph(std::string text) { return writing::Paragraph{std::move(text)}; }
inline writing::Block list(std::vector<std::string> items) {
  return writing::List{std::move(items)};
}

class ReviewStepTest : public plan_test::PlanStageTest {
 protected:
  records::JobOptions& options_ = job_.options;
  RoutedCompleter completer_{*router_, job_.routing, records::AiMode::cloud};
};

}  // namespace quillory::pipeline::review_test
