/*
 * Builds the AppState from members of the base fixture, which exist before this constructor runs,
 * so commands act on the same data that a test prepares and checks.
 */
#include "commands/command_fixture.hpp"

#include <stdexcept>

#include "ipc/command_table.hpp"
#include "jobs/queue.hpp"
#include "support/recording_event_sink.hpp"

namespace quillory::commands::testing {

CommandTest::CommandTest() : state_(std::make_shared<app::AppState>()) {
  state_->data_dir = dir_.path();
  state_->clock = clock_;
  state_->queue = std::make_shared<jobs::JobQueue>(
      pool_, projects(), std::make_shared<quillory::testing::RecordingEventSink>());
  // The fixture owns the secrets; the state only borrows them.
  state_->target_secrets =
      std::shared_ptr<exports::TargetSecrets>(std::shared_ptr<void>(), &secrets_);
}

// An unknown name throws, so a misspelt command cannot pass for a command's own error.
ipc::Outcome CommandTest::call(const std::string& name, const std::string& payload) const {
  for (const ipc::CommandEntry& entry : ipc::command_table()) {
    if (entry.name == name) return entry.run(ipc::Payload::json(payload), env());
  }
  throw std::runtime_error("no command " + name);
}

std::optional<std::string> CommandTest::stored_secret(const std::string& target_id) {
  auto it = store_.entries.find(exports::target_account(target_id));
  if (it == store_.entries.end()) return std::nullopt;
  return it->second;
}

}  // namespace quillory::commands::testing
