// The publishing commands' test bed: the publishing fixture's database, job
// folders, targets and in-memory secrets, behind an AppState the commands
// take, and a way to call one through the command table as the front end
// does.
#pragma once

#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "export/publish_fixture.hpp"
#include "ipc/command.hpp"

namespace quillory::commands::testing {

using exports::testing::kJobId;

class CommandTest : public exports::testing::PublishTest {
 protected:
  CommandTest();

  app::CallEnv env() const { return {.state = state_, .app = nullptr}; }
  // The table's outcome for `name` with the payload's JSON text.
  ipc::Outcome call(const std::string& name, const std::string& payload) const;
  // The stored secret of a target, none when there is none.
  std::optional<std::string> stored_secret(const std::string& target_id);

  std::shared_ptr<app::AppState> state_;
};

}  // namespace quillory::commands::testing
