// What the grounding tests share: the plan stages' set-up (the real router
// in front of the scripted model server, the usage table, a log capture) and
// a RoutedCompleter over it with the write route sent to the server.
#pragma once

#include <string_view>

#include "peers/scripted_model.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/plan/plan_stage_fixture.hpp"
#include "records/job.hpp"

namespace quillory::pipeline::ground_test {

inline constexpr std::string_view kRejectedKey =
    "The AI provider rejected the API key. Check it under AI Models.";

inline peers::ScriptStep rejected_key() {
  return peers::ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error");
}

// The plan stages' set-up, with a completer of its own for the write route.
class GroundTest : public plan_test::PlanStageTest {
 protected:
  CallContext context() { return {completer_, options_}; }

  records::Routing routing_ = {{"write", "scripted"}};
  records::JobOptions options_;
  RoutedCompleter completer_{*router_, routing_, records::AiMode::cloud};
};

}  // namespace quillory::pipeline::ground_test
