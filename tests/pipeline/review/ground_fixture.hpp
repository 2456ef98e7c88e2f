// What the grounding tests share: the real router in front of the scripted
// model server (the write route sent to it), a RoutedCompleter over it, the
// job's options, the usage table and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "jobs/model.hpp"
#include "jobs/stage_error.hpp"
#include "peers/scripted_model.hpp"
#include "pipeline/llm.hpp"
#include "support/ai_fakes.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace quillory::jobs {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StageError. A failed comparison then shows, for example, permanent("text") instead of raw bytes.
inline void PrintTo(const StageError& e, std::ostream* os) {
  // The kind's numeric value is the index here, so the names must follow the order of the enum,
  // and a new kind needs a new entry.
  constexpr const char* kKinds[] = {"interrupted", "retryable", "permanent"};
  *os << kKinds[static_cast<int>(e.kind())] << "(\"" << e.text() << "\")";
}

}  // namespace quillory::jobs

namespace quillory::pipeline::ground_test {

inline constexpr std::string_view kRejectedKey =
    "The AI provider rejected the API key. Check it under AI Models.";

// A step that makes the scripted server refuse a request with HTTP status 401, as a provider does
// for a bad key.
inline peers::ScriptStep rejected_key() {
  return peers::ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error");
}

class GroundTest : public ::testing::Test {
 protected:
  GroundTest() {
    // The body runs after all members are built, so server_ already has its address. The router
    // shares this settings object and was built before the text was set.
    settings_->text = ai::serialize_ai_settings({{{.id = "scripted",
                                                   .kind = ai::ProviderKind::open_ai_compatible,
                                                   .name = "Scripted",
                                                   .base_url = server_.base_url(),
                                                   .model = "scripted",
                                                   .vision = false,
                                                   .requires_key = false}},
                                                 std::nullopt});
  }

  CallContext context() { return {completer_, options_}; }

  // Matches the target exactly and takes the warn level alone, so errors are left out; messages
  // keep their logged order.
  std::vector<std::string> warnings(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& line : logs_.lines()) {
      if (line.target == target && line.level == spdlog::level::warn) out.push_back(line.message);
    }
    return out;
  }

  peers::ScriptedModelServer server_;
  util::FakeClock clock_;
  util::LogCapture logs_;
  std::shared_ptr<quillory::testing::StoredSettings> settings_ =
      std::make_shared<quillory::testing::StoredSettings>();
  std::shared_ptr<ai::UsageTable> usage_ = std::make_shared<ai::UsageTable>();
  // Members are built in the order they are declared: the router needs clock_, settings_ and
  // usage_ above it, and completer_ needs router_ and routing_.
  ai::AiRouter router_{ai::RouterDeps{settings_,
                                      std::make_shared<quillory::testing::NoKeys>(),
                                      std::make_shared<quillory::testing::UnusedLocal>(),
                                      usage_,
                                      {}},
                       clock_};
  // The value must equal the provider id written in the constructor.
  jobs::Routing routing_ = {{"write", "scripted"}};
  jobs::JobOptions options_;
  RoutedCompleter completer_{router_, routing_, jobs::AiMode::cloud};
};

}  // namespace quillory::pipeline::ground_test
