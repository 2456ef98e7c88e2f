/*
 * Runs one bound command through a Dispatcher against a test AppState, checking that the body
 * reaches the real queue through env.state and that its path returns as JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "jobs/queue.hpp"
#include "support/test_app_state.hpp"

namespace quillory::ipc {
namespace app_state_test {

using namespace signatures;

TEST(TestAppStateTest, ServesABodyWithRealServices) {
  auto t = testing::make_test_app_state();
  CommandPool pool(2);
  Dispatcher dispatcher(
      {bind_command(
          kGetProjectDir,
          [](const app::CallEnv& env, std::string job_id) -> std::expected<std::string, AppError> {
            return env.state->queue->job_dir(job_id).string();
          })},
      pool);
  // For j1 the queue must answer data_dir/projects/j1; dump() adds the quotes and escapes.
  const std::string dir = (t->state->data_dir / "projects" / "j1").string();
  EXPECT_EQ(
      invoke_blocking(dispatcher, "get_project_dir", R"({"jobId":"j1"})", {.state = t->state}),
      Outcome::success(nlohmann::json(dir).dump()));
}

}  // namespace app_state_test
}  // namespace quillory::ipc
